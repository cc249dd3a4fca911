/*
 * Runs the restaurant controller inside a RestaurantScene and checks its registered fields, the
 * store and panels it leaves at creation, the intro, the run clock and the sphere fades. What a
 * test wants to vary, such as stored values, the intro's length or a tweak to the objects, is set
 * before build(), because the controller does its resetting there. After that the tests advance
 * frames and read the players, panels and materials.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <typeindex>

#include "RestaurantScene.h"
#include "content/BundledTypes.h"
#include "records/Keys.h"

namespace trainer {
namespace {

using testing::RestaurantScene;

TEST(RestaurantController, SceneWiresEveryPublicFieldAndBindsWaitThenPlayWithAClip) {
  RestaurantScene s;
  s.build();
  const TypeInfo* info = content::bundledTypes().find(std::type_index(typeid(VideoControllerTamwickSampel)));
  ASSERT_NE(info, nullptr);
  EXPECT_TRUE(info->isScript);
  std::set<std::string> fields;
  for (const auto& f : info->fields) fields.insert(f.name);
  // Exactly the scene's fields: no private state is wireable.
  EXPECT_EQ(fields, s.wired);
  EXPECT_EQ(s.wired.size(), 60u);
  ASSERT_EQ(info->methods.size(), 1u);
  EXPECT_EQ(info->methods[0].name, "waitThenPlay");
  EXPECT_EQ(info->methods[0].arg.kind, ValueKind::Clip);
}

TEST(RestaurantController, CreationResetsTheRunKeysAndLeavesOneAAndTheInitials) {
  RestaurantScene s;
  PrefStore& store = s.t.host.prefs();
  // The keys get values other than the expected ones first, so the zeroes and empty strings found
  // later must come from the controller.
  for (std::string_view key :
       {keys::TamwickScore, keys::ScoreUploaded, keys::TamwickTimeSec, keys::TamwickTimeMin})
    store.setInt(key, 7);
  for (std::string_view key : keys::NumberedQuestions) store.setString(key, "B, Correct");
  store.setString(keys::QuestionOneA, "A, Incorrect");
  store.setString(keys::TamwickInitials, "ABC");
  store.setString(keys::BonusQuestion, "Correct");

  s.build();

  for (std::string_view key :
       {keys::TamwickScore, keys::ScoreUploaded, keys::TamwickTimeSec, keys::TamwickTimeMin}) {
    // getInt() also gives 0 for a missing key, so this tells a key that was reset from one that
    // was deleted.
    EXPECT_TRUE(store.hasKey(key));
    EXPECT_EQ(store.getInt(key), 0) << key;
  }
  for (std::string_view key : keys::NumberedQuestions) {
    EXPECT_TRUE(store.hasKey(key));
    EXPECT_EQ(store.getString(key), "") << key;
  }
  EXPECT_EQ(store.getString(keys::BonusQuestion), "Incorrect");
  EXPECT_EQ(store.getString(keys::QuestionOneA), "A, Incorrect");
  EXPECT_EQ(store.getString(keys::TamwickInitials), "ABC");
}

TEST(RestaurantController, NumberedPanelsAreHiddenBeforeTheFirstFrameAndOneAIsLeftToTheScene) {
  RestaurantScene s;
  // A half-way alpha is neither hidden nor shown, so it would reveal a write to 1A in either
  // direction.
  s.tweak = [](Host& h) { h.find("Canvas/1A")->getComponent<PanelGroup>()->alpha = 0.5f; };
  s.build();
  for (const char* name : RestaurantScene::kPanels) {
    SCOPED_TRACE(name);
    const PanelGroup& p = s.panel(name);
    if (std::string(name) == "1A") {
      EXPECT_FLOAT_EQ(p.alpha, 0.5f);
      continue;
    }
    EXPECT_EQ(p.alpha, 0.0f);
    EXPECT_FALSE(p.interactable);
    EXPECT_FALSE(p.blocksRaycasts);
  }
}

TEST(RestaurantController, IntroStartsOnceInTheFramePlayerIsPreparedAndOpensOneAtItsEnd) {
  RestaurantScene s;
  s.introLength = 10;
  s.prepareTime = 0.25;
  // Switched off first, so that finding it active later proves the controller turned it on.
  s.tweak = [](Host& h) { h.find("whiteSphere2")->setActive(false); };
  s.build();
  ASSERT_TRUE(s.runUntil([&] { return s.player().isPrepared(); }, 1));
  // The intro started in this very frame.
  EXPECT_TRUE(s.player().isPlaying());
  EXPECT_EQ(s.player().clip()->name, "intro");
  EXPECT_TRUE(s.t.obj("whiteSphere2").activeSelf());
  EXPECT_FALSE(s.t.obj("whiteSphere3").activeSelf());
  EXPECT_EQ(s.idlePlayer().clip()->name, "IdleLoop");
  EXPECT_TRUE(s.idlePlayer().isLooping);

  PanelGroup& one = s.panel("1");
  Material& cover = s.material("VideoSphere1");
  // The intro is 10 seconds long, so the fades and the idle loop are due one second before its
  // end, at 9.0, and the panel takes input only when the intro is over, at 10.0.
  s.expectTimeline(
      {
          {"ONE fades in", 9.0, [&] { return one.isTweening(); }},
          {"ONE blocks rays", 9.0, [&] { return one.blocksRaycasts; }},
          {"VideoSphere1 fades out", 9.0, [&] { return cover.writeCount() > 0; }},
          {"idle loop plays", 9.0, [&] { return s.idlePlayer().isPlaying(); }},
          {"ONE is interactable", 10.0, [&] { return one.interactable; }},
          {"Player stops", 10.0, [&] { return !s.player().isPlaying(); }},
      },
      12.0, 1);
  EXPECT_FLOAT_EQ(one.alpha, 1.0f);
  EXPECT_EQ(s.player().playCount(), 1) << "the intro ran again";
}

TEST(RestaurantController, RunClockDropsTheExcessAtEachMinute) {
  RestaurantScene s;
  s.build();
  s.t.host.runFrame(59.98);
  EXPECT_FLOAT_EQ(s.ctl->runClockSeconds(), 59.98f);
  // 59.98 + 0.05 is 60.03, yet the seconds restart at 0 and not at 0.03: the part beyond the
  // minute is lost.
  s.t.host.runFrame(0.05);
  EXPECT_EQ(s.ctl->runClockSeconds(), 0.0f);
  EXPECT_EQ(s.ctl->runClockMinutes(), 1.0f);
}

// The fade state is shared: fades of one direction advance one alpha.
TEST(RestaurantController, SphereFadesOvershootOnceAndShareTheirAlpha) {
  RestaurantScene s;
  s.build();
  const float step = static_cast<float>(s.t.dt);

  // The mask fade-in of creation runs alone.
  Material& mask = s.material("SidesMaskOUTSphere");
  // Two seconds of frames at 72 Hz, which leaves room for the fade to finish.
  s.frame(2 * 72);
  const Color tint = mask.getColor("_Tint"), color = mask.getColor("_Color");
  EXPECT_GT(tint.a, 1.0f);
  // The alpha is not clamped, so the last write may pass 1, but by no more than one frame's step;
  // the factor 1.01 allows for rounding.
  EXPECT_LE(tint.a, 1.0f + step * 1.01f);
  EXPECT_EQ(color.a, tint.a);
  EXPECT_FLOAT_EQ(tint.r, 0.502f);
  EXPECT_EQ(color.r, 0.0f);
  const int writes = mask.writeCount();
  s.frame();
  EXPECT_EQ(mask.writeCount(), writes) << "the fade did not end";

  // The intro's fade-out of VideoSphere1 runs alone too.
  s.finishIntro();
  s.frame(72);
  // A fade-out mirrors this and ends at or just below zero.
  EXPECT_LE(s.tint("VideoSphere1"), 0.0f);
  EXPECT_GT(s.tint("VideoSphere1"), -step * 1.01f);

  // Two fade-ins started in one step end in about half a second.
  Material& a = s.material("VideoSphere2");
  Material& b = s.material("whiteSphere");
  s.ctl->startRoutine(s.ctl->AlphaFadeIN(&s.t.obj("VideoSphere2")));
  s.ctl->startRoutine(s.ctl->AlphaFadeIN(&s.t.obj("whiteSphere")));
  int lastWrite = 0;
  // Notes the last frame in which either material was written, which is when the later of the two
  // fades ended.
  for (int k = 1; k <= 72; ++k) {
    const int before = a.writeCount() + b.writeCount();
    s.frame();
    if (a.writeCount() + b.writeCount() != before) lastWrite = k;
  }
  // Both routines add to the same alpha in each frame, so it rises by 2/72 a frame and reaches 1
  // after 36 frames instead of 72.
  EXPECT_NEAR(lastWrite, 36, 1);
  // One of them wrote the value above 1; the other may be left a step or two short.
  const float first = a.getColor("_Tint").a, second = b.getColor("_Tint").a;
  EXPECT_GT(std::max(first, second), 1.0f);
  EXPECT_GE(std::min(first, second), 1.0f - 2 * step);
}

}  // namespace
}  // namespace trainer
