/*
 * Tests how a question panel marks its answers once a press has closed it, by comparing the
 * disabled colours of its controls with the reveal, verdict and untouched grey colours. Each test
 * builds a scene, runs one frame, presses a control by its path and reads the colours back. With
 * locking off, a press handler bound here closes the panel group and the feedback script then
 * marks the right answers; with locking on, the script itself must stop further presses. No
 * verdict handler is wired in, so verdict colours are seeded or come from the feedback script.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answers/AnswerFeedback.h"
#include "answers/AnswerTestSupport.h"
#include "answers/Verdict.h"
#include "answers/VerdictLine.h"
#include "platform/Button.h"
#include "platform/PanelGroup.h"
#include "platform/TextLabel.h"
#include "platform/Toggle.h"

namespace trainer {
namespace {

using testing::TestHost;

// The neutral disabled colour each built button starts with, so a button that still has it was not
// touched by the feedback.
const Color kGrey{0.78f, 0.78f, 0.78f, 0.5f};

// A question panel of buttons (a name starting with "Right" marks a right answer), its feedback
// wired to the right ones; the panel group closes on every press, as a scenario controller does.
void buildQuestion(Host& h, const std::vector<std::string>& buttons, bool lockOnAnswer) {
  SceneObject& panel = h.createObject("Panel");
  auto& group = panel.addComponent<PanelGroup>();
  std::vector<Value> right;
  for (const std::string& name : buttons) {
    auto& button = panel.createChild(name).addComponent<Button>();
    button.colors.disabledColor = kGrey;
    // Closing the group here plays the scenario controller's part; with lockOnAnswer set nothing
    // is bound, so the locking must come from the script.
    if (!lockOnAnswer) button.onClick().bind([&group] { group.interactable = false; });
    // rfind with position 0 matches only at the start: "Right Hidden" gives 0 and joins the list,
    // "Also wrong" gives npos and does not.
    if (name.rfind("Right", 0) == 0) right.push_back(detail::toValue(static_cast<Component*>(&button)));
  }
  testing::addScript(panel, "AnswerFeedback",
                     {{"rightAnswers", Value{right}}, {"lockOnAnswer", detail::toValue(lockOnAnswer)}});
}

Color disabled(TestHost& t, const std::string& path) { return t.get<Button>(path).colors.disabledColor; }

TEST(AnswerFeedback, AWrongAnswerShowsTheRightOnesThatStillShow) {
  TestHost t;
  t.scene([](Host& h) {
    buildQuestion(h, {"Right A", "Wrong", "Right B", "Right Hidden", "Other Wrong"}, false);
  });
  // Switched off before the first frame, so the button is on the rightAnswers list but not on show
  // when the panel closes.
  t.obj("Panel/Right Hidden").setActive(false);
  t.frame();
  ASSERT_TRUE(t.click("Panel/Wrong"));
  const Color reveal = t.get<AnswerFeedback>("Panel").revealColor;
  EXPECT_EQ(disabled(t, "Panel/Right A"), reveal);
  EXPECT_EQ(disabled(t, "Panel/Right B"), reveal);
  EXPECT_EQ(disabled(t, "Panel/Right Hidden"), kGrey) << "a switched-off answer stays off";
  EXPECT_EQ(disabled(t, "Panel/Wrong"), kGrey) << "the verdict handler's colour is left alone";
  EXPECT_EQ(disabled(t, "Panel/Other Wrong"), kGrey);
}

TEST(AnswerFeedback, ARightAnswerKeepsItsVerdictColourAndAnOptionOffShowsNothing) {
  TestHost t;
  t.scene([](Host& h) { buildQuestion(h, {"Right A", "Right B", "Wrong"}, false); });
  t.frame();
  // Painted by hand before the press, as a verdict handler would have done; the reveal must then
  // skip Right A and mark Right B.
  verdict::paint(t.get<Button>("Panel/Right A"), verdict::kRight);
  ASSERT_TRUE(t.click("Panel/Right A"));
  EXPECT_EQ(disabled(t, "Panel/Right A"), verdict::kRight.toColor());
  EXPECT_EQ(disabled(t, "Panel/Right B"), t.get<AnswerFeedback>("Panel").revealColor);

  TestHost off;
  off.scene([](Host& h) { buildQuestion(h, {"Right", "Wrong"}, false); });
  off.get<AnswerFeedback>("Panel").showRightAnswer = false;
  off.frame();
  ASSERT_TRUE(off.click("Panel/Wrong"));
  EXPECT_EQ(disabled(off, "Panel/Right"), kGrey);
}

// On a multi-select panel the press is the submit: right items left unticked are marked, ticked
// ones keep their green and wrong ones their red.
TEST(AnswerFeedback, SubmitMarksTheMissedRightItems) {
  TestHost t;
  t.scene([](Host& h) {
    SceneObject& panel = h.createObject("Panel");
    auto& group = panel.addComponent<PanelGroup>();
    std::vector<Value> right;
    // Seeds each toggle with the state a user and the verdict handlers would have left. Inside
    // this lambda t is the toggle and hides the test host.
    auto toggle = [&](const char* name, bool on, Color32 disabledColour, bool isRight) {
      auto& t = panel.createChild(name).addComponent<Toggle>();
      t.isOn = on;
      t.colors.disabledColor = disabledColour.toColor();
      if (isRight) right.push_back(detail::toValue(static_cast<Component*>(&t)));
    };
    toggle("Ticked right", true, verdict::kRight, true);
    toggle("Missed right", false, {200, 200, 200, 255}, true);
    toggle("Ticked wrong", true, verdict::kWrong, false);
    panel.createChild("Submit").addComponent<Button>().onClick().bind(
        [&group] { group.interactable = false; });
    testing::addScript(panel, "AnswerFeedback", {{"rightAnswers", Value{right}}});
  });
  t.frame();
  ASSERT_TRUE(t.click("Panel/Submit"));
  EXPECT_EQ(t.get<Toggle>("Panel/Ticked right").colors.disabledColor, verdict::kRight.toColor());
  EXPECT_EQ(t.get<Toggle>("Panel/Missed right").colors.disabledColor,
            t.get<AnswerFeedback>("Panel").revealColor);
  EXPECT_EQ(t.get<Toggle>("Panel/Ticked wrong").colors.disabledColor, verdict::kWrong.toColor());
}

// A question no controller closes: the first press locks every button of the panel, shows its
// verdict and says its line; nothing can be pressed a second time.
TEST(AnswerFeedback, LockOnAnswerTakesOnePressAndSaysTheVerdict) {
  struct Case {
    const char* press;
    Color32 verdict;
    const char* line;
  };
  const Case cases[] = {{"Panel/Right", verdict::kRight, "Right!"},
                        {"Panel/Wrong", verdict::kWrong, "Not quite."}};
  // Each case needs its own host, since the first press locks the panel.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.press);
    TestHost t;
    int presses = 0;
    t.scene([&](Host& h) {
      buildQuestion(h, {"Right", "Wrong", "Also wrong"}, true);
      // The counter is bound on all three buttons, so a press let through after the lock would
      // raise it above 1.
      for (const char* name : {"Panel/Right", "Panel/Wrong", "Panel/Also wrong"})
        h.find(name)->getComponent<Button>()->onClick().bind([&presses] { ++presses; });
      // Built after the question because its feedback field looks up the script on the existing
      // panel.
      SceneObject& line = h.createObject("Verdict");
      line.addComponent<TextLabel>();
      testing::addScript(
          line, "VerdictLine",
          {{"feedback",
            detail::toValue(static_cast<Component*>(h.find("Panel")->getComponent<AnswerFeedback>()))},
           {"rightText", detail::toValue(std::string("Right!"))},
           {"wrongText", detail::toValue(std::string("Not quite."))}});
    });
    t.frame();
    ASSERT_TRUE(t.click(c.press));
    EXPECT_EQ(disabled(t, c.press), c.verdict.toColor());
    EXPECT_EQ(t.get<TextLabel>("Verdict").text, c.line);
    for (const char* other : {"Panel/Right", "Panel/Wrong", "Panel/Also wrong"})
      EXPECT_FALSE(t.click(other)) << other;
    EXPECT_EQ(presses, 1);
    // Neither pressed nor right, so it keeps the grey in both cases.
    EXPECT_EQ(disabled(t, "Panel/Also wrong"), kGrey);
  }
}

}  // namespace
}  // namespace trainer
