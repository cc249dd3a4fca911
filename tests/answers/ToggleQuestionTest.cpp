/*
 * Tests multiple-choice questions: toggles whose handlers edit a stored answer text, and a submit
 * button that counts the right ones. Switching a toggle on appends an entry such as "A [C], " to
 * the text under the menu's name and paints the toggle; switching it off removes the entry again.
 * A right toggle also moves the score by 2 each way. The submit counts toggles by their painted
 * green, not by the stored text, and appends the count to that text. The fixture wires menu,
 * handlers and counter, and the tests flip toggles by name.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answers/AnswerTestSupport.h"
#include "answers/ToggleCounter.h"
#include "answers/ToggleMenuScript.h"
#include "platform/Button.h"
#include "platform/TextLabel.h"
#include "platform/Toggle.h"

namespace trainer {
namespace {

using testing::bindSwitch;
using testing::TestHost;

Color bytes(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return Color32{r, g, b, 255}.toColor(); }

// Toggle menu "12": right toggles A, "Blue Cheese" and Cheese, wrong toggle C, a text child
// without a toggle, and the submit button with its counter.
struct ToggleMenu {
  TestHost t;
  ToggleMenuScript* menuScript = nullptr;
  ToggleCounter* counter = nullptr;

  explicit ToggleMenu(int totalCorrect = 3) {
    t.scene([&](Host& h) {
      menuScript = &h.createObject("Handlers").addComponent<ToggleMenuScript>();
      auto& menu = h.createObject("12");
      for (const char* name : {"A", "Blue Cheese", "Cheese"}) {
        auto& toggle = menu.createChild(name).addComponent<Toggle>();
        // Odd values, so that the whole-block comparisons later would show a handler that replaced
        // the block instead of editing it.
        toggle.colors.pressedColor = {0.1f, 0.2f, 0.3f, 1};
        toggle.colors.colorMultiplier = 1.5f;
        bindSwitch(toggle, *menuScript, "CorrectAnswer");
      }
      menu.createChild("Title").addComponent<TextLabel>().text = "Pick all that apply";
      bindSwitch(menu.createChild("C").addComponent<Toggle>(), *menuScript, "IncorrectAnswer");
      auto& submit = menu.createChild("Submit");
      auto& button = submit.addComponent<Button>();
      auto& label = submit.addComponent<TextLabel>();
      label.text = "Submit";
      // No click handler is bound here; the counter is handed the submit button and must attach
      // itself.
      counter = &submit.addComponent<ToggleCounter>();
      counter->toggleMenu = &menu;
      counter->submitButton = &button;
      counter->submitButtonText = &label;
      counter->TotalCorrect = totalCorrect;
    });
    t.frame();
  }
  PrefStore& store() { return t.host.prefs(); }
  std::string record() { return store().getString("12"); }
  bool flip(const std::string& name) { return t.click("12/" + name); }
};

TEST(ToggleQuestion, RightToggleOnAndOffAgainRestoresScoreAndRecord) {
  ToggleMenu m;
  m.store().setInt("TamwickScore", 10);
  m.store().setString("12", "C [I], ");
  const ColorBlock untouched = m.t.get<Toggle>("12/A").colors;

  ASSERT_TRUE(m.flip("A"));
  EXPECT_EQ(m.record(), "C [I], A [C], ");
  EXPECT_EQ(m.store().getInt("TamwickScore"), 12);
  // The log line is the menu name directly followed by its text, hence "12C [I], ..." without a
  // space.
  EXPECT_EQ(m.t.logLines(), (std::vector<std::string>{"12C [I], A [C], ", "Current Score: 12"}));
  ColorBlock on = untouched;
  on.normalColor = on.highlightedColor = bytes(115, 115, 115);
  on.disabledColor = bytes(0, 255, 0);
  EXPECT_EQ(m.t.get<Toggle>("12/A").colors, on);

  m.t.clearLog();
  ASSERT_TRUE(m.flip("A"));
  EXPECT_EQ(m.record(), "C [I], ");
  EXPECT_EQ(m.store().getInt("TamwickScore"), 10);
  EXPECT_EQ(m.t.logLines(), (std::vector<std::string>{"12C [I], ", "Current Score: 10"}));
  ColorBlock off = untouched;
  off.normalColor = off.disabledColor = bytes(200, 200, 200);
  off.highlightedColor = bytes(255, 255, 255);
  EXPECT_EQ(m.t.get<Toggle>("12/A").colors, off);
}

TEST(ToggleQuestion, WrongToggleEditsTheRecordButNotTheScore) {
  ToggleMenu m;
  m.store().setInt("TamwickScore", 10);
  m.store().setString("12", "");

  ASSERT_TRUE(m.flip("C"));
  EXPECT_EQ(m.record(), "C [I], ");
  EXPECT_EQ(m.t.logLines(), std::vector<std::string>{"12C [I], "});
  EXPECT_EQ(m.t.get<Toggle>("12/C").colors.disabledColor, bytes(255, 0, 0));
  EXPECT_EQ(m.t.get<Toggle>("12/C").colors.normalColor, bytes(115, 115, 115));
  ASSERT_TRUE(m.flip("C"));
  EXPECT_EQ(m.record(), "");
  EXPECT_EQ(m.store().getInt("TamwickScore"), 10);
  EXPECT_EQ(m.menuScript->TamwickScore, 0);  // never read by the wrong handler
}

TEST(ToggleQuestion, SwitchingOffRemovesWholeEntriesOnly) {
  struct Case {
    std::vector<const char*> flips;
    const char* record;
  };
  // An even number of flips leaves a toggle off. In the first row Cheese goes on and off beside
  // Blue Cheese, whose entry ends in the same text "Cheese [C], "; a plain substring removal would
  // cut it down to "Blue ".
  const std::vector<Case> cases{
      {{"Blue Cheese", "Cheese", "Cheese"}, "Blue Cheese [C], "},
      {{"Cheese", "Blue Cheese", "Cheese"}, "Blue Cheese [C], "},
      {{"Blue Cheese", "Cheese", "Blue Cheese"}, "Cheese [C], "},
      {{"Cheese", "C", "Blue Cheese", "Cheese", "Blue Cheese"}, "C [I], "},
  };
  for (const Case& c : cases) {
    ToggleMenu m;
    m.store().setString("12", "");
    std::string trace;
    for (const char* name : c.flips) {
      trace += std::string(name) + "; ";
      ASSERT_TRUE(m.flip(name));
    }
    EXPECT_EQ(m.record(), c.record) << trace;
  }
}

TEST(ToggleQuestion, RemovalTakesEveryWholeOccurrence) {
  struct Case {
    const char* record;
    const char* entry;
    const char* expected;
  };
  // An entry counts as whole at the start of the text, after another entry or after a count. In
  // "1/2Blue Cheese [C], " the match for Cheese follows "Blue ", so nothing goes; in
  // "1/212/3Pickle [I], " the match follows the digit 3, so it goes.
  for (const Case& c : {
           Case{"Cheese [C], Blue Cheese [C], Cheese [C], ", "Cheese [C], ", "Blue Cheese [C], "},
           Case{"Cheese [C], Cheese [C], ", "Cheese [C], ", ""},
           Case{"Cheese [I], Cheese [C], ", "Cheese [C], ", "Cheese [I], "},
           Case{"A [I], Blue Cheese [I], Cheese [I], ", "Cheese [I], ", "A [I], Blue Cheese [I], "},
           Case{"A [C], ", "Cheese [C], ", "A [C], "},
           Case{"", "Cheese [C], ", ""},
           // After a submit: an entry that follows a count is whole too.
           Case{"0/0Pickle [C], ", "Pickle [C], ", "0/0"},
           Case{"A [C], 1/212/3Pickle [I], B [C], ", "Pickle [I], ", "A [C], 1/212/3B [C], "},
           Case{"1/2Blue Cheese [C], ", "Cheese [C], ", "1/2Blue Cheese [C], "},
       }) {
    EXPECT_EQ(ToggleMenuScript::removeEntry(c.record, c.entry), c.expected) << c.record;
  }
}

TEST(ToggleQuestion, SubmitCountsRightTogglesOnAndAppendsTheCount) {
  ToggleMenu m(2);
  m.store().setString("12", "");
  ASSERT_TRUE(m.flip("A"));
  ASSERT_TRUE(m.flip("C"));
  // On and off again: Cheese loses both its entry and its green, so A is the one right toggle
  // left.
  ASSERT_TRUE(m.flip("Cheese"));
  ASSERT_TRUE(m.flip("Cheese"));
  EXPECT_EQ(m.counter->question, "12");

  m.t.clearLog();
  ASSERT_TRUE(m.t.click("12/Submit"));
  EXPECT_EQ(m.t.get<TextLabel>("12/Submit").text, "1/2");
  EXPECT_EQ(m.record(), "A [C], C [I], 1/2");
  EXPECT_EQ(m.t.logLines(), std::vector<std::string>{"A [C], C [I], 1/2"});
  // The last toggle child inspected, past the text child without one.
  EXPECT_EQ(m.counter->toggle.get(), &m.t.get<Toggle>("12/C"));

  // The count is never reset: a second submit counts on top of the first.
  ASSERT_TRUE(m.t.click("12/Submit"));
  // The same green A is counted again, 1 + 1 = 2, and "2/2" is appended to "1/2", giving "1/22/2".
  EXPECT_EQ(m.t.get<TextLabel>("12/Submit").text, "2/2");
  EXPECT_EQ(m.record(), "A [C], C [I], 1/22/2");
}

TEST(ToggleQuestion, SubmitWithoutRightTogglesOrTotal) {
  {
    ToggleMenu m(2);
    ASSERT_TRUE(m.flip("C"));
    ASSERT_TRUE(m.t.click("12/Submit"));
    // With no right toggle on, the label keeps its old text although 0/2 is still added to the
    // record.
    EXPECT_EQ(m.t.get<TextLabel>("12/Submit").text, "Submit");
    EXPECT_EQ(m.record(), "C [I], 0/2");
  }
  {
    ToggleMenu m(0);  // TotalCorrect left as the scene did not set it
    ASSERT_TRUE(m.flip("A"));
    ASSERT_TRUE(m.t.click("12/Submit"));
    // The total is just printed after the slash, so 0 gives 1/0 and no division.
    EXPECT_EQ(m.t.get<TextLabel>("12/Submit").text, "1/0");
    EXPECT_EQ(m.record(), "A [C], 1/0");
  }
}

TEST(ToggleQuestion, CounterReadsTheGreenItWasGiven) {
  ToggleMenu m(1);
  // The menu now paints a green that the counter has not been told of; both hold their own copy of
  // the colour.
  m.menuScript->toggleGreen = {0, 200, 0, 255};
  ASSERT_TRUE(m.flip("A"));
  ASSERT_TRUE(m.t.click("12/Submit"));
  EXPECT_EQ(m.record(), "A [C], 0/1");  // counter still looks for (0, 255, 0)
  m.counter->toggleGreen = {0, 200, 0, 255};
  ASSERT_TRUE(m.t.click("12/Submit"));
  // The first submit found none and wrote 0/1, the second found A and wrote 1/1; joined they read
  // 0/11/1.
  EXPECT_EQ(m.record(), "A [C], 0/11/1");
}

TEST(ToggleQuestion, NoToggleOrNoMenuChangesNothing) {
  TestHost t;
  ToggleMenuScript* script = nullptr;
  Toggle* orphan = nullptr;
  t.scene([&](Host& h) {
    script = &h.createObject("Handlers").addComponent<ToggleMenuScript>();
    orphan = &h.createObject("Orphan").addComponent<Toggle>();
  });
  t.frame();
  t.host.prefs().setInt("TamwickScore", 4);
  const auto before = t.host.prefs().entries();
  const ColorBlock colors = orphan->colors;
  // Set directly rather than by a click; with a menu around it, a toggle that is on would gain an
  // entry and new colours.
  orphan->isOn = true;

  script->CorrectAnswer(nullptr);
  script->IncorrectAnswer(nullptr);
  script->CorrectAnswer(orphan);
  script->IncorrectAnswer(orphan);

  EXPECT_EQ(t.host.prefs().entries(), before);
  EXPECT_EQ(orphan->colors, colors);
  EXPECT_TRUE(t.logLines().empty());
  EXPECT_EQ(script->question, "");
}

}  // namespace
}  // namespace trainer
