#include <gtest/gtest.h>

#include <functional>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/Host.h"
#include "platform/PanelGroup.h"
#include "platform/Toggle.h"
#include "platform/UiCanvas.h"
#include "platform/UiGeometry.h"
#include "platform/UiInput.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::TestHost;

const glm::vec3 kHead{0, 1.2f, 0};

// A head at eye height looking along +z, and two canvases ahead of it, each a canvas unit to
// the millimetre:
//   Canvas, 2 m ahead: Back (x -0.2 to 0.2) and Front (x -0.1 to 0.3) overlap, Front drawn
//     later; Group/Inside at x -0.75 to -0.45; Switch, a toggle, at y 0.4 to 0.6.
//   Far, 3 m ahead: Behind, on the line from the head through Group/Inside.
struct PointingScene {
  PointingScene() {
    t.scene([this](Host& h) {
      SceneObject& head = h.createObject("Head");
      head.transform().localPosition = kHead;
      head.addComponent<Camera>();
      auto canvas = [&](const char* name, float z) -> SceneObject& {
        SceneObject& c = h.createObject(name);
        c.transform().localPosition = {0, kHead.y, z};
        c.addComponent<UiCanvas>().size = {2000, 1400};
        return c;
      };
      auto control = [&](SceneObject& parent, const char* name, glm::vec2 centre,
                         glm::vec2 size) -> SceneObject& {
        SceneObject& o = parent.createChild(name);
        auto& r = o.addComponent<UiRect>();
        r.centre = centre;
        r.size = size;
        auto& b = o.addComponent<Button>();
        b.onClick().bind([this, path = o.path()] { clicks.push_back(path); });
        return o;
      };
      SceneObject& near = canvas("Canvas", 2);
      control(near, "Back", {0, 0}, {400, 200});
      control(near, "Front", {100, 0}, {400, 200});
      SceneObject& group = near.createChild("Group");
      group.addComponent<PanelGroup>();
      control(group, "Inside", {-600, 0}, {300, 200});
      SceneObject& sw = near.createChild("Switch");
      auto& swRect = sw.addComponent<UiRect>();
      swRect.centre = {0, 500};
      swRect.size = {400, 200};
      sw.addComponent<Toggle>().onValueChanged().bind([this](bool on) { flips.push_back(on); });
      control(canvas("Far", 3), "Behind", {-900, 0}, {300, 200});
    });
  }

  // The pointer of the next frame, from the head towards a point on the near canvas's plane.
  void point(glm::vec2 onCanvas, bool down) {
    t.host.uiInput().setPointer({kHead, glm::vec3(onCanvas.x, onCanvas.y, 2.0f), down});
    t.frame();
  }
  std::string hovered() {
    Selectable* s = t.host.uiInput().hovered();
    return s ? s->object().path() : "";
  }
  Button& button(const std::string& path) { return t.get<Button>(path); }

  TestHost t;
  std::vector<std::string> clicks;
  std::vector<bool> flips;
};

TEST(UiInputHits, TheFrontMostClickableControlOnTheRay) {
  struct Case {
    const char* name;
    std::function<void(PointingScene&)> arrange;
    glm::vec2 at;  // metres on the near canvas, from its centre
    const char* expected;
  };
  const std::vector<Case> cases{
      {"of two overlapping, the one drawn later", [](PointingScene&) {}, {0.0f, 0}, "Canvas/Front"},
      {"only the back one there", [](PointingScene&) {}, {-0.15f, 0}, "Canvas/Back"},
      {"the front one hidden",
       [](PointingScene& s) { s.t.obj("Canvas/Front").setActive(false); },
       {0.0f, 0},
       "Canvas/Back"},
      {"the front one not interactable",
       [](PointingScene& s) { s.button("Canvas/Front").interactable = false; },
       {0.0f, 0},
       "Canvas/Back"},
      {"the nearer plane, though drawn earlier", [](PointingScene&) {}, {-0.6f, 0}, "Canvas/Group/Inside"},
      {"through a group that does not block rays",
       [](PointingScene& s) { s.t.get<PanelGroup>("Canvas/Group").blocksRaycasts = false; },
       {-0.6f, 0},
       "Far/Behind"},
      {"an invisible group still takes the ray",
       [](PointingScene& s) { s.t.get<PanelGroup>("Canvas/Group").alpha = 0; },
       {-0.6f, 0},
       "Canvas/Group/Inside"},
      {"a miss", [](PointingScene&) {}, {0.9f, -0.6f}, ""},
  };
  for (const Case& c : cases) {
    PointingScene s;
    c.arrange(s);
    s.point(c.at, false);
    EXPECT_EQ(s.hovered(), c.expected) << c.name;
    const auto& hit = s.t.host.uiInput().hit();
    ASSERT_EQ(hit.has_value(), std::string(c.expected) != "") << c.name;
    if (hit && std::string(c.expected) != "Far/Behind") {
      // The ray ends where it meets the control, for a renderer to stop its line there.
      EXPECT_LT(glm::length(hit->point - glm::vec3(c.at.x, kHead.y + c.at.y, 2.0f)), 1e-4f) << c.name;
    }
  }
}

