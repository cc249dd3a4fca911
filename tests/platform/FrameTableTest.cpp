// The frame table: poses and alphas as the host composes them, clickability as the host's rule
// says, and a list of objects that follows the tree.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/Button.h"
#include "platform/FrameTable.h"
#include "platform/PanelGroup.h"
#include "platform/Selectable.h"
#include "platform/TextLabel.h"
#include "platform/Transform.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

// Searches by address, so two objects of the same name are not confused. A missing object marks
// the test as failed but does not stop it: the caller carries on with entry 0, and later
// mismatches in the same test may only follow from that.
std::size_t indexOf(const FrameTable& table, const SceneObject& object) {
  for (std::size_t i = 0; i < table.entries().size(); ++i)
    if (&table.object(i) == &object) return i;
  ADD_FAILURE() << "no entry for " << object.path();
  return 0;
}
const FrameTable::Entry& entryOf(const FrameTable& table, const SceneObject& object) {
  return table.entries()[indexOf(table, object)];
}
const FrameTable::Pose& poseOf(const FrameTable& table, const SceneObject& object) {
  return table.pose(indexOf(table, object));
}

// A chain of three objects, Canvas, Panel and B. Canvas is moved, scaled and turned, and both it
// and Panel have a group, so a pose or alpha that skips a parent comes out wrong for B. The three
// pointers stay usable as long as the scene built in SetUp does.
class FrameTableTest : public ::testing::Test {
 public:
  testing::TestHost t;
  PanelGroup* outer = nullptr;
  PanelGroup* inner = nullptr;
  Button* button = nullptr;

  void SetUp() override {
    t.scene([this](Host& h) {
      SceneObject& canvas = h.createObject("Canvas");
      canvas.transform().localPosition = {1, 0, 0};
      canvas.transform().localScale = glm::vec3(2);
      canvas.transform().localRotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
      outer = &canvas.addComponent<PanelGroup>();
      outer->alpha = 0.5f;
      SceneObject& panel = canvas.createChild("Panel");
      panel.transform().localPosition = {0, 0, 1};
      inner = &panel.addComponent<PanelGroup>();
      inner->alpha = 0.5f;
      button = &panel.createChild("B").addComponent<Button>();
    });
    t.frame();
  }
};

TEST_F(FrameTableTest, PosesAndAlphasAreTheHostsOwn) {
  FrameTable& table = t.host.frameTable();
  table.refresh();
  const SceneObject& b = t.obj("Canvas/Panel/B");
  const auto& pose = poseOf(table, b);
  const glm::vec3 expected = b.transform().position();
  EXPECT_NEAR(pose.position.x, expected.x, 1e-5f);
  EXPECT_NEAR(pose.position.z, expected.z, 1e-5f);
  // For unit rotations a dot product of 1 means the same rotation with the same sign; the negated
  // quaternion turns alike but would give -1 and fail.
  EXPECT_NEAR(glm::dot(pose.rotation, b.transform().rotation()), 1.0f, 1e-5f);
  // The alphas of the groups above multiply: 0.5 on Canvas times 0.5 on Panel is 0.25. Once Canvas
  // goes to 1 further down, 0.5 is left.
  EXPECT_FLOAT_EQ(entryOf(table, b).alpha, 0.25f);

  // Poses follow a move without a change of the tree; the list of objects stays.
  const auto version = table.version();
  t.obj("Canvas").transform().localPosition = {5, 0, 0};
  outer->alpha = 1;
  table.refresh();
  EXPECT_EQ(table.version(), version);
  EXPECT_NEAR(poseOf(table, b).position.x, b.transform().position().x, 1e-5f);
  EXPECT_FLOAT_EQ(entryOf(table, b).alpha, 0.5f);

  t.obj("Canvas/Panel").createChild("New").addComponent<TextLabel>();
  table.refresh();
  EXPECT_NE(table.version(), version);
  // Canvas, Panel, B and New: each object has one entry, whatever components it carries.
  EXPECT_EQ(table.entries().size(), 4u);
}

