/*
 * Checks the small scene scripts one by one: switching a hit box, turning pages, following a
 * target, hiding a menu, turning tracking off and logging a greeting. Each test wires its script
 * to a few objects inside a TestHost scene, changes what the script reads, steps frames and
 * compares the objects' state. Where a rule has thresholds or clamps, a table of cases runs on a
 * fresh host per row. The registry test at the end builds no scene; it compares the registered
 * type, field and method names with a written list.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <string>
#include <vector>

#include "content/BundledTypes.h"
#include "flow/BlockOnOff.h"
#include "flow/CameraFollow.h"
#include "flow/CoolScript.h"
#include "flow/HeadTrackingDisabler.h"
#include "flow/MenuHide.h"
#include "flow/Page_Turner.h"
#include "platform/Button.h"
#include "platform/PanelGroup.h"
#include "platform/TypeRegistry.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::TestHost;

TEST(BlockOnOff, TheHitBoxFollowsTheMenu) {
  struct Case {
    // The two flags read the menu's alpha differently. With turnOn the box is shown from 0.1
    // upward, so 0.05 still hides it; with turnOff even 0.001 counts as a visible menu and hides
    // it. With both set the box ends hidden, with neither it keeps its state.
    bool turnOn, turnOff;
    float alpha;
    // Where exactly one flag is set, the box starts in the opposite of the expected state, so a
    // script that did nothing would fail those rows.
    bool startsShown, shown;
  };
  const std::vector<Case> cases{
      {true, false, 0.05f, true, false},
      {true, false, 0.5f, false, true},
      {true, false, 0.0f, true, false},
      // The float nearest 0.1 lies just above 0.1 in double precision: not below.
      {true, false, 0.1f, false, true},
      {false, true, 0.0f, false, true},
      {false, true, 0.3f, true, false},
      {false, true, 0.001f, true, false},
      {true, true, 0.5f, false, false},
      {false, false, 0.0f, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "on " << c.turnOn << " off " << c.turnOff << " alpha " << c.alpha);
    // A new host for each row, so no object or state carries over from the row before.
    TestHost t;
    t.scene([&](Host& h) {
      auto& menu = h.createObject("Menu").addComponent<PanelGroup>();
      menu.alpha = c.alpha;
      SceneObject& hitbox = h.createObject("Hitbox");
      hitbox.setActive(c.startsShown);
      auto& s = h.createObject("Switch").addComponent<BlockOnOff>();
      s.menu = menu;
      s.hitbox = hitbox;
      s.turnOnHitboxIfMenuIsVisible = c.turnOn;
      s.turnOffHitboxIfMenuIsVisible = c.turnOff;
    });
    // Building the scene must not switch the box yet; the script acts once frames run.
    EXPECT_EQ(t.obj("Hitbox").activeSelf(), c.startsShown) << "nothing before the first frame";
    t.frame();
    EXPECT_EQ(t.obj("Hitbox").activeSelf(), c.shown);
  }
}

// Builds a book with three pages and two buttons wired to the turner, then runs one frame, so that
// a test begins with page one shown and the previous button locked.
class PageTurnerTest : public ::testing::Test {
 protected:
  PageTurnerTest() {
    t.scene([](Host& h) {
      SceneObject& book = h.createObject("Book");
      auto& turner = book.addComponent<Page_Turner>();
      turner.pageOne = book.createChild("One");
      turner.pageTwo = book.createChild("Two");
      turner.pageThree = book.createChild("Three");
      auto& next = book.createChild("Next").addComponent<Button>();
      auto& prev = book.createChild("Prev").addComponent<Button>();
      // The capture refers to the component itself and not to the local name, so the binding still
      // works after this builder has returned, for as long as the component lives.
      next.onClick().bind([&turner] { turner.nextButtonClick(); });
      prev.onClick().bind([&turner] { turner.prevButtonClick(); });
      // The turner needs the buttons as well as their clicks, since it locks them at either end of
      // the book.
      turner.NextButton = next;
      turner.PrevButton = prev;
    });
    t.frame();
  }
  // The shown pages, and whether next and previous can be used.
  std::string state() {
    // Puts the whole state into one string, such as "Two next prev", with a dash for a locked
    // button. Two pages shown at once would read "OneTwo", so a page left open is caught too.
    std::string s;
    for (const char* page : {"One", "Two", "Three"})
      if (t.obj(std::string("Book/") + page).activeSelf()) s += page;
    s += t.get<Button>("Book/Next").interactable ? " next" : " -";
    s += t.get<Button>("Book/Prev").interactable ? " prev" : " -";
    return s;
  }
  TestHost t;
};

TEST_F(PageTurnerTest, TurnsOnePagePerClick) {
  EXPECT_EQ(state(), "One next -");
  EXPECT_TRUE(t.click("Book/Next"));
  EXPECT_EQ(state(), "Two next prev");
  EXPECT_TRUE(t.click("Book/Next"));
  EXPECT_EQ(state(), "Three - prev");
  EXPECT_FALSE(t.click("Book/Next")) << "next is locked on the last page";
  // Calls the handler directly, past the locked button. The turner must stop at the last page by
  // itself and not rely on the lock.
  t.get<Page_Turner>("Book").nextButtonClick();
  EXPECT_EQ(state(), "Three - prev");
  EXPECT_TRUE(t.click("Book/Prev"));
  EXPECT_EQ(state(), "Two next prev");
  EXPECT_TRUE(t.click("Book/Prev"));
  EXPECT_EQ(state(), "One next -");
}

TEST_F(PageTurnerTest, ClicksFindNoPageWhileTheBookIsHidden) {
  t.obj("Book").setActive(false);
  // While the book is hidden no page counts as shown, so the turner has no page to turn from.
  // Shown again, the book must be where it was.
  t.get<Page_Turner>("Book").nextButtonClick();
  t.obj("Book").setActive(true);
  EXPECT_EQ(state(), "One next -");
}

// The angle between two rotations, in degrees.
float angleBetween(const glm::quat& a, const glm::quat& b) {
  // A quaternion and its negative are the same rotation, hence the absolute value. Rounding can
  // lift the dot product of two unit quaternions just above 1, where acos gives NaN, hence the
  // cap.
  const float d = std::min(1.0f, std::abs(glm::dot(a, b)));
  // The dot product is the cosine of half the angle. For 90 degrees it is about 0.707, acos gives
  // 45 degrees, and doubling gives 90 again.
  return glm::degrees(2.0f * std::acos(d));
}

TEST(CameraFollow, TurnsAFixedFractionPerFrame) {
  struct Case {
    float smoothSpeed;
    // What is left is 90 times one minus the clamped speed: 0.5 leaves 45, 3 counts as 1 and
    // leaves 0, and -1 counts as 0 and leaves all 90.
    float degreesLeftAfterOneFrame;
  };
  // The target stands 90 degrees round; speeds past the ends are clamped.
  for (const Case c :
       {Case{1.0f, 0.0f}, Case{0.0f, 90.0f}, Case{0.5f, 45.0f}, Case{3.0f, 0.0f}, Case{-1.0f, 90.0f}}) {
    SCOPED_TRACE(c.smoothSpeed);
    TestHost t;
    t.scene([&](Host& h) {
      SceneObject& target = h.createObject("Target");
      target.transform().localRotation = glm::angleAxis(glm::radians(90.0f), glm::vec3(0, 1, 0));
      SceneObject& cam = h.createObject("Camera");
      // A position away from the origin, so the check at the end can show that the script turns
      // the camera without moving it.
      cam.transform().localPosition = {1, 2, 3};
      auto& follow = cam.addComponent<CameraFollow>();
      follow.target = target.transform();
      follow.smoothSpeed = c.smoothSpeed;
    });
    const glm::quat goal = t.obj("Target").transform().rotation();
    t.frame();
    // The tolerance allows for float rounding, which acos magnifies near 1: a dot product one step
    // below 1 already reads as about 0.04 degrees.
    EXPECT_NEAR(angleBetween(t.obj("Camera").transform().rotation(), goal), c.degreesLeftAfterOneFrame,
                0.05f);
    // Only a speed of exactly 1 is followed further, as it arrives within a single frame and can
    // be compared with the new rotation directly.
    if (c.smoothSpeed == 1.0f) {
      // It keeps copying a target that moves on.
      const glm::quat next = glm::angleAxis(glm::radians(-30.0f), glm::vec3(1, 0, 0));
      t.obj("Target").transform().localRotation = next;
      t.frame();
      EXPECT_NEAR(angleBetween(t.obj("Camera").transform().rotation(), next), 0.0f, 0.05f);
    }
    EXPECT_EQ(t.obj("Camera").transform().position(), glm::vec3(1, 2, 3));
  }
}

// With a recentre angle it stays put while the target turns a little, then turns until it faces
// the target again, and stays put once more.
TEST(CameraFollow, ALazyFollowerTurnsOnlyOnceTheTargetSwingsPastItsAngle) {
  TestHost t;
  t.scene([](Host& h) {
    SceneObject& target = h.createObject("Target");
    auto& follow = h.createObject("Canvas").addComponent<CameraFollow>();
    follow.target = target.transform();
    // Once it turns, each frame halves the angle that is left.
    follow.smoothSpeed = 0.5f;
    follow.recentreAngle = 30;
  });
  Transform& head = t.obj("Target").transform();
  // A reference to the live transform, while start below is a copy. Comparing the two shows how
  // far the canvas has turned.
  const Transform& canvas = t.obj("Canvas").transform();
  const glm::quat start = canvas.rotation();
  const auto yaw = [](float degrees) { return glm::angleAxis(glm::radians(degrees), glm::vec3(0, 1, 0)); };

  head.localRotation = yaw(25);
  t.frame(5);
  EXPECT_NEAR(angleBetween(canvas.rotation(), start), 0.0f, 0.01f) << "within the angle: still";
  // The limit applies to the whole angle, not to each axis. Two turns of 20 degrees combine to
  // about 28.2, as the cosine of half the angle is cos 10 squared, or 0.970. That is still under
  // 30.
  head.localRotation = yaw(-20) * glm::angleAxis(glm::radians(-20.0f), glm::vec3(1, 0, 0));
  t.frame(5);
  EXPECT_NEAR(angleBetween(canvas.rotation(), start), 0.0f, 0.01f) << "up and to the side, inside it";

  // 40 degrees is past the limit of 30, so turning begins, and the first step of one half leaves
  // 20.
  head.localRotation = yaw(40);
  t.frame();
  EXPECT_NEAR(angleBetween(canvas.rotation(), yaw(40)), 20.0f, 0.05f) << "past it: the first step";
  head.localRotation = yaw(10);  // back inside the angle, but the turn goes on
  // The canvas stands at 20 degrees and the target at 10, so the gap is far below 30 and yet must
  // close. Twenty halvings would leave next to nothing; the check accepts anything under one
  // degree, so the follower may stop a little short.
  t.frame(20);
  EXPECT_LT(angleBetween(canvas.rotation(), yaw(10)), 1.0f);
  // The limit now counts from here and not from the start: 35 degrees would be past 30 as seen
  // from the first rotation. Staying still also shows that the earlier turn has ended, since a
  // follower still turning would go along.
  const glm::quat settled = canvas.rotation();
  head.localRotation = yaw(35);  // 25 degrees off the settled canvas
  t.frame(5);
  EXPECT_NEAR(angleBetween(canvas.rotation(), settled), 0.0f, 0.01f);
}

TEST(MenuHide, ForcesItsMenuHiddenEveryFrame) {
  TestHost t;
  t.scene([](Host& h) {
    SceneObject& menu = h.createObject("Menu");
    menu.addComponent<PanelGroup>();
    // A button inside the group, to show at the end that hiding the menu also keeps clicks from
    // its children.
    menu.createChild("Button").addComponent<Button>();
    h.createObject("Hide").addComponent<MenuHide>().menu = menu.getComponent<PanelGroup>();
  });
  auto& menu = t.get<PanelGroup>("Menu");
  for (int i = 0; i < 3; ++i) {
    // The menu is shown again before each frame, so a script that hid it just once would fail in
    // the second round.
    menu.alpha = 1;
    menu.interactable = menu.blocksRaycasts = true;  // something shows it
    t.frame();
    EXPECT_EQ(menu.alpha, 0.0f);
    EXPECT_FALSE(menu.interactable);
    EXPECT_FALSE(menu.blocksRaycasts);
  }
  EXPECT_FALSE(t.click("Menu/Button"));
}

TEST(SmallScripts, TrackingOffAndTheGreeting) {
  TestHost t;
  t.scene([](Host& h) {
    h.createObject("Head").addComponent<HeadTrackingDisabler>();
    h.createObject("Cool").addComponent<CoolScript>();
  });
  // No frame has run yet: tracking must be off as soon as the scene is built.
  EXPECT_FALSE(t.host.headset().positionalTracking);
  EXPECT_FALSE(t.logged("Hello World")) << "nothing calls it on its own";
  t.get<CoolScript>("Cool").smurf();
  EXPECT_TRUE(t.logged("Hello World"));
}

// The scene files name these types and fields; a misspelling would leave a scene unwireable.
TEST(FlowRegistry, EveryScriptIsKnownByItsSceneNames) {
  // The fields stand in the order they are registered in, because the comparison below is between
  // vectors and a changed order fails like a wrong name.
  const std::vector<std::pair<std::string, std::vector<std::string>>> types{
      {"KeyboardScript", {"Initials", "button"}},
      {"Backspace", {"Initials", "button"}},
      {"SubmitButton",
       {"Initials", "Loading", "button", "loadingButton", "Keys", "sceneToLoad", "whiteSphere"}},
      {"Async_Loading", {"sceneToLoad"}},
      {"Async_Loading1", {"sceneToLoad", "sphereFader"}},
      {"Loading_Button", {"loadingButton"}},
      {"SceneManger", {"fadeTime", "sceneToLoad", "sphereFader"}},
      {"Initializer", {"fadeTime", "initializer", "sceneToLoad"}},
      {"DontDestroy", {"dontDestroyThis"}},
      {"MusicPlayerDND", {"DNDMusic"}},
      {"PlayerEvents", {"m_LeftAnchor", "m_RightAnchor", "m_HeadAnchor"}},
      {"Pointer", {"m_Distance", "m_LineRenderer", "m_EverythingMask", "m_InteractableMask"}},
      {"Reticle", {"m_Pointer", "m_circleRenderer", "m_OpenSprite", "m_ClosedSprite"}},
      {"Interactable", {}},
      {"MenuHide", {"menu"}},
      {"BlockOnOff", {"menu", "hitbox", "turnOnHitboxIfMenuIsVisible", "turnOffHitboxIfMenuIsVisible"}},
      {"Page_Turner", {"pageOne", "pageTwo", "pageThree", "NextButton", "PrevButton"}},
      {"CameraFollow", {"target", "smoothSpeed", "recentreAngle"}},
      {"HeadTrackingDisabler", {}},
      {"CoolScript", {}},
  };
  for (const auto& [name, fields] : types) {
    const TypeInfo* info = content::bundledTypes().find(name);
    // Ends the whole test on an unknown name, as info is dereferenced next. The lookups after the
    // loop can therefore count on finding their types.
    ASSERT_NE(info, nullptr) << name;
    EXPECT_TRUE(info->isScript) << name;
    std::vector<std::string> registered;
    for (const auto& f : info->fields) registered.push_back(f.name);
    EXPECT_EQ(registered, fields) << name;
  }
  const TypeInfo* turner = content::bundledTypes().find("Page_Turner");
  // Methods are looked up by name as well, so the handlers are checked apart from the fields.
  EXPECT_NE(turner->method("nextButtonClick"), nullptr);
  EXPECT_NE(turner->method("prevButtonClick"), nullptr);
  EXPECT_NE(content::bundledTypes().find("CoolScript")->method("smurf"), nullptr);
}

}  // namespace
}  // namespace trainer