// A pointer held still from frame to frame, as the head's gaze in a headless run: what it hovers
// follows every change under it, of clickability and of where the rectangles are.
TEST(UiInputHits, AStillPointerFollowsWhatChangesUnderIt) {
  PointingScene s;
  std::vector<std::string> seen;
  auto frameAt = [&](glm::vec2 at) {
    s.point(at, false);
    seen.push_back(s.hovered());
  };
  frameAt({0.0f, 0});
  s.button("Canvas/Front").interactable = false;
  frameAt({0.0f, 0});
  s.button("Canvas/Front").interactable = true;
  frameAt({0.0f, 0});
  s.t.obj("Canvas").transform().localPosition.x += 1.0f;  // the canvas moves out from under it
  frameAt({0.0f, 0});
  s.t.obj("Canvas").transform().localPosition.x -= 1.0f;
  frameAt({0.0f, 0});
  // Two planes on the ray: the nearer one's group stops letting rays stop there.
  frameAt({-0.6f, 0});
  s.t.get<PanelGroup>("Canvas/Group").blocksRaycasts = false;
  frameAt({-0.6f, 0});
  EXPECT_EQ(seen, (std::vector<std::string>{"Canvas/Front", "Canvas/Back", "Canvas/Front", "", "Canvas/Front",
                                            "Canvas/Group/Inside", "Far/Behind"}));
}