// Activity is read again only after a show or hide, and poses carry the refresh they moved in, so
// a reader that looks after others refreshed still sees what moved since its own last look.
TEST_F(FrameTableTest, ShowingHidingAndMovingReachEveryReader) {
  FrameTable& table = t.host.frameTable();
  table.refresh();
  const auto version = table.version();
  SceneObject& panel = t.obj("Canvas/Panel");
  SceneObject& b = t.obj("Canvas/Panel/B");
  panel.setActive(false);
  table.refresh();
  // An entry's active flag is the state in the hierarchy: B itself is still switched on here, but
  // its parent is hidden.
  EXPECT_FALSE(entryOf(table, b).active);
  b.setActive(false);  // under a hidden parent: nothing changes in the hierarchy
  panel.setActive(true);
  table.refresh();
  EXPECT_TRUE(entryOf(table, panel).active);
  EXPECT_FALSE(entryOf(table, b).active);
  b.setActive(true);
  table.refresh();
  EXPECT_TRUE(entryOf(table, b).active);
  EXPECT_EQ(table.version(), version) << "showing and hiding is no change of the tree";

  // A reader keeps the refresh count from its last look as its mark. The first refresh below notes
  // the move, the second finds nothing new, and the entry must still count as moved since the
  // mark.
  const auto looked = table.refreshCount();
  panel.transform().localPosition = {0, 1, 1};
  table.refresh();
  table.refresh();  // another reader's
  EXPECT_TRUE(FrameTable::movedSince(entryOf(table, b), looked)) << "moved with its parent";
  EXPECT_FALSE(FrameTable::movedSince(entryOf(table, t.obj("Canvas")), looked));
  EXPECT_NEAR(poseOf(table, b).position.y, b.transform().position().y, 1e-5f);
}

// Each of the ten local numbers alone moves the pose, and an unchanged one does not.
TEST_F(FrameTableTest, EveryLocalNumberMovesThePose) {
  FrameTable& table = t.host.frameTable();
  SceneObject& b = t.obj("Canvas/Panel/B");
  Transform& local = b.transform();
  std::vector<float*> numbers = {&local.localPosition.x, &local.localPosition.y, &local.localPosition.z,
                                 &local.localRotation.w, &local.localRotation.x, &local.localRotation.y,
                                 &local.localRotation.z, &local.localScale.x,    &local.localScale.y,
                                 &local.localScale.z};
  // Each turn refreshes before taking its mark, which uses up the change left by the turn before.
  // The next refresh then sees no change, so movedSince must say no until this turn's number grows
  // by 0.25. The numbers are never put back, so later turns run on a pose that is already skewed.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    table.refresh();
    const auto looked = table.refreshCount();
    table.refresh();
    EXPECT_FALSE(FrameTable::movedSince(entryOf(table, b), looked)) << "number " << i;
    *numbers[i] += 0.25f;
    table.refresh();
    EXPECT_TRUE(FrameTable::movedSince(entryOf(table, b), looked)) << "number " << i;
    const glm::vec3 expected = local.position();
    EXPECT_NEAR(poseOf(table, b).position.x, expected.x, 1e-5f) << "number " << i;
    EXPECT_NEAR(poseOf(table, b).position.z, expected.z, 1e-5f) << "number " << i;
    const glm::quat rotation = local.rotation();
    for (int c = 0; c < 4; ++c)
      EXPECT_NEAR(poseOf(table, b).rotation[c], rotation[c], 1e-5f) << "number " << i;
  }
}

// Each case switches one thing off and then on again, so the next case starts from a clickable
// button. The rule that reads only the button and its table entry is held against the host's own,
// and the host's against the expected answer, so the two cannot be wrong together unnoticed. The
// refresh must come after the switch, since the entry holds what the last refresh found.
TEST_F(FrameTableTest, ClickabilityIsTheHostsRule) {
  const std::vector<std::pair<const char*, std::function<void(FrameTableTest&, bool)>>> cases = {
      {"the control disabled", [](FrameTableTest& f, bool on) { f.button->setEnabled(on); }},
      {"the control not interactable", [](FrameTableTest& f, bool on) { f.button->interactable = on; }},
      {"an outer group not interactable", [](FrameTableTest& f, bool on) { f.outer->interactable = on; }},
      {"an inner group not blocking rays", [](FrameTableTest& f, bool on) { f.inner->blocksRaycasts = on; }},
      {"an ancestor inactive", [](FrameTableTest& f, bool on) { f.t.obj("Canvas").setActive(on); }},
  };
  FrameTable& table = t.host.frameTable();
  for (const auto& [what, set] : cases) {
    for (bool on : {false, true}) {
      set(*this, on);
      table.refresh();
      EXPECT_EQ(FrameTable::isClickable(*button, entryOf(table, button->object())),
                t.host.isClickable(*button))
          << what << (on ? " undone" : "");
      EXPECT_EQ(t.host.isClickable(*button), on) << what;
    }
  }
}

}  // namespace
}  // namespace trainer
