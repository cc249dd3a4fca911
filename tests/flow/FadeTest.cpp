#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "flow/FadeInOut.h"
#include "support/TestHost.h"
#include "support/Wiring.h"

namespace trainer {
namespace {

using testing::addScript;
using testing::TestHost;

Value objectValue(SceneObject& o) { return detail::toValue(Ref<SceneObject>(o)); }

// Runs frames until `cond` holds after a frame; the index of that frame, or -1.
long firstFrameWhere(TestHost& t, const std::function<bool()>& cond, int maxFrames) {
  for (int i = 0; i < maxFrames; ++i) {
    t.frame();
    if (cond()) return static_cast<long>(t.host.frameCount()) - 1;
  }
  return -1;
}

TEST(SphereFades, ShownSphereIsHiddenAfterItsDelayAndAgainWhileHidesArePending) {
  struct Case {
    const char* type;
    double seconds;
  };
  for (const Case& c : {Case{"SphereFade", 4.0}, Case{"SphereFadeFaster", 2.0}}) {
    SCOPED_TRACE(c.type);
    TestHost t;
    t.scene([&](Host& h) {
      auto& sphere = h.createObject("sphere");
      addScript(h.createObject("holder"), c.type, {{"whiteSphere", objectValue(sphere)}});
    });
    const long hidden = firstFrameWhere(
        t, [&] { return !t.obj("sphere").activeSelf(); }, 600);
    EXPECT_EQ(hidden, static_cast<long>(t.frameAt(c.seconds)));

    // Each shown frame scheduled a hide of its own: showing it again soon is undone next frame.
    t.seconds(0.5);
    t.obj("sphere").setActive(true);
    t.frame();
    EXPECT_FALSE(t.obj("sphere").activeSelf());
  }
}

TEST(SphereFades, SphereFadeOnItsOwnSphereDropsPendingHidesWhenHidden) {
  TestHost t;
  t.scene([&](Host& h) {
    auto& sphere = h.createObject("sphere");
    addScript(sphere, "SphereFade", {{"whiteSphere", objectValue(sphere)}});
  });
  t.seconds(1);
  t.obj("sphere").setActive(false);
  t.seconds(1);
  const long shownAt = static_cast<long>(t.host.frameCount());
  t.obj("sphere").setActive(true);
  // The hides scheduled in the first second would fall 2 s from here; only the new ones remain.
  const long hidden = firstFrameWhere(
      t, [&] { return !t.obj("sphere").activeSelf(); }, 600);
  EXPECT_EQ(hidden, shownAt + static_cast<long>(t.frameAt(4.0)));
}

TEST(SphereFades, SphereFade1ActsOnceOnlyOnASphereShownAtSceneStart) {
  for (bool shownAtStart : {true, false}) {
    SCOPED_TRACE(shownAtStart ? "shown at start" : "hidden at start");
    TestHost t;
    PanelGroup* text = nullptr;
    t.scene([&](Host& h) {
      auto& sphere = h.createObject("sphere");
      sphere.setActive(shownAtStart);
      auto& label = h.createObject("loading");
      text = &label.addComponent<PanelGroup>();
      auto& fader = label.addComponent<FadeInOut>();
      addScript(
          h.createObject("holder"), "SphereFade1",
          {{"whiteSphere", objectValue(sphere)}, {"loadingText", detail::toValue(Ref<FadeInOut>(fader))}});
    });
    if (shownAtStart) {
      const long hidden = firstFrameWhere(
          t, [&] { return !t.obj("sphere").activeSelf(); }, 200);
      EXPECT_EQ(hidden, static_cast<long>(t.frameAt(1.0)));
      EXPECT_FALSE(text->blocksRaycasts);  // the text's fade-out began in the same step
      t.seconds(1.1);
      EXPECT_EQ(text->alpha, 0.0f);
      // Shown again: it acted once and is done.
      t.obj("sphere").setActive(true);
      t.seconds(3);
      EXPECT_TRUE(t.obj("sphere").activeSelf());
    } else {
      t.seconds(0.5);
      t.obj("sphere").setActive(true);
      t.seconds(3);
      EXPECT_TRUE(t.obj("sphere").activeSelf());
      EXPECT_EQ(text->alpha, 1.0f);
      EXPECT_TRUE(text->blocksRaycasts);
    }
  }
}

TEST(SphereFades, PurgerDestroysItsObjectAfterTheWiredSeconds) {
  TestHost t;
  Ref<SceneObject> sphere;
  t.scene([&](Host& h) {
    sphere = h.createObject("sphere");
    addScript(h.createObject("holder"), "SpherePurger",
              {{"sphereToSelfDestruct", objectValue(*sphere)},
               {"timeTillPurge", detail::toValue(std::int32_t{3})}});
  });
  const long gone = firstFrameWhere(
      t, [&] { return !sphere; }, 400);
  EXPECT_EQ(gone, static_cast<long>(t.frameAt(3.0)));
}

TEST(SphereFades, SphereDestroyedWhileHidesArePendingEndsThemQuietly) {
  TestHost t;
  Ref<SceneObject> sphere;
  t.scene([&](Host& h) {
    sphere = h.createObject("sphere");
    addScript(h.createObject("purger"), "SpherePurger",
              {{"sphereToSelfDestruct", objectValue(*sphere)},
               {"timeTillPurge", detail::toValue(std::int32_t{1})}});
    addScript(h.createObject("fade"), "SphereFade", {{"whiteSphere", objectValue(*sphere)}});
  });
  // The last hide was scheduled in the frame of the purge, at 1 s.
  t.seconds(5.1);
  EXPECT_FALSE(sphere);
  EXPECT_EQ(t.host.routineCount(), 0u);
}

// A panel with its fader, and a script that can call into it from inside a frame.
struct FadedPanel {
  struct CallInUpdate : Script {
    std::function<void()> call;
    void update() override {
      if (auto c = std::exchange(call, nullptr)) c();
    }
  };