// The head's gaze held still while whatever decides the pick changes between frames: the hovered
// control is the one a fresh UI input, which keeps nothing, finds, from the very frame of the
// change. Everything lies on the gaze: on the near canvas, in drawing order, Back, Front,
// G1/Inside and G2/G3/Deep; with `far`, Behind on a canvas a metre further on.
TEST(UiInputHits, AGazeHeldStillSeesEveryChangeInTheFrameItIsMade) {
  struct Step {
    const char* change;
    std::function<void(TestHost&)> make;
    const char* hovered;      // with the far canvas
    const char* hoveredNear;  // without it: one plane on the ray
  };
  auto button = [](TestHost& t, const char* path) -> Button& { return t.get<Button>(path); };
  auto group = [](TestHost& t, const char* path) -> PanelGroup& { return t.get<PanelGroup>(path); };
  const std::vector<Step> steps{
      {"nothing yet", [](TestHost&) {}, "Stand/Canvas/G2/G3/Deep", "Stand/Canvas/G2/G3/Deep"},
      {"nothing again: the pick is kept", [](TestHost&) {}, "Stand/Canvas/G2/G3/Deep",
       "Stand/Canvas/G2/G3/Deep"},
      {"Deep not interactable",
       [&](TestHost& t) { button(t, "Stand/Canvas/G2/G3/Deep").interactable = false; },
       "Stand/Canvas/G1/Inside", "Stand/Canvas/G1/Inside"},
      {"Deep interactable, its group not",
       [&](TestHost& t) {
         button(t, "Stand/Canvas/G2/G3/Deep").interactable = true;
         group(t, "Stand/Canvas/G2/G3").interactable = false;
       },
       "Stand/Canvas/G1/Inside", "Stand/Canvas/G1/Inside"},
      {"its group interactable again",
       [&](TestHost& t) { group(t, "Stand/Canvas/G2/G3").interactable = true; }, "Stand/Canvas/G2/G3/Deep",
       "Stand/Canvas/G2/G3/Deep"},
      {"the outer group lets rays through",
       [&](TestHost& t) { group(t, "Stand/Canvas/G2").blocksRaycasts = false; }, "Stand/Canvas/G1/Inside",
       "Stand/Canvas/G1/Inside"},
      {"it blocks them again, and Deep is disabled",
       [&](TestHost& t) {
         group(t, "Stand/Canvas/G2").blocksRaycasts = true;
         button(t, "Stand/Canvas/G2/G3/Deep").setEnabled(false);
       },
       "Stand/Canvas/G1/Inside", "Stand/Canvas/G1/Inside"},
      {"Deep enabled", [&](TestHost& t) { button(t, "Stand/Canvas/G2/G3/Deep").setEnabled(true); },
       "Stand/Canvas/G2/G3/Deep", "Stand/Canvas/G2/G3/Deep"},
      {"the outer group hidden", [](TestHost& t) { t.obj("Stand/Canvas/G2").setActive(false); },
       "Stand/Canvas/G1/Inside", "Stand/Canvas/G1/Inside"},
      {"its group hidden while it is out of sight, then it shown",
       [](TestHost& t) {
         t.obj("Stand/Canvas/G2/G3").setActive(false);
         t.obj("Stand/Canvas/G2").setActive(true);
       },
       "Stand/Canvas/G1/Inside", "Stand/Canvas/G1/Inside"},
      {"that group shown", [](TestHost& t) { t.obj("Stand/Canvas/G2/G3").setActive(true); },
       "Stand/Canvas/G2/G3/Deep", "Stand/Canvas/G2/G3/Deep"},
      {"G1 not interactable, Deep destroyed",
       [&](TestHost& t) {
         group(t, "Stand/Canvas/G1").interactable = false;
         t.host.destroy(t.obj("Stand/Canvas/G2/G3/Deep"));
       },
       "Stand/Canvas/Front", "Stand/Canvas/Front"},
      {"the head's parent steps aside", [](TestHost& t) { t.obj("Rig").transform().localPosition.x += 5; },
       "", ""},
      {"and back", [](TestHost& t) { t.obj("Rig").transform().localPosition.x -= 5; }, "Stand/Canvas/Front",
       "Stand/Canvas/Front"},
      {"a group that lets rays through added to Front",
       [](TestHost& t) { t.obj("Stand/Canvas/Front").addComponent<PanelGroup>().blocksRaycasts = false; },
       "Stand/Canvas/Back", "Stand/Canvas/Back"},
      {"the near canvas's stand lifted", [](TestHost& t) { t.obj("Stand").transform().localPosition.y += 5; },
       "Far/Behind", ""},
      {"and put down", [](TestHost& t) { t.obj("Stand").transform().localPosition.y -= 5; },
       "Stand/Canvas/Back", "Stand/Canvas/Back"},
      {"the head turned away",
       [](TestHost& t) {
         t.obj("Rig").transform().localRotation = glm::angleAxis(glm::radians(180.0f), glm::vec3(0, 1, 0));
       },
       "", ""},
  };
  for (const bool far : {true, false}) {
    TestHost t;
    t.scene([far](Host& h) {
      SceneObject& rig = h.createObject("Rig");
      rig.transform().localPosition = {0, kHead.y, 0};
      rig.createChild("Head").addComponent<Camera>();
      SceneObject& canvas = h.createObject("Stand").createChild("Canvas");
      canvas.transform().localPosition = {0, kHead.y, 2};
      canvas.addComponent<UiCanvas>().size = {2000, 1400};
      auto control = [](SceneObject& parent, const char* name) {
        SceneObject& o = parent.createChild(name);
        o.addComponent<UiRect>().size = {400, 200};
        o.addComponent<Button>();
      };
      control(canvas, "Back");
      control(canvas, "Front");
      SceneObject& g1 = canvas.createChild("G1");
      g1.addComponent<PanelGroup>();
      control(g1, "Inside");
      SceneObject& g2 = canvas.createChild("G2");
      g2.addComponent<PanelGroup>();
      SceneObject& g3 = g2.createChild("G3");
      g3.addComponent<PanelGroup>();
      control(g3, "Deep");
      if (far) {
        SceneObject& behind = h.createObject("Far");
        behind.transform().localPosition = {0, kHead.y, 3};
        behind.addComponent<UiCanvas>();
        control(behind, "Behind");
      }
    });
    for (const Step& step : steps) {
      step.make(t);
      t.frame();
      const UiInput& input = t.host.uiInput();
      ASSERT_EQ(input.source(), UiInput::Source::Gaze);
      Selectable* hovered = input.hovered();
      EXPECT_EQ(hovered ? hovered->object().path() : "", far ? step.hovered : step.hoveredNear)
          << step.change << (far ? "" : ", one plane");
      UiInput fresh(t.host, t.host.uiGeometry());
      const auto expected = fresh.raycast(input.pointer()->origin, input.pointer()->direction);
      ASSERT_EQ(input.hit().has_value(), expected.has_value()) << step.change;
      if (expected) {
        EXPECT_EQ(input.hit()->control.get(), expected->control.get()) << step.change;
        EXPECT_EQ(input.hit()->point, expected->point) << step.change;
      }
    }
  }
}

