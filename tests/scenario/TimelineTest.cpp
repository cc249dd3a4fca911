/*
 * Pins the steps of single blocks to the frame in which each has to happen. Each test drives the
 * scene to the panel it is about, takes references and starting values, answers with a clip of 10
 * or 20 s and hands a list of marks to expectTimeline, which runs the frames and notes when each
 * mark first holds. Times are seconds after the answer, so a 10 s clip that starts at 3 s ends at
 * 13 s.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RestaurantScene.h"

namespace trainer {
namespace {

using testing::RestaurantScene;
namespace routes = testing::routes;
using Blocks = std::vector<std::string>;

// True in the frames where the sphere's "_Tint" alpha went down.
std::function<bool()> fadingOut(RestaurantScene& s, const std::string& sphere) {
  // Compares with the frame before and not with the starting value, so a sphere that first fades
  // in and later out is caught at its first drop. Each call moves prev on, so call it once a
  // frame; the call made before the first frame sees no change and returns false.
  return [&s, sphere, prev = s.tint(sphere)]() mutable {
    const float a = s.tint(sphere);
    const bool falling = a < prev;
    prev = a;
    return falling;
  };
}

// Holds once all five item spheres have been written since this was made, so its mark falls in the
// frame of the last one's first write. It watches writes and not alpha, because a route need not
// have shown every item. Both lists must keep the same order, since before pairs with them by
// position.
std::function<bool()> itemsWritten(RestaurantScene& s) {
  std::vector<int> before;
  for (const char* item : {"EmptyTraySphere", "CupSphere", "MeatSphere", "SidesSphere", "BreadSphere"})
    before.push_back(s.material(item).writeCount());
  return [&s, before] {
    int i = 0;
    for (const char* item : {"EmptyTraySphere", "CupSphere", "MeatSphere", "SidesSphere", "BreadSphere"})
      if (s.material(item).writeCount() == before[i++]) return false;
    return true;
  };
}

TEST(RestaurantTimeline, BlockTwoRunsTheSevenStepsOfATenSecondClip) {
  RestaurantScene s;
  s.build();
  s.finishIntro();
  s.drive(routes::toTwo);
  ClipPlayer& main = s.player();
  ClipPlayer& idle = s.idlePlayer();
  Material& cover = s.material("VideoSphere1");
  PanelGroup& two = s.panel("2");
  PanelGroup& three = s.panel("3");
  const int played = main.playCount(), idlePlayed = idle.playCount(), covered = cover.writeCount();
  ASSERT_TRUE(idle.isPlaying());

  s.answer("2", 10);
  // The clip runs from 3 s to 13 s. The idle player restarts 2 s before its end and THREE fades in
  // 1.3 s before it. The mark for the stop also asks for a new play, because Player is already
  // stopped when the answer is given.
  s.expectTimeline(
      {
          {"Player plays", 3.0, [&] { return main.playCount() > played; }},
          {"VideoSphere1 fades in", 3.0, [&] { return cover.writeCount() > covered; }},
          {"TWO fades away", 3.0, [&] { return two.isTweening(); }},
          {"idle player stops for its reload", 3.5, [&] { return !idle.isPlaying(); }},
          {"idle player plays", 11.0, [&] { return idle.playCount() > idlePlayed; }},
          {"THREE fades in", 11.7, [&] { return three.isTweening(); }},
          {"VideoSphere1 fades out", 11.7, fadingOut(s, "VideoSphere1")},
          {"THREE opens", 13.0, [&] { return three.interactable && three.blocksRaycasts; }},
          {"Player stops", 13.0, [&] { return main.playCount() > played && !main.isPlaying(); }},
          {"block 3 armed", 13.0, [&] { return s.ctl->armedBlocks() == Blocks{"3"}; }},
      },
      14);
  EXPECT_EQ(idle.clip()->name, "IdleLoop2");
  EXPECT_FLOAT_EQ(three.alpha, 1.0f);
  EXPECT_EQ(two.alpha, 0.0f);
}

TEST(RestaurantTimeline, BlockFiveStartsItsStepsThreeSecondsLate) {
  RestaurantScene s;
  s.build();
  s.finishIntro();
  s.drive(routes::toFive);
  ClipPlayer& main = s.player();
  ClipPlayer& idle = s.idlePlayer();
  Material& cover = s.material("VideoSphere1");
  PanelGroup& five = s.panel("5");
  PanelGroup& six = s.panel("6");
  const int played = main.playCount(), idlePlayed = idle.playCount(), covered = cover.writeCount();

  s.answer("5", 10);
  // The start moves from 3 s to 6 s and the end from 13 s to 16 s, while the leads of 2 s and 1.3
  // s before the end stay the same.
  s.expectTimeline(
      {
          {"Player plays", 6.0, [&] { return main.playCount() > played; }},
          {"VideoSphere1 fades in", 6.0, [&] { return cover.writeCount() > covered; }},
          {"darkSphere fades out", 6.0, fadingOut(s, "darkSphere")},
          {"FIVE fades away", 6.0, [&] { return five.isTweening(); }},
          {"idle player reloaded", 6.5, [&] { return idle.clip()->name == "IdleLoopWaxPaper"; }},
          {"idle player plays", 14.0, [&] { return idle.playCount() > idlePlayed; }},
          {"SIX fades in", 14.7, [&] { return six.isTweening(); }},
          {"SIX opens", 16.0, [&] { return six.interactable && six.blocksRaycasts; }},
          {"Player stops", 16.0, [&] { return main.playCount() > played && !main.isPlaying(); }},
          {"block 6 armed", 16.0, [&] { return s.ctl->armedBlocks() == Blocks{"6"}; }},
      },
      17);
}

// A branching block hands the arming on when it picks the next panel, 1.3 s before the clip ends.
TEST(RestaurantTimeline, BlockOneMovesTheArmingWhenItChoosesOneA) {
  RestaurantScene s;
  s.build();
  s.finishIntro();
  PanelGroup& oneA = s.panel("1A");

  s.answer("1A", 10);
  // From 11.7 s to 13 s block 1A is already armed while its panel still takes no answers.
  s.expectTimeline(
      {
          {"ONE_A fades in", 11.7, [&] { return oneA.isTweening(); }},
          {"block 1A armed", 11.7, [&] { return s.ctl->armedBlocks() == Blocks{"1A"}; }},
          {"ONE_A opens", 13.0, [&] { return oneA.interactable && oneA.blocksRaycasts; }},
      },
      14);
}

TEST(RestaurantTimeline, BlockFourteenAfterEightBOpensTenWithItsVoiceAtTheClipsEnd) {
  RestaurantScene s;
  s.build();
  s.finishIntro();
  s.drive(routes::toFourteenAfterEight);
  PanelGroup& ten = s.panel("10");
  Material& bread = s.material("BreadSphere");
  Material& tray = s.material("EmptyTraySphere");

  s.answer("14", 10);
  // The counts can be compared with fixed numbers because this route has shown neither item and
  // has not passed TEN before.
  s.expectTimeline(
      {
          {"BreadSphere fades in", 3.0, [&] { return bread.writeCount() > 0; }},
          {"the tray fades in", 3.0, [&] { return tray.writeCount() > 0; }},
          {"TEN fades in", 11.7, [&] { return ten.isTweening(); }},
          {"VO_10 plays", 13.0, [&] { return s.voice("VO_10").playCount() == 1; }},
          {"TEN opens", 13.0, [&] { return ten.interactable && ten.blocksRaycasts; }},
          {"block 10 armed", 13.0, [&] { return s.ctl->armedBlocks() == Blocks{"10"}; }},
      },
      14);
  EXPECT_EQ(s.voice("VO_15").playCount(), 0);
}

TEST(RestaurantTimeline, FifteenCEndsTheScenarioHalfASecondAfterTheClip) {
  RestaurantScene s;
  s.build();
  s.finishIntro();
  s.drive(routes::toFifteen);
  SceneObject& fader = s.t.obj("sceneFader");
  PanelGroup& sixteen = s.panel("16");
  ClipPlayer& main = s.player();
  const int played = main.playCount();

  s.answer("15C", 20);
  // The clip ends at 23 s; the fader comes on 1.3 s before that and the scene changes about 0.48 s
  // after it. The last mark is flagged as a scene change because the others read objects that are
  // gone by then, so they are no longer looked at.
  s.expectTimeline(
      {
          {"sceneFader on", 21.7, [&] { return fader.activeSelf(); }},
          {"item spheres fade out", s.after(21.7, 1.0), itemsWritten(s)},
          {"SIXTEEN takes answers unseen", 23.0,
           [&] { return sixteen.interactable && sixteen.blocksRaycasts && sixteen.alpha == 0; }},
          {"Player stops", 23.0, [&] { return main.playCount() > played && !main.isPlaying(); }},
          {"scene at build index 4", s.after(21.7, 1.78), [&] { return s.ended(); }, true},
      },
      25);
}

TEST(RestaurantTimeline, NineteenBFadesTheItemsAndEndsTheScenarioAfterTheClip) {
  RestaurantScene s;
  s.build();
  s.finishIntro();
  s.drive(routes::toNineteen);
  SceneObject& fader = s.t.obj("sceneFader");
  ClipPlayer& main = s.player();
  Material& cover = s.material("VideoSphere1");
  const int played = main.playCount(), covered = cover.writeCount();

  s.answer("19B", 20);
  // Unlike in FIFTEEN, the items fade 1 s after the clip starts and the fader waits for its end at
  // 23 s, so the scene changes near 24.78 s.
  s.expectTimeline(
      {
          {"Player plays", 3.0, [&] { return main.playCount() > played; }},
          {"VideoSphere1 fades in", 3.0, [&] { return cover.writeCount() > covered; }},
          {"item spheres fade out", 4.0, itemsWritten(s)},
          {"sceneFader on", 23.0, [&] { return fader.activeSelf(); }},
          {"scene at build index 4", s.after(23.0, 1.78), [&] { return s.ended(); }, true},
      },
      26);
}

}  // namespace
}  // namespace trainer