  TestHost t;
  PanelGroup* group = nullptr;
  FadeInOut* fader = nullptr;
  CallInUpdate* caller = nullptr;

  FadedPanel(float alpha, bool blocks) {
    t.scene([&](Host& h) {
      auto& panel = h.createObject("panel");
      group = &panel.addComponent<PanelGroup>();
      group->alpha = alpha;
      group->blocksRaycasts = blocks;
      fader = &panel.addComponent<FadeInOut>();
      caller = &h.createObject("caller").addComponent<CallInUpdate>();
    });
    t.frame();
  }
  void during(const std::string& method) {
    caller->call = [this, method] { testing::call(*fader, method); };
    t.frame();
  }
};

TEST(PanelFader, FadeOutLetsRaysThroughAtOnceAndReachesZeroInAboutASecond) {
  FadedPanel p(1.0f, true);
  p.group->interactable = true;
  p.during("fadeOut");
  EXPECT_FALSE(p.group->blocksRaycasts);
  // One step when called and one at the end of the same frame.
  EXPECT_NEAR(p.group->alpha, 1.0f - 2 * p.t.dt, 1e-4);
  p.t.seconds(0.5);
  EXPECT_NEAR(p.group->alpha, 0.5f - 2 * p.t.dt, 1e-3);
  p.t.seconds(0.49);
  EXPECT_LT(p.group->alpha, 0.02f);
  p.t.seconds(0.05);
  EXPECT_EQ(p.group->alpha, 0.0f);
  EXPECT_FALSE(p.group->blocksRaycasts);
  EXPECT_TRUE(p.group->interactable);
}

TEST(PanelFader, FadeInBlocksRaysOnlyWhenItEnds) {
  FadedPanel p(0.0f, false);
  p.during("fadeIn");
  const long callFrame = static_cast<long>(p.t.host.frameCount()) - 1;
  float alphaBefore = 0;
  const long blocking = firstFrameWhere(
      p.t,
      [&] {
        if (!p.group->blocksRaycasts) alphaBefore = p.group->alpha;
        return p.group->blocksRaycasts;
      },
      200);
  EXPECT_NEAR(blocking - callFrame, 72, 1);
  EXPECT_GT(alphaBefore, 0.97f);
  EXPECT_EQ(p.group->alpha, 1.0f);
}

TEST(PanelFader, FadeOutHalfASecondIntoAFadeInEndsTransparentButBlocking) {
  FadedPanel p(0.0f, false);
  p.during("fadeIn");
  p.t.seconds(0.5);
  p.during("fadeOut");
  EXPECT_FALSE(p.group->blocksRaycasts);
  p.t.seconds(0.6);
  // The fade-in has ended and switched blocking on; the fade-out still runs.
  EXPECT_TRUE(p.group->blocksRaycasts);
  EXPECT_GT(p.group->alpha, 0.0f);
  p.t.seconds(1.0);
  EXPECT_EQ(p.group->alpha, 0.0f);
  EXPECT_TRUE(p.group->blocksRaycasts);
}

// The checker refuses a fader without its group, but one placed in code may lack it: its fades
// then do nothing, and a group elsewhere (here its parent's) is left alone.
TEST(PanelFader, WithoutItsGroupFadesNothing) {
  TestHost t;
  FadeInOut* fader = nullptr;
  t.scene([&](Host& h) {
    auto& parent = h.createObject("parent");
    parent.addComponent<PanelGroup>().alpha = 0.5f;
    fader = &parent.createChild("fader").addComponent<FadeInOut>();
  });
  t.frame();
  testing::call(*fader, "fadeIn");
  testing::call(*fader, "fadeOut");
  t.seconds(2);
  EXPECT_EQ(t.get<PanelGroup>("parent").alpha, 0.5f);
  EXPECT_TRUE(t.get<PanelGroup>("parent").blocksRaycasts);
}

}  // namespace
}  // namespace trainer
