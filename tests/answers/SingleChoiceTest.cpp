/*
 * Tests the handlers behind single-choice buttons: two that judge an answer and keep a score, and
 * one that records question, answer and verdict. The verdict handler writes its result into the
 * button's disabled colour, and the record writer reads that colour back, so the order in which
 * both are bound to a click decides what is recorded. The question's name comes from the button's
 * parent object and doubles as the preference key. The tests click buttons by path or call
 * handlers directly, then compare colours, stored preferences, instance fields and log lines.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "answers/AnswerTestSupport.h"
#include "answers/ButtonPlayerPrefMaker.h"
#include "answers/CYOAButtonAnswerController.h"
#include "answers/TamwickButtonAnswerController.h"
#include "platform/Button.h"
#include "platform/PanelGroup.h"

namespace trainer {
namespace {

using testing::bindClick;
using testing::TestHost;

const Color kRight = Color32{0, 255, 0, 255}.toColor();
const Color kWrong = Color32{255, 0, 0, 255}.toColor();

// A state set in which every colour differs from the defaults and from the verdicts.
ColorBlock distinctColors() {
  ColorBlock c;
  c.normalColor = {0.1f, 0.2f, 0.3f, 1};
  c.highlightedColor = {0.4f, 0.5f, 0.6f, 1};
  c.pressedColor = {0.7f, 0.8f, 0.9f, 1};
  c.selectedColor = {0.15f, 0.25f, 0.35f, 1};
  c.disabledColor = {0.5f, 0.5f, 0.5f, 0.5f};
  c.colorMultiplier = 2.5f;
  c.fadeDuration = 0.3f;
  return c;
}

// Panel "7" of the restaurant with a right button B and a wrong button W, each bound as the
// scene binds them: verdict handler, then the record writer.
struct RestaurantPanel {
  TestHost t;
  TamwickButtonAnswerController* verdict = nullptr;
  ButtonPlayerPrefMaker* record = nullptr;

  RestaurantPanel() {
    t.scene([&](Host& h) {
      auto& handlers = h.createObject("Handlers");
      verdict = &handlers.addComponent<TamwickButtonAnswerController>();
      record = &handlers.addComponent<ButtonPlayerPrefMaker>();
      auto& panel = h.createObject("Canvas").createChild("7");
      panel.addComponent<PanelGroup>();
      auto& right = panel.createChild("B").addComponent<Button>();
      auto& wrong = panel.createChild("W").addComponent<Button>();
      right.colors = distinctColors();
      wrong.colors = distinctColors();
      // Bound verdict first: the record writer has to find the new colour on the button.
      bindClick(right, *verdict, "correctButton");
      bindClick(right, *record, "ButtonToAdd");
      bindClick(wrong, *verdict, "incorrectButton");
      bindClick(wrong, *record, "ButtonToAdd");
    });
    t.frame();
  }
};

TEST(RestaurantAnswer, RightAndWrongPressColourScoreRecordAndLog) {
  RestaurantPanel p;
  auto& store = p.t.host.prefs();
  store.setInt("TamwickScore", 10);
  // The record writer ends its log with what is stored under key "1", even though this panel is
  // "7"; a seeded value makes that line recognisable.
  store.setString("1", "A, Incorrect");

  struct Case {
    const char* button;
    Color disabled;
    int score;
    const char* record;
    const char* verdict;
  };
  // The score runs 10 + 5 = 15, stays 15 on the wrong press, then 15 + 5 = 20. The panel does not
  // close here, so B can be pressed twice and its record replaces the one for W.
  for (const Case& c :
       {Case{"B", kRight, 15, "B, Correct", "Correct"}, Case{"W", kWrong, 15, "W, Incorrect", "Incorrect"},
        Case{"B", kRight, 20, "B, Correct", "Correct"}}) {
    SCOPED_TRACE(c.button);
    p.t.clearLog();
    ASSERT_TRUE(p.t.click(std::string("Canvas/7/") + c.button));

    // Comparing the whole block shows that the handler changes the disabled colour and leaves the
    // other states, multiplier and fade alone.
    ColorBlock expected = distinctColors();
    expected.disabledColor = c.disabled;
    EXPECT_EQ(p.t.get<Button>(std::string("Canvas/7/") + c.button).colors, expected);
    EXPECT_EQ(store.getInt("TamwickScore"), c.score);
    EXPECT_EQ(p.verdict->TamwickScore, c.score);
    EXPECT_EQ(store.getString("7"), c.record);
    // The first line comes from the verdict handler, the other four from the record writer, in
    // binding order.
    std::vector<std::string> log{"Current Score: " + std::to_string(c.score), "7", c.button, c.verdict,
                                 "A, Incorrect"};
    EXPECT_EQ(p.t.logLines(), log);
  }
}

TEST(RestaurantAnswer, RecordWriterBoundFirstKeepsThePreviousVerdict) {
  TestHost t;
  ButtonPlayerPrefMaker* record = nullptr;
  t.scene([&](Host& h) {
    auto& handlers = h.createObject("Handlers");
    auto& verdict = handlers.addComponent<TamwickButtonAnswerController>();
    record = &handlers.addComponent<ButtonPlayerPrefMaker>();
    auto& panel = h.createObject("1");
    auto& early = panel.createChild("Early").addComponent<Button>();
    bindClick(early, *record, "ButtonToAdd");
    bindClick(early, verdict, "correctButton");
    auto& wrong = panel.createChild("W").addComponent<Button>();
    bindClick(wrong, verdict, "incorrectButton");
    bindClick(wrong, *record, "ButtonToAdd");
  });
  t.frame();

  // No press before: the verdict piece is empty.
  ASSERT_TRUE(t.click("1/Early"));
  // The writer runs before the button is painted, finds a colour that is neither verdict, and
  // CorrectOrIncorrect is still empty.
  EXPECT_EQ(t.host.prefs().getString("1"), "Early, ");
  ASSERT_TRUE(t.click("1/W"));
  EXPECT_EQ(t.host.prefs().getString("1"), "W, Incorrect");
  // The default disabled colour is neither verdict, so the previous one is kept ...
  t.get<Button>("1/Early").colors = ColorBlock{};
  // Resetting the colours removed the green left by the first press, which the writer would have
  // read as Correct.
  ASSERT_TRUE(t.click("1/Early"));
  EXPECT_EQ(t.host.prefs().getString("1"), "Early, Incorrect");
  EXPECT_EQ(record->CorrectOrIncorrect, "Incorrect");
  // ... and the colour it then receives is green.
  EXPECT_EQ(t.get<Button>("1/Early").colors.disabledColor, kRight);
}

TEST(RestaurantAnswer, VerdictBytesComeFromTheSceneColours) {
  RestaurantPanel p;
  // The writer's green no longer matches the handler's, so a Correct can come only from comparing
  // with this field.
  p.record->green = {1, 2, 3, 4};
  p.t.get<Button>("Canvas/7/B").colors.disabledColor = Color32{1, 2, 3, 4}.toColor();
  // Called directly, because a click would run the verdict handler first and repaint the button.
  p.record->ButtonToAdd(&p.t.get<Button>("Canvas/7/B"));
  EXPECT_EQ(p.t.host.prefs().getString("7"), "B, Correct");
}

TEST(InterviewAnswer, RightAnswersCountOutOfThreeAndWrongOnesReportTheLastCount) {
  TestHost t;
  CYOAButtonAnswerController* ctl = nullptr;
  CYOAButtonAnswerController* fresh = nullptr;
  t.scene([&](Host& h) {
    ctl = &h.createObject("Interview").addComponent<CYOAButtonAnswerController>();
    fresh = &h.createObject("Other").addComponent<CYOAButtonAnswerController>();
    auto& panel = h.createObject("Q");
    auto& right = panel.createChild("Right").addComponent<Button>();
    auto& wrong = panel.createChild("Wrong").addComponent<Button>();
    auto& freshWrong = panel.createChild("FreshWrong").addComponent<Button>();
    right.colors = distinctColors();
    wrong.colors = distinctColors();
    bindClick(right, *ctl, "correctButton");
    bindClick(wrong, *ctl, "incorrectButton");
    bindClick(freshWrong, *fresh, "incorrectButton");
  });
  t.frame();
  auto& store = t.host.prefs();

  // This instance has had no right answer, so it reports 0 out of 3.
  ASSERT_TRUE(t.click("Q/FreshWrong"));
  EXPECT_EQ(t.logLines().back(), "0/3");

  // The right press counts on from the store: 1 + 1 = 2, which goes to both the store and the
  // instance.
  store.setInt("InterviewScore", 1);
  ASSERT_TRUE(t.click("Q/Right"));
  EXPECT_EQ(t.logLines().back(), "Current Score: 2/3");
  EXPECT_EQ(store.getInt("InterviewScore"), 2);
  ColorBlock expected = distinctColors();
  expected.disabledColor = kRight;
  EXPECT_EQ(t.get<Button>("Q/Right").colors, expected);

  // The wrong answer reports this instance's count, not the store's, and never moves it.
  store.setInt("InterviewScore", 7);
  ASSERT_TRUE(t.click("Q/Wrong"));
  EXPECT_EQ(t.logLines().back(), "2/3");
  EXPECT_EQ(store.getInt("InterviewScore"), 7);
  expected.disabledColor = kWrong;
  EXPECT_EQ(t.get<Button>("Q/Wrong").colors, expected);
  // The count belongs to the instance: presses on ctl leave this one at 0.
  EXPECT_EQ(fresh->CYOAscore, 0);
}

TEST(SingleChoiceFailures, NoButtonOrNoPanelChangesNothing) {
  TestHost t;
  TamwickButtonAnswerController* tamwick = nullptr;
  CYOAButtonAnswerController* cyoa = nullptr;
  ButtonPlayerPrefMaker* record = nullptr;
  Button* orphan = nullptr;
  t.scene([&](Host& h) {
    auto& o = h.createObject("Handlers");
    tamwick = &o.addComponent<TamwickButtonAnswerController>();
    cyoa = &o.addComponent<CYOAButtonAnswerController>();
    record = &o.addComponent<ButtonPlayerPrefMaker>();
    orphan = &h.createObject("Orphan").addComponent<Button>();
    // Coloured as a right answer, so that the missing parent is the sole reason for not recording
    // it.
    orphan->colors.disabledColor = kRight;
  });
  t.frame();
  auto& store = t.host.prefs();
  store.setInt("TamwickScore", 3);
  store.setInt("InterviewScore", 1);
  const auto before = store.entries();

  tamwick->correctButton(nullptr);
  tamwick->incorrectButton(nullptr);
  cyoa->correctButton(nullptr);
  cyoa->incorrectButton(nullptr);
  record->ButtonToAdd(nullptr);
  record->ButtonToAdd(orphan);

  EXPECT_EQ(store.entries(), before);
  EXPECT_TRUE(t.logLines().empty());
  // Still 0 although the store holds 3, so the handler returned without taking the score over.
  EXPECT_EQ(tamwick->TamwickScore, 0);
  EXPECT_EQ(cyoa->CYOAscore, 0);
  EXPECT_EQ(record->answer, "");
  EXPECT_EQ(record->CorrectOrIncorrect, "");
}

}  // namespace
}  // namespace trainer
