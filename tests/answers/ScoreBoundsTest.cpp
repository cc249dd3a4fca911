/*
 * Presses score-changing answer handlers with the stored score at or near a 32-bit limit and
 * checks that it ends on the limit. A table row names the script, the method, the preference key
 * and the control; the loop builds a fresh scene for it, binds the control to the method, stores
 * the start value and clicks. The value is stored right before the click that counts, so an
 * earlier press cannot shift it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "answers/AnswerTestSupport.h"
#include "answers/BonusPointButtons.h"
#include "answers/BonusPointGiver.h"
#include "answers/CYOAButtonAnswerController.h"
#include "answers/TamwickButtonAnswerController.h"
#include "answers/ToggleMenuScript.h"
#include "platform/Button.h"
#include "platform/Toggle.h"

namespace trainer {
namespace {

using testing::bindClick;
using testing::bindSwitch;
using testing::TestHost;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

// ToggleOnThenOff tests the downward step: the click that counts is the second one.
enum class Control { Button, ToggleOn, ToggleOnThenOff };

// Every handler that moves a stored score, pressed at the end of the 32-bit range: the score
// stays at the bound instead of wrapping (which the sanitizer build reports as an overflow).
TEST(ScoreBounds, EveryStepStopsAtTheThirtyTwoBitBounds) {
  struct Case {
    const char* handler;
    const char* method;
    const char* key;
    Control control;
    std::int32_t start;
    std::int32_t expected;
  };
  // Steps are 5, 1 or 2 points. From kMax - 5 a step of 5 lands exactly on kMax, from kMax - 4 it
  // would pass it by one; from kMin + 1 the 2 points taken back would pass kMin by one.
  const Case cases[] = {
      {"TamwickButtonAnswerController", "correctButton", "TamwickScore", Control::Button, kMax - 4, kMax},
      {"TamwickButtonAnswerController", "correctButton", "TamwickScore", Control::Button, kMax - 5, kMax},
      {"BonusPointButtons", "correctButton", "TamwickScore", Control::Button, kMax - 1, kMax},
      {"BonusPointGiver", "correctButton", "TamwickScore", Control::Button, kMax, kMax},
      {"CYOAButtonAnswerController", "correctButton", "InterviewScore", Control::Button, kMax, kMax},
      {"ToggleMenuScript", "CorrectAnswer", "TamwickScore", Control::ToggleOn, kMax - 1, kMax},
      {"ToggleMenuScript", "CorrectAnswer", "TamwickScore", Control::ToggleOnThenOff, kMin + 1, kMin},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.handler) + " from " + std::to_string(c.start));
    TestHost t;
    // A std::string, so that == below compares text; on the const char* it would compare pointers.
    const std::string handler = c.handler;
    t.scene([&](Host& h) {
      auto& handlers = h.createObject("Handlers");
      Component* script = nullptr;
      if (handler == "TamwickButtonAnswerController")
        script = &handlers.addComponent<TamwickButtonAnswerController>();
      else if (handler == "BonusPointButtons")
        script = &handlers.addComponent<BonusPointButtons>();
      else if (handler == "BonusPointGiver")
        script = &handlers.addComponent<BonusPointGiver>();
      else if (handler == "CYOAButtonAnswerController")
        script = &handlers.addComponent<CYOAButtonAnswerController>();
      else
        script = &handlers.addComponent<ToggleMenuScript>();
      // The control needs a parent: the toggle handlers ignore a toggle that belongs to no menu.
      auto& answer = h.createObject("Panel").createChild("Answer");
      if (c.control == Control::Button)
        bindClick(answer.addComponent<Button>(), *script, c.method);
      else
        bindSwitch(answer.addComponent<Toggle>(), *script, c.method);
    });
    t.frame();
    if (c.control == Control::ToggleOnThenOff) {
      ASSERT_TRUE(t.click("Panel/Answer"));  // on, first
    }
    t.host.prefs().setInt(c.key, c.start);
    ASSERT_TRUE(t.click("Panel/Answer"));
    EXPECT_EQ(t.host.prefs().getInt(c.key), c.expected);
  }
}

}  // namespace
}  // namespace trainer
