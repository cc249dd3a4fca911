/*
 * Checks how headset state turns into a pointing origin, and how the pointer's line, the reticle
 * and pointed-at items follow from it. A test sets connection, controller or touchpad flags on the
 * headset and runs a frame; PlayerEvents then raises source and touchpad events, which move the
 * origin or act on the item ahead. The fixture subscribes to the same events and records them, so
 * tests can compare what was raised with what the pointer and reticle show. Flags have an effect
 * only once a frame has run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <glm/glm.hpp>
#include <string>
#include <utility>
#include <vector>

#include "flow/Interactable.h"
#include "flow/PlayerEvents.h"
#include "flow/Pointer.h"
#include "flow/Reticle.h"
#include "platform/Camera.h"
#include "platform/LineRenderer.h"
#include "platform/MeshRenderer.h"
#include "platform/SpriteRenderer.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::TestHost;

constexpr int kWallLayer = 0;
constexpr int kItemLayer = 3;
const glm::vec3 kHead{0, 1.6f, 0};

// A rig whose anchors face +z (left at x -1, right at x 1, head at y 1.6), a pointer with a
// line, a reticle and a camera; `props` adds what stands in front.
struct PointerScene {
  explicit PointerScene(const std::function<void(Host&)>& props = {}) {
    t.scene([&](Host& h) {
      SceneObject& rig = h.createObject("Rig");
      // The explicit return type keeps this a reference to the child; a deduced one would drop the
      // reference and return by value.
      auto anchor = [&](const char* name, glm::vec3 at) -> SceneObject& {
        SceneObject& o = rig.createChild(name);
        o.transform().localPosition = at;
        return o;
      };
      auto& events = rig.addComponent<PlayerEvents>();
      events.m_LeftAnchor = anchor("Left", {-1, 0, 0});
      events.m_RightAnchor = anchor("Right", {1, 0, 0});
      events.m_HeadAnchor = anchor("Head", kHead);

      SceneObject& p = h.createObject("Pointer");
      auto& line = p.addComponent<LineRenderer>();
      line.startColor = {0.2f, 0.4f, 1, 1};
      // Starts switched off, so that finding the line enabled later proves a source turned it on.
      line.setEnabled(false);
      auto& pointer = p.addComponent<Pointer>();
      pointer.m_Distance = 7.5f;
      pointer.m_LineRenderer = line;
      // Layer numbers are bit positions: layer 0 gives 1 and layer 3 gives 8. This mask is
      // therefore 9 and takes in walls and items, while the interactable mask is 8 and passes over
      // walls.
      pointer.m_EverythingMask = LayerMask{(1u << kWallLayer) | (1u << kItemLayer)};
      pointer.m_InteractableMask = LayerMask{1u << kItemLayer};

      SceneObject& r = h.createObject("Reticle");
      auto& reticle = r.addComponent<Reticle>();
      reticle.m_Pointer = pointer;
      reticle.m_circleRenderer = r.addComponent<SpriteRenderer>();
      reticle.m_OpenSprite = Sprite{"open"};
      reticle.m_ClosedSprite = Sprite{"closed"};

      SceneObject& cam = h.createObject("Camera");
      cam.addComponent<Camera>();
      cam.transform().localPosition = {0, 1.6f, -2};
      // Without props the function is empty, and calling an empty std::function throws.
      if (props) props(h);
    });
    // Connected once the rig exists but before a test runs its first frame, so the first source is
    // recorded too.
    auto& events = PlayerEvents::events(t.host);
    subs.push_back(events.OnControllerSource().connect(
        [this](ControllerId id, SceneObject* o) { raised.emplace_back(id, o ? o->name() : "-"); }));
    subs.push_back(events.OnTouchpadDown().connect([this] { ++downs; }));
    subs.push_back(events.OnTouchpadUp().connect([this] { ++ups; }));
  }
  // The layer and the interactable parts are chosen separately: the layer decides which mask finds
  // the box, and the mesh is what a press flips. As a unit box its near face lies 0.5 in front of
  // `at`.
  static void box(Host& h, const char* name, int layer, glm::vec3 at, bool interactable) {
    SceneObject& o = h.createObject(name);
    o.layer = layer;
    o.transform().localPosition = at;
    o.addComponent<Collider>();  // a unit box
    if (interactable) {
      o.addComponent<MeshRenderer>();
      o.addComponent<Interactable>();
    }
  }

  Pointer& pointer() { return t.get<Pointer>("Pointer"); }
  LineRenderer& line() { return t.get<LineRenderer>("Pointer"); }
  const std::string& sprite() { return t.get<SpriteRenderer>("Reticle").sprite.name; }
  // Gives "-" for no origin, the same mark `raised` uses for a null object.
  std::string origin() {
    Transform* o = pointer().currentOrigin();
    return o ? o->object().name() : "-";
  }
  // Raises the flag and runs the frame that reads it, so the effects can be checked on return.
  void press() {
    t.host.headset().touchpadDown = true;
    t.frame();
  }

  // Declared before `subs`, so the connections are destroyed before the host whose events they
  // belong to.
  TestHost t;
  std::vector<Connection> subs;
  std::vector<std::pair<ControllerId, std::string>> raised;
  int downs = 0;
  int ups = 0;
};

TEST(Pointer, NothingInRangeDrawsTheFullLengthWithTheOpenSprite) {
  PointerScene s;
  EXPECT_EQ(s.origin(), "-") << "no origin before the first source";
  s.t.frame();
  ASSERT_EQ(s.origin(), "Head");
  EXPECT_EQ(s.line().points[0], kHead);
  EXPECT_EQ(s.line().points[1], kHead + glm::vec3(0, 0, 7.5f));
  EXPECT_TRUE(s.line().enabled()) << "a source makes the line visible";
  // The line runs from the colour set on the renderer to fully transparent white; the start colour
  // must survive the change of source.
  EXPECT_EQ(s.line().endColor, (Color{1, 1, 1, 0}));
  EXPECT_EQ(s.line().startColor, (Color{0.2f, 0.4f, 1, 1}));
  EXPECT_EQ(s.sprite(), "open");
  EXPECT_EQ(s.pointer().currentObject(), nullptr);
  Transform& reticle = s.t.obj("Reticle").transform();
  EXPECT_EQ(reticle.position(), s.line().points[1]);
  // Late in the frame the reticle turns to face the camera.
  const glm::vec3 toCamera = glm::normalize(glm::vec3(0, 1.6f, -2) - reticle.position());
  // Two unit vectors have a dot product of 1 when they point the same way. From (0, 1.6, 7.5) the
  // camera lies along -z, so a reticle left facing +z like the anchors would give -1.
  EXPECT_NEAR(glm::dot(reticle.forward(), toCamera), 1.0f, 1e-5f);
}

// What stops the line and what is pointed at are settled separately. With both boxes present the
// line ends at the wall's face, z 1.5, while the sprite is already "closed" for the item behind
// it.
TEST(Pointer, WhereTheLineEndsAndWhatIsPointedAt) {
  struct Case {
    const char* what;
    bool wall, item;
    glm::vec3 end;
    const char* sprite;
  };
  // On the head's ray: a wall at z 2 (its face at 1.5), an item at z 4 (its face at 3.5).
  const std::vector<Case> cases{
      {"a wall on a plain layer stops the line, nothing is pointed at", true, false, {0, 1.6f, 1.5f}, "open"},
      {"an interactable item stops the line and closes the reticle", false, true, {0, 1.6f, 3.5f}, "closed"},
      {"an item behind a wall is pointed at though the line stops short",
       true,
       true,
       {0, 1.6f, 1.5f},
       "closed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The boxes are added while the scene is being built, and each case gets a scene of its own,
    // so nothing carries over from the case before.
    PointerScene s([&](Host& h) {
      if (c.wall) PointerScene::box(h, "Wall", kWallLayer, {0, 1.6f, 2}, false);
      if (c.item) PointerScene::box(h, "Item", kItemLayer, {0, 1.6f, 4}, true);
    });
    s.t.frame();
    EXPECT_NEAR(glm::length(s.line().points[1] - c.end), 0.0f, 1e-5f);
    EXPECT_EQ(s.sprite(), c.sprite);
    EXPECT_NEAR(glm::length(s.t.obj("Reticle").transform().position() - c.end), 0.0f, 1e-5f);
  }
}

// The item lies on the head's ray and the plain box on the right anchor's, at x 1 and y 0. The
// item spans x -0.5 to 0.5, so switching to the right remote takes it out of the ray.
TEST(Pointer, ATouchpadPressFlipsThePointedItemsMesh) {
  PointerScene s([](Host& h) {
    PointerScene::box(h, "Item", kItemLayer, {0, 1.6f, 4}, true);
    PointerScene::box(h, "Plain", kWallLayer, {1, 0, 4}, false);
  });
  s.t.frame();
  auto& mesh = s.t.get<MeshRenderer>("Item");
  s.press();
  EXPECT_FALSE(mesh.enabled());
  s.press();
  EXPECT_TRUE(mesh.enabled());
  EXPECT_EQ(s.downs, 2);
  // Pointing at nothing interactable, a press does nothing.
  s.t.host.headset().rightRemoteConnected = true;
  // The origin has to move before the press; otherwise the press could still reach the item.
  s.t.frame();
  ASSERT_EQ(s.origin(), "Right");
  s.press();
  // The mesh was on after the second press, so one more flip would show here as off.
  EXPECT_TRUE(mesh.enabled());
}

// A frame checks the connected remotes first and the active type second, and each check that finds
// a change raises its own event. With both remotes connected and RightRemote active, Left is
// raised and then Right, and the last one stays as the origin. An active type of None adds no
// second event.
TEST(PlayerEvents, ChoosingTheSource) {
  struct Case {
    const char* what;
    bool left, right;
    ControllerId active;
    std::vector<std::pair<ControllerId, std::string>> raised;
    const char* origin;
  };
  using C = ControllerId;
  const std::vector<Case> cases{
      {"both remotes: the left one", true, true, C::None, {{C::LeftRemote, "Left"}}, "Left"},
      {"an active type changed in the same frame decides",
       true,
       true,
       C::RightRemote,
       {{C::LeftRemote, "Left"}, {C::RightRemote, "Right"}},
       "Right"},
      {"only the right remote", false, true, C::None, {{C::RightRemote, "Right"}}, "Right"},
      {"no remote: the head", false, false, C::None, {{C::Touchpad, "Head"}}, "Head"},
      {"no remote, touchpad active",
       false,
       false,
       C::Touchpad,
       {{C::Touchpad, "Head"}, {C::Touchpad, "Head"}},
       "Head"},
      {"a type without an anchor falls back to the head",
       true,
       false,
       C::Gamepad,
       {{C::LeftRemote, "Left"}, {C::Gamepad, "Head"}},
       "Head"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PointerScene s;
    auto& headset = s.t.host.headset();
    headset.leftRemoteConnected = c.left;
    headset.rightRemoteConnected = c.right;
    headset.activeController = c.active;
    s.t.frame();
    // Comparing the whole list checks the order as well, and that nothing extra was raised.
    // Touchpad appears twice in one case because both checks report it, though the head is the
    // origin each time.
    EXPECT_EQ(s.raised, c.raised);
    EXPECT_EQ(s.origin(), c.origin);
    // A frame without changes raises nothing and keeps the origin.
    s.raised.clear();
    s.t.frame(3);
    EXPECT_TRUE(s.raised.empty());
    EXPECT_EQ(s.origin(), c.origin);
  }
}

TEST(PlayerEvents, TakingTheHeadsetOffPausesInput) {
  PointerScene s;
  auto& headset = s.t.host.headset();
  s.t.frame();
  headset.touchpadDown = headset.touchpadUp = true;
  s.t.frame();
  EXPECT_EQ(s.downs, 1);
  EXPECT_EQ(s.ups, 1);

  headset.setHeadsetOn(false);
  // Cleared after the headset comes off, so the emptiness check below covers the paused frame
  // alone.
  s.raised.clear();
  // Connected during the pause, this remote goes unnoticed until the headset is back on; then the
  // origin becomes Left.
  headset.leftRemoteConnected = true;
  headset.touchpadDown = headset.touchpadUp = true;
  s.t.frame();
  EXPECT_EQ(s.downs, 1);
  EXPECT_EQ(s.ups, 1);
  EXPECT_TRUE(s.raised.empty()) << "no controller checks while paused";
  EXPECT_EQ(s.origin(), "Head");
  EXPECT_EQ(s.line().points[1], kHead + glm::vec3(0, 0, 7.5f)) << "the pointer goes on with the last origin";

  headset.setHeadsetOn(true);
  headset.touchpadDown = true;
  s.t.frame();
  // One press before the pause and one after it: the press made while paused is dropped and not
  // caught up later.
  EXPECT_EQ(s.downs, 2);
  EXPECT_EQ(s.origin(), "Left");
}

// Destroying the objects has to end their subscriptions, or the next event would call into scripts
// that are gone.
TEST(Pointer, DestroyedPointersAndReticlesLeaveTheEvents) {
  PointerScene s;
  s.t.frame();
  auto& events = PlayerEvents::events(s.t.host);
  const std::size_t before = events.OnControllerSource().size();
  s.t.host.destroy(s.t.obj("Reticle"));
  s.t.host.destroy(s.t.obj("Pointer"));
  // Two objects are destroyed but the count falls by one, so just one of them listened to this
  // event. The fixture's own connection is still in the count.
  EXPECT_EQ(events.OnControllerSource().size(), before - 1);
  s.t.host.headset().rightRemoteConnected = true;
  s.t.host.headset().touchpadDown = true;
  s.t.frame();  // nothing left to call into
  // The fixture's subscription still receives the new source, which shows that the event was
  // raised and not merely silent.
  EXPECT_EQ(s.raised.back().first, ControllerId::RightRemote);
}

}  // namespace
}  // namespace trainer
