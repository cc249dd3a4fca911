/*
 * Puts each small record-keeping component into a scene of its own TestHost and then reads what it
 * left in the preference store, the text labels or the active scene. Tests that need stored values
 * write them before the scene is built, so that the component meets them from its first moment.
 * showSummary() is the common path for the summary tests, while the two load tests register a
 * second scene and run a frame before they look at the result.
 */
#include <gtest/gtest.h>

#include <string>

#include "content/BundledTypes.h"
#include "platform/TextLabel.h"
#include "platform/TypeRegistry.h"
#include "records/CheatScript.h"
#include "records/Keys.h"
#include "records/ModuleScoreGetter.h"
#include "records/Pref_Annihilator.h"
#include "records/Pref_Reseter.h"
#include "records/ScoreDictionaries.h"
#include "records/TimerDisplayer.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::TestHost;

struct Summary {
  std::string time, score, initials, all;
};

// The labels are read back by object name after one frame, so the names given here and those in
// the return statement must agree. It can be called again on the same host to see a changed store.
Summary showSummary(TestHost& t) {
  t.scene([](Host& h) {
    auto& getter = h.createObject("Summary").addComponent<ModuleScoreGetter>();
    getter.mainTimerText = &h.createObject("Time").addComponent<TextLabel>();
    getter.totalScoreText = &h.createObject("Score").addComponent<TextLabel>();
    getter.initialsText = &h.createObject("Initials").addComponent<TextLabel>();
    auto& all = h.createObject("All").addComponent<TextLabel>();
    // Gives the label a known text, so that a write to it by the getter would show.
    all.text = "scene text";
    getter.AllScoresText = &all;
  });
  t.frame();
  return {t.get<TextLabel>("Time").text, t.get<TextLabel>("Score").text, t.get<TextLabel>("Initials").text,
          t.get<TextLabel>("All").text};
}

TEST(ModuleSummary, ShowsTimeScoreAndInitials) {
  TestHost t;
  auto& p = t.host.prefs();
  p.setInt(keys::TamwickTimeMin, 3);
  p.setInt(keys::TamwickTimeSec, 7);
  p.setInt(keys::TamwickScore, 85);
  p.setString(keys::TamwickInitials, "ABC");
  Summary s = showSummary(t);
  EXPECT_EQ(s.time, "03:07");
  EXPECT_EQ(s.score, "85/100");
  EXPECT_EQ(s.initials, "ABC");
  EXPECT_EQ(s.all, "scene text");

  // Two digits are a minimum width and not a limit: 3 gives "03", while 120 keeps its three
  // digits.
  p.setInt(keys::TamwickTimeMin, 120);
  EXPECT_EQ(showSummary(t).time, "120:07");
}

TEST(ModuleSummary, MissingKeysShowZeroes) {
  TestHost t;
  Summary s = showSummary(t);
  EXPECT_EQ(s.time, "00:00");
  EXPECT_EQ(s.score, "0/100");
  EXPECT_EQ(s.initials, "");
}

TEST(Resets, AnnihilatorWipesTheStoreAndAsksFor72Hz) {
  TestHost t;
  t.host.prefs().setInt(keys::TamwickScore, 40);
  t.host.prefs().setString(keys::TamwickInitials, "AB");
  // No frame is run after this, so both effects must be in place once scene() returns.
  t.scene([](Host& h) { h.createObject("Wipe").addComponent<Pref_Annihilator>(); });
  EXPECT_TRUE(t.host.prefs().entries().empty());
  EXPECT_EQ(t.host.headset().refreshRate(), 72.0f);
}

TEST(Resets, ReseterDeletesItsOneKey) {
  TestHost t;
  t.host.prefs().setString(keys::QuestionOneA, "x");
  t.host.prefs().setInt(keys::InterviewScore, 2);
  // The literal must equal keys::QuestionOneA, or the key stored above would survive.
  // InterviewScore is there to show that other keys stay.
  t.scene([](Host& h) { h.createObject("Reset").addComponent<Pref_Reseter>().keyToReset = "1A"; });
  EXPECT_FALSE(t.host.prefs().hasKey(keys::QuestionOneA));
  EXPECT_EQ(t.host.prefs().getInt(keys::InterviewScore), 2);
}

TEST(Cheat, StoresEightyNineAndLoadsTheEndScene) {
  TestHost t;
  SceneEntry end;
  end.buildIndex = 5;
  end.name = "5. Tamwick End";
  end.build = [](Host& h) { h.createObject("End"); };
  t.host.loader().addScene(end);
  t.host.prefs().setInt(keys::TamwickScore, 12);
  t.host.prefs().setInt(keys::TamwickTimeSec, 9);
  CheatScript* cheat = nullptr;
  t.scene([&](Host& h) { cheat = &h.createObject("Cheat").addComponent<CheatScript>(); });
  // The pointer is used only before the frame that carries out the load, because the scene that
  // owns the component is replaced then.
  cheat->RunCheat();
  t.frame();
  EXPECT_EQ(t.host.prefs().getInt(keys::TamwickScore), 89);
  // The seconds stored earlier must survive: the cheat changes the score and leaves the run's time
  // alone.
  EXPECT_EQ(t.host.prefs().getInt(keys::TamwickTimeSec), 9);
  EXPECT_EQ(t.host.loader().activeSceneName(), "5. Tamwick End");
  ASSERT_NE(content::bundledTypes().find("CheatScript"), nullptr);
  EXPECT_NE(content::bundledTypes().find("CheatScript")->method("RunCheat"), nullptr);
}

TEST(ScoreDictionariesTest, KeepsItsObjectAcrossALoad) {
  TestHost t;
  SceneEntry next;
  next.buildIndex = 1;
  next.name = "Next";
  next.build = [](Host& h) { h.createObject("Fresh"); };
  t.host.loader().addScene(next);
  Ref<SceneObject> kept;
  t.scene([&](Host& h) {
    auto& holder = h.createObject("Holder");
    auto& dict = h.createObject("Dict").addComponent<ScoreDictionaries>();
    dict.thisObject = &holder;
    // Holder is a different object from the one that carries the component, so this shows that the
    // object named by thisObject is kept. Other has no such link and must go with the old scene.
    kept = &holder;
    h.createObject("Other");
  });
  t.host.loader().loadScene("Next");
  t.frame();
  EXPECT_EQ(t.host.loader().activeSceneName(), "Next");
  EXPECT_TRUE(kept);
  EXPECT_NE(t.host.find("Holder"), nullptr);
  EXPECT_EQ(t.host.find("Other"), nullptr);
}

TEST(TimerDisplayerTest, LeavesItsLabelsAlone) {
  TestHost t;
  t.scene([](Host& h) {
    auto& d = h.createObject("D").addComponent<TimerDisplayer>();
    auto& label = h.createObject("L").addComponent<TextLabel>();
    label.text = "as set";
    d.chairTimeText = &label;
  });
  t.frame(3);
  EXPECT_EQ(t.get<TextLabel>("L").text, "as set");
  // The fields must still be registered by name, although the component writes to none of the
  // labels they refer to.
  const TypeInfo* info = content::bundledTypes().find("TimerDisplayer");
  ASSERT_NE(info, nullptr);
  for (const char* f :
       {"chairTimeText", "windowTimeText", "outletTimeText", "saftyTimeText", "totalTimeText"})
    EXPECT_NE(info->field(f), nullptr) << f;
}

}  // namespace
}  // namespace trainer
