/*
 * Exercises the item-selection keepers, timers and tally by building small scenes on a TestHost,
 * calling component methods directly, stepping frames and then reading labels, stored preferences
 * and log lines. buildKeeper wires either keeper type to the same named labels, and TimerScene
 * does the like for the section timer. The keepers' labels are refreshed by frames and not by the
 * add calls, so a test steps a frame before it reads them. The timer's end methods write their
 * final text at once.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "content/BundledTypes.h"
#include "platform/PanelGroup.h"
#include "platform/TextLabel.h"
#include "platform/TypeRegistry.h"
#include "records/ItemTally.h"
#include "records/Keys.h"
#include "records/PACAScoreKeeper.h"
#include "records/PACATimer.h"
#include "records/ScoreKeeper.h"
#include "records/TimerInterview.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::TestHost;

// The order is a contract: buildKeeper hands these out by index, two labels per category, and the
// expected texts in CountersLabelsAndLogLines follow the same order.
const std::vector<std::string> kLabels{"chair",  "chair2",  "window", "window2",
                                       "outlet", "outlet2", "safty",  "safty2"};

// Works for both keeper types because they share the label field names. The reference returned
// points at a component owned by the scene, so it must not be used once t is gone.
template <class Keeper>
Keeper& buildKeeper(TestHost& t) {
  Keeper* keeper = nullptr;
  t.scene([&](Host& h) {
    auto& labels = h.createObject("Labels");
    std::vector<TextLabel*> l;
    // Being children of "Labels", they are found by label() under paths such as "Labels/chair".
    for (const auto& name : kLabels) l.push_back(&labels.createChild(name).addComponent<TextLabel>());
    auto& total = labels.createChild("total").addComponent<TextLabel>();
    // A marker that no keeper should touch: the counter test checks that it is still there after
    // scoring, although the total itself has grown.
    total.text = "scene text";
    keeper = &h.createObject("Keeper").addComponent<Keeper>();
    keeper->chairScoreText = l[0];
    keeper->chairScoreText2 = l[1];
    keeper->windowScoreText = l[2];
    keeper->windowScoreText2 = l[3];
    keeper->outletScoreText = l[4];
    keeper->outletScoreText2 = l[5];
    keeper->saftyScoreText = l[6];
    keeper->saftyScoreText2 = l[7];
    keeper->totalScoreText = &total;
  });
  return *keeper;
}

std::string label(TestHost& t, const std::string& name) { return t.get<TextLabel>("Labels/" + name).text; }

template <class Keeper>
void findEverything(Keeper& k) {
  for (int i = 0; i < 10; ++i) k.add1ChairScore();  // nothing caps a count
  for (int i = 0; i < 5; ++i) k.add1WindowScore();
  for (int i = 0; i < 3; ++i) k.add1outletScore();
  for (int i = 0; i < 4; ++i) k.add1SaftyScore();
}

TEST(ScoreKeepers, CountersLabelsAndLogLines) {
  TestHost t;
  auto& k = buildKeeper<ScoreKeeper>(t);
  t.frame();
  EXPECT_EQ(label(t, "chair"), "0/9");
  findEverything(k);
  t.frame();
  // Ten chairs against a goal of nine read "10/9": the goal is only a text beside the count.
  const std::vector<std::string> shown{"10/9", "10/9", "5/5", "5/5", "3/3", "3/3", "4/4", "4/4"};
  for (std::size_t i = 0; i < kLabels.size(); ++i) EXPECT_EQ(label(t, kLabels[i]), shown[i]) << kLabels[i];
  EXPECT_EQ(label(t, "total"), "scene text");
  EXPECT_EQ(k.totalScore, 22);
  EXPECT_EQ(t.logLines()[0], "Chair Score Added");
  EXPECT_EQ(t.logLines()[10], "Window Score Added");
  EXPECT_EQ(t.logLines()[15], "Outlet Score Added");
  EXPECT_EQ(t.logLines()[18], "Safty Score Added");
  EXPECT_EQ(t.logLines().size(), 22u);
}

// A count wired at the top of its range stays there: no overflow, and the total with it.
TEST(ScoreKeepers, CountsStopAtTheThirtyTwoBitBound) {
  TestHost t;
  auto& k = buildKeeper<ScoreKeeper>(t);
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  k.chairScore = k.windowScore = k.outletScore = k.saftyScore = k.totalScore = kMax;
  // Each call raises its own count and the total, so the total is pushed at its bound four times.
  k.add1ChairScore();
  k.add1WindowScore();
  k.add1outletScore();
  k.add1SaftyScore();
  for (std::int32_t count : {k.chairScore, k.windowScore, k.outletScore, k.saftyScore, k.totalScore})
    EXPECT_EQ(count, kMax);
}

TEST(ScoreKeepers, ScoreKeeperSavesCountsTwiceInARow) {
  TestHost t;
  auto& k = buildKeeper<ScoreKeeper>(t);
  k.add1ChairScore();
  k.add1SaftyScore();
  t.frame();
  k.saveOutScores();
  // No frame runs between this add and the save, yet the saved text has the window counted: this
  // keeper saves its counts, not its label texts.
  k.add1WindowScore();
  k.saveOutScores();
  // A save appends to the stored string with no separator, so the first block's "1/4" runs
  // straight into the second block's "1/9". The integer score is replaced instead: 2 after the
  // first save, 3 after the second.
  EXPECT_EQ(t.host.prefs().getString(keys::ItemSelectionSectionScores),
            "1/9\n0/5\n0/3\n1/41/9\n1/5\n0/3\n1/4");
  EXPECT_EQ(t.host.prefs().getInt(keys::PointAndClickScore), 3);
}

TEST(ScoreKeepers, PACAScoreKeeperSavesShownTextsAndTimesTwiceInARow) {
  TestHost t;
  auto& k = buildKeeper<PACAScoreKeeper>(t);
  // Only two of the four times are stored, so the window and outlet lines must end right after
  // their comma and blank.
  t.host.prefs().setString(keys::ChairTime, "01:05");
  t.host.prefs().setString(keys::SafetyTime, "00:09");
  for (int i = 0; i < 7; ++i) k.add1ChairScore();
  k.add1outletScore();
  k.saveOutScores();  // before any frame the labels are still empty
  t.frame();
  k.saveOutScores();
  const std::string first = "Chair Score: , 01:05\nWindow Score: , \nOutlet Score: , \nSafety Score: , 00:09";
  const std::string second =
      "Chair Score: 7/9, 01:05\nWindow Score: 0/5, \nOutlet Score: 1/3, \nSafety Score: 0/4, 00:09";
  EXPECT_EQ(t.host.prefs().getString(keys::ItemSelectionAllScores), first + second);
  // The score comes from the count, 7 + 1, and not from the label texts.
  EXPECT_EQ(t.host.prefs().getInt(keys::PointAndClickScore), 8);
}

// The pointers refer to components owned by t's scene and stay usable only while that scene is
// loaded.
struct TimerScene {
  TestHost t;
  PACATimer* timer = nullptr;
  PanelGroup* menu = nullptr;
  PanelGroup* timerMenu = nullptr;

  explicit TimerScene(float startSec = 0) {
    t.scene([&](Host& h) {
      menu = &h.createObject("Menu").addComponent<PanelGroup>();
      timerMenu = &h.createObject("TimerMenu").addComponent<PanelGroup>();
      auto& running = h.createObject("Running").addComponent<TextLabel>();
      auto& final = h.createObject("Final").addComponent<TextLabel>();
      timer = &h.createObject("Timer").addComponent<PACATimer>();
      timer->attachedMenu = menu;
      timer->timerMenu = timerMenu;
      timer->mainTimerText = &running;
      timer->FinalTime = &final;
      // Set before the first frame, so a test can start just short of a rollover.
      timer->timerMainSec = startSec;
    });
  }
  std::string running() { return t.get<TextLabel>("Running").text; }
  std::string final() { return t.get<TextLabel>("Final").text; }
};

TEST(SectionTimer, SecondsRollOverToTheNextMinuteAtSixty) {
  const float dt = 1.0f / 72.0f;
  // One frame lasts dt. The first brings the seconds to about 59.99, shown as 59 because the
  // fraction is cut off; the second passes 60 and triggers the rollover.
  TimerScene s(59.99f - dt);
  s.t.frame();
  EXPECT_EQ(s.running(), "00:59");
  s.t.frame();
  EXPECT_EQ(s.running(), "01:00");
  EXPECT_EQ(s.timer->timerMainSec, 0.0f);  // the excess is dropped
  EXPECT_EQ(s.timer->timerMainMin, 1.0f);
}

TEST(SectionTimer, FrozenAndHiddenWhileItsMenuIsNotInteractable) {
  TimerScene s;
  s.t.seconds(1.0);
  const float counted = s.timer->timerMainSec;
  EXPECT_FLOAT_EQ(s.timerMenu->alpha, 1.0f);
  s.menu->interactable = false;
  s.t.seconds(5.0);
  EXPECT_EQ(s.timer->timerMainSec, counted);
  EXPECT_EQ(s.timerMenu->alpha, 0.0f);
  s.menu->interactable = true;
  s.t.frame();
  // Exactly one frame is added on return, so the five seconds spent frozen are not caught up.
  EXPECT_FLOAT_EQ(s.timer->timerMainSec, counted + 1.0f / 72.0f);
  EXPECT_EQ(s.timerMenu->alpha, 1.0f);
}

// One row per end method: the method, the prefix it puts on the final label, and the key it stores
// under. The prefix belongs to the label only; FinalTime2 and the stored value hold the bare time.
TEST(SectionTimer, EndedTimerKeepsItsDisplayAndStoresTheSameTimeEachEnd) {
  struct End {
    void (PACATimer::*op)();
    std::string prefix;
    std::string_view key;
  };
  for (const End& e : {End{&PACATimer::endAndSaveChair, "Chairs: ", keys::ChairTime},
                       End{&PACATimer::endAndSaveWindow, "Windows: ", keys::WindowTime},
                       End{&PACATimer::endAndSaveOutlet, "Electronics: ", keys::ElectronicsTime},
                       End{&PACATimer::endAndSaveSafety, "Safety Items: ", keys::SafetyTime}}) {
    TimerScene s;
    // Two preset minutes and 7.5 counted seconds give "02:07", again with the fraction cut off.
    s.timer->timerMainMin = 2;
    s.t.seconds(7.5);
    (s.timer->*e.op)();
    EXPECT_EQ(s.final(), e.prefix + "02:07");
    EXPECT_EQ(s.timer->FinalTime2, "02:07");
    EXPECT_EQ(s.t.host.prefs().getString(e.key), "02:07");
    const std::string shown = s.running();
    s.t.seconds(3.0);
    EXPECT_EQ(s.running(), shown);
    s.menu->interactable = false;
    s.t.frame();
    EXPECT_EQ(s.timerMenu->alpha, 0.0f);  // still shown and hidden with its menu
    s.menu->interactable = true;
    s.t.frame();
    EXPECT_EQ(s.timerMenu->alpha, 1.0f);
    // Blanking the stored time proves that the second end writes it again. It must still be
    // "02:07" although more than three seconds have passed since the first.
    s.t.host.prefs().setString(e.key, "");
    (s.timer->*e.op)();
    EXPECT_EQ(s.t.host.prefs().getString(e.key), "02:07") << e.prefix;
  }
}

TEST(SectionTimer, EndAndSaveAllStoresWholeSecondsAndMinutes) {
  TimerScene s;
  // 72.5 seconds roll over once, leaving 1 minute and 12.5 seconds, stored as the integers 1 and
  // 12.
  s.t.seconds(72.5);
  // A marker: unlike the four section ends, ending all must leave this field as it was.
  s.timer->FinalTime2 = "kept";
  s.timer->endAndSaveALL();
  EXPECT_EQ(s.t.host.prefs().getInt(keys::ItemSelectTimeSec), 12);
  EXPECT_EQ(s.t.host.prefs().getInt(keys::ItemSelectTimeMin), 1);
  EXPECT_EQ(s.final(), "Total Time Taken: 01:12");
  EXPECT_EQ(s.timer->FinalTime2, "kept");
  EXPECT_FALSE(s.timer->Bool);
}

TEST(InterviewTimer, RunsFreelyAndRollsOver) {
  TestHost t;
  TimerInterview* timer = nullptr;
  t.scene([&](Host& h) { timer = &h.createObject("Timer").addComponent<TimerInterview>(); });
  t.seconds(61.0);
  EXPECT_EQ(timer->timerMainMin, 1.0f);
  // Frame steps summed in floats need not meet the minute exactly, hence the tolerance.
  EXPECT_NEAR(timer->timerMainSec, 1.0f, 0.05f);
}

// The tally follows the keeper's total as items are found, and the results' verdict the share.
TEST(ItemTally, CountsDownAndJudgesTheShareFound) {
  struct Case {
    int found;
    const char* toFind;
    const char* foundLine;
    const char* verdict;
  };
  // Three quarters of 21 is 15.75, so 15 and 16 stand on either side of the verdict's step. 20
  // checks the singular "item", and 23 that the number left does not go below zero.
  const Case cases[] = {
      {0, "21 items to find", "0 of 21 items found", "few"},
      {15, "6 items to find", "15 of 21 items found", "few"},  // under three quarters
      {16, "5 items to find", "16 of 21 items found", "most"},
      {20, "1 item to find", "20 of 21 items found", "most"},
      {21, "Every item found", "21 of 21 items found", "all"},
      {23, "Every item found", "23 of 21 items found", "all"},  // the keepers count a press twice
  };
  TestHost t;
  auto& keeper = buildKeeper<ScoreKeeper>(t);
  auto& tally = t.obj("Keeper").addComponent<ItemTally>();
  tally.keeper = &keeper;
  for (const char* name : {"to find", "found", "verdict"})
    t.obj("Labels").createChild(name).addComponent<TextLabel>();
  tally.toFindText = &t.get<TextLabel>("Labels/to find");
  tally.foundText = &t.get<TextLabel>("Labels/found");
  tally.verdictText = &t.get<TextLabel>("Labels/verdict");
  tally.allFoundVerdict = "all";
  tally.mostFoundVerdict = "most";
  tally.fewFoundVerdict = "few";
  // The cases share one keeper whose total only grows, so they must stay in ascending order of
  // items found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.found);
    while (keeper.totalScore < c.found) keeper.add1ChairScore();
    t.frame();
    EXPECT_EQ(label(t, "to find"), c.toFind);
    EXPECT_EQ(label(t, "found"), c.foundLine);
    EXPECT_EQ(label(t, "verdict"), c.verdict);
  }
}

TEST(ItemSelection, OperationsAreBindable) {
  // The registry finds methods and fields by their text names, so renaming a member without its
  // registration shows up here.
  for (const char* type : {"ScoreKeeper", "PACAScoreKeeper"}) {
    const TypeInfo* info = content::bundledTypes().find(type);
    ASSERT_NE(info, nullptr) << type;
    for (const char* m :
         {"add1ChairScore", "add1WindowScore", "add1outletScore", "add1SaftyScore", "saveOutScores"})
      EXPECT_NE(info->method(m), nullptr) << type << " " << m;
    EXPECT_NE(info->field("saftyScoreText2"), nullptr);
  }
  const TypeInfo* timer = content::bundledTypes().find("PACATimer");
  ASSERT_NE(timer, nullptr);
  for (const char* m :
       {"endAndSaveChair", "endAndSaveWindow", "endAndSaveOutlet", "endAndSaveSafety", "endAndSaveALL"})
    EXPECT_NE(timer->method(m), nullptr) << m;
  EXPECT_NE(timer->field("attachedMenu"), nullptr);
}

}  // namespace
}  // namespace trainer