TEST(UiInputClicks, HoverPressAndReleaseShowTheirColoursAndClickOnRelease) {
  PointingScene s;
  Button& back = s.button("Canvas/Back");
  const ColorBlock& colours = back.colors;
  EXPECT_EQ(back.shownTint(), colours.normalColor);

  s.point({-0.15f, 0}, false);
  EXPECT_TRUE(back.isHovered());
  EXPECT_EQ(back.shownTint(), colours.highlightedColor);

  s.point({-0.15f, 0}, true);
  EXPECT_TRUE(back.isPressed());
  EXPECT_EQ(back.shownTint(), colours.pressedColor);
  EXPECT_TRUE(s.clicks.empty()) << "a press alone does not click";

  s.point({-0.15f, 0}, false);
  EXPECT_EQ(s.clicks, std::vector<std::string>{"Canvas/Back"});
  EXPECT_EQ(s.t.host.uiInput().clicked(), &back);
  EXPECT_FALSE(back.isPressed());
  EXPECT_EQ(back.shownTint(), colours.highlightedColor);

  s.point({0.9f, -0.6f}, false);
  EXPECT_EQ(back.shownTint(), colours.normalColor);
  EXPECT_EQ(s.t.host.uiInput().clicked(), nullptr);

  // A toggle flips on release over it.
  s.point({0, 0.5f}, true);
  s.point({0, 0.5f}, false);
  EXPECT_EQ(s.flips, std::vector<bool>{true});
  EXPECT_TRUE(s.t.get<Toggle>("Canvas/Switch").isOn);

  // Not interactable: the disabled colour, whatever the pointer does.
  back.interactable = false;
  s.point({-0.15f, 0}, false);
  EXPECT_EQ(back.shownTint(), colours.disabledColor);
}

TEST(UiInputClicks, ReleaseOverAnotherControlClicksNothing) {
  PointingScene s;
  s.point({-0.15f, 0}, true);  // press on Back only
  s.point({0.25f, 0}, true);   // slide onto Front only
  Button& back = s.button("Canvas/Back");
  Button& front = s.button("Canvas/Front");
  EXPECT_TRUE(back.isPressed());
  EXPECT_EQ(back.shownTint(), back.colors.normalColor) << "pressed but no longer under the ray";
  EXPECT_EQ(front.shownTint(), front.colors.highlightedColor) << "under the ray but not pressed";
  s.point({0.25f, 0}, false);
  EXPECT_TRUE(s.clicks.empty());
  EXPECT_FALSE(back.isPressed());

  // A press that outlives its pointer is dropped: no click on a later release.
  s.point({-0.15f, 0}, true);
  s.t.host.headset().leftRemoteConnected = true;  // no gaze either
  s.t.frame();
  s.point({-0.15f, 0}, false);
  EXPECT_TRUE(s.clicks.empty());
}

TEST(UiInputGaze, WithoutARemoteTheHeadPointsAndTheTouchpadPresses) {
  PointingScene s;
  Transform& head = s.t.obj("Head").transform();
  head.lookAt({-0.15f, kHead.y, 2});  // at Back
  s.t.frame();
  EXPECT_EQ(s.hovered(), "Canvas/Back");
  EXPECT_EQ(s.t.host.uiInput().source(), UiInput::Source::Gaze);

  s.t.host.headset().touchpadDown = true;
  s.t.frame();
  EXPECT_TRUE(s.button("Canvas/Back").isPressed());
  s.t.frame();  // held
  EXPECT_TRUE(s.clicks.empty());
  s.t.host.headset().touchpadUp = true;
  s.t.frame();
  EXPECT_EQ(s.clicks, std::vector<std::string>{"Canvas/Back"});

  // A tap within one frame is a press and its release.
  s.t.host.headset().touchpadDown = s.t.host.headset().touchpadUp = true;
  s.t.frame();
  EXPECT_EQ(s.clicks.size(), 2u);

  // A pointer given without a direction (a mouse off the page) points at nothing; the gaze does
  // not take its place.
  s.t.host.uiInput().setPointer({kHead, glm::vec3(0.0f), false});
  s.t.frame();
  EXPECT_EQ(s.hovered(), "");
  EXPECT_EQ(s.t.host.uiInput().source(), UiInput::Source::Driver);

  // With a tracked remote the head no longer points, and the touchpad clicks nothing.
  s.t.host.headset().rightRemoteConnected = true;
  s.t.frame();
  EXPECT_EQ(s.hovered(), "");
  s.t.host.headset().touchpadDown = s.t.host.headset().touchpadUp = true;
  s.t.frame();
  EXPECT_EQ(s.clicks.size(), 2u);
}

}  // namespace
}  // namespace trainer
