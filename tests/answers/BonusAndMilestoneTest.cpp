/*
 * Tests answer scripts whose effects depend on score or time: bonus points, the sphere shown after
 * a bonus answer, confetti at a score milestone and the fading start text. Each scene wires the
 * scripts to objects by hand, then the test clicks a button or lets frames pass, and checks
 * preferences, log, play counts or object state. Delays are measured from a time noted beforehand
 * to the first frame that shows the change. Two tests change scene midway to check that pending
 * actions end with the scene they belong to.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answers/AnswerTestSupport.h"
#include "answers/BonusPointButtons.h"
#include "answers/BonusPointGiver.h"
#include "answers/StartTextFadeOut.h"
#include "answers/score100Checker.h"
#include "platform/Button.h"
#include "platform/PanelGroup.h"
#include "platform/ParticleEffect.h"
#include "platform/SoundSource.h"

namespace trainer {
namespace {

using testing::bindClick;
using testing::firstFrameTimeWhen;
using testing::TestHost;

// Tolerance in seconds for frame times; it absorbs floating-point rounding and is no allowance for
// a late frame.
constexpr double kSameFrame = 1e-6;

TEST(BonusQuestion, RightThenWrongKeepsThePointsAndLeavesIncorrect) {
  TestHost t;
  t.scene([&](Host& h) {
    auto& bonus = h.createObject("Bonus").addComponent<BonusPointButtons>();
    auto& sphere = h.createObject("Sphere");
    sphere.setActive(false);
    bonus.TransitionSphere = &sphere;
    auto& panel = h.createObject("Panel");
    bindClick(panel.createChild("Right").addComponent<Button>(), bonus, "correctButton");
    bindClick(panel.createChild("Wrong").addComponent<Button>(), bonus, "incorrectButton");
  });
  t.frame();
  auto& store = t.host.prefs();
  store.setInt("TamwickScore", 20);
  store.setString("Bonus Question", "Incorrect");
  auto& sphere = t.obj("Sphere");
  auto sphereShown = [&] { return sphere.activeSelf(); };

  const double firstPress = t.host.time();
  ASSERT_TRUE(t.click("Panel/Right"));
  EXPECT_EQ(store.getInt("TamwickScore"), 25);
  EXPECT_EQ(t.get<BonusPointButtons>("Bonus").score, 25);
  EXPECT_EQ(store.getString("Bonus Question"), "Correct");
  EXPECT_NEAR(firstFrameTimeWhen(t, sphereShown, 5), firstPress + 3.0, kSameFrame);

  sphere.setActive(false);  // so the second press's activation shows
  t.seconds(0.5);
  const double secondPress = t.host.time();
  ASSERT_TRUE(t.click("Panel/Wrong"));
  // A wrong press takes nothing away: the score stays at 20 + 5 = 25 while the verdict text is
  // replaced.
  EXPECT_EQ(store.getInt("TamwickScore"), 25);
  EXPECT_EQ(store.getString("Bonus Question"), "Incorrect");
  EXPECT_NEAR(firstFrameTimeWhen(t, sphereShown, 5), secondPress + 3.0, kSameFrame);
  EXPECT_TRUE(t.logLines().empty());
}

TEST(BonusQuestion, PendingActivationsEndWithTheScene) {
  TestHost t;
  SceneObject* sphere = nullptr;
  t.scene([&](Host& h) {
    auto& bonus = h.createObject("Bonus").addComponent<BonusPointButtons>();
    sphere = &h.createObject("Sphere");
    sphere->setActive(false);
    // Kept alive past the scene change, so the pointer stays valid and a leftover activation would
    // show on it.
    h.keepAcrossScenes(*sphere);
    bonus.TransitionSphere = sphere;
    bindClick(h.createObject("Wrong").addComponent<Button>(), bonus, "incorrectButton");
  });
  t.frame();
  ASSERT_TRUE(t.click("Wrong"));
  // One second before the change and four after it pass the 3 second delay, so an activation still
  // pending would have fired.
  t.seconds(1);
  t.scene([](Host& h) { h.createObject("Next"); });
  t.seconds(4);
  EXPECT_FALSE(sphere->activeSelf());
}

TEST(BonusPoints, ConfettiOnEveryPressAndPopOnlyAtExactly100) {
  TestHost t;
  t.scene([&](Host& h) {
    auto& giver = h.createObject("Giver").addComponent<BonusPointGiver>();
    giver.confettiSound = &h.createObject("Sound").addComponent<SoundSource>();
    bindClick(h.createObject("Button").addComponent<Button>(), giver, "correctButton");
  });
  t.frame();
  t.host.prefs().setInt("TamwickScore", 98);

  // The expected log of presses that take the score from 98 to 99, 100 and 101; just the middle
  // one adds the pop.
  const std::vector<std::vector<std::string>> logs{
      {"Confetti!"}, {"Confetti!", "Confetti Pop"}, {"Confetti!"}};
  for (std::size_t i = 0; i < logs.size(); ++i) {
    t.clearLog();
    ASSERT_TRUE(t.click("Button"));
    const int score = 99 + static_cast<int>(i);
    EXPECT_EQ(t.host.prefs().getInt("TamwickScore"), score);
    EXPECT_EQ(t.get<BonusPointGiver>("Giver").TamwickScore, score);
    EXPECT_EQ(t.logLines(), logs[i]) << "press to " << score;
    EXPECT_EQ(t.get<SoundSource>("Sound").playCount(), static_cast<int>(i) + 1);
  }
}

TEST(ScoreMilestone, PlaysTwoSecondsAfterTheSceneStartsAtAHundredOrMore) {
  for (int stored : {99, 100, 140}) {
    SCOPED_TRACE(stored);
    TestHost t;
    // Stored before the scene is built, because the checker takes the score when its scene starts.
    t.host.prefs().setInt("TamwickScore", stored);
    t.scene([&](Host& h) {
      auto& checker = h.createObject("Checker").addComponent<score100Checker>();
      checker.confetti = &h.createObject("Confetti").addComponent<ParticleEffect>();
      checker.confettiSound = &h.createObject("Sound").addComponent<SoundSource>();
    });
    auto& confetti = t.get<ParticleEffect>("Confetti");
    auto& sound = t.get<SoundSource>("Sound");
    EXPECT_EQ(t.get<score100Checker>("Checker").TamwickScore, stored);
    const double start = t.host.time();
    const double played = firstFrameTimeWhen(
        t, [&] { return confetti.playCount() > 0; }, 5);
    if (stored < 100) {
      // At 99 nothing plays within the 5 seconds, and the helper reports that as -1.
      EXPECT_EQ(played, -1);
      EXPECT_EQ(sound.playCount(), 0);
    } else {
      EXPECT_NEAR(played, start + 2.0, kSameFrame);
      EXPECT_EQ(sound.playCount(), 1);
      // A higher score and 3 more seconds, longer than the 2 second delay, must not cause a second
      // play.
      t.host.prefs().setInt("TamwickScore", 150);
      t.seconds(3);
      EXPECT_EQ(confetti.playCount(), 1);  // checked once per scene start
    }
  }
}

struct FadingText {
  TestHost t;
  PanelGroup* panel = nullptr;
  SceneObject* hitBox = nullptr;

  FadingText() {
    t.scene([&](Host& h) {
      // The panel and hit box survive a scene change so that a leftover action would show.
      auto& text = h.createObject("Text");
      panel = &text.addComponent<PanelGroup>();
      hitBox = &h.createObject("HitBox");
      h.keepAcrossScenes(text);
      h.keepAcrossScenes(*hitBox);
      auto& fader = h.createObject("Fader").addComponent<StartTextFadeOut>();
      fader.panel = panel;
      fader.planelHitBox = hitBox;
    });
  }
};

TEST(StartTextFade, FadesFromEightSecondsAndHidesTheHitBoxAtNine) {
  FadingText f;
  const double start = f.t.host.time();
  const double fadeBegins = firstFrameTimeWhen(
      f.t, [&] { return f.panel->alpha < 1.0f; }, 10);
  EXPECT_GE(fadeBegins, start + 8.0 - kSameFrame);
  // A range and not an exact time: the drop in alpha may first show up to two frames after the 8
  // second mark.
  EXPECT_LT(fadeBegins, start + 8.0 + 2 * f.t.dt);
  EXPECT_TRUE(f.hitBox->activeSelf());
  const double hidden = firstFrameTimeWhen(
      f.t, [&] { return !f.hitBox->activeSelf(); }, 5);
  EXPECT_NEAR(hidden, start + 9.0, kSameFrame);
  f.t.frame();
  EXPECT_FLOAT_EQ(f.panel->alpha, 0.0f);
}

TEST(StartTextFade, LeavingTheSceneBeforeEightSecondsDoesNothing) {
  FadingText f;
  // 7.5 seconds here and 5 in the next scene reach 12.5, past both the fade at 8 and the hiding at
  // 9.
  f.t.seconds(7.5);
  f.t.scene([](Host& h) { h.createObject("Next"); });
  f.t.seconds(5);
  EXPECT_FLOAT_EQ(f.panel->alpha, 1.0f);
  EXPECT_TRUE(f.hitBox->activeSelf());
}

}  // namespace
}  // namespace trainer
