/*
 * Checks the type registry against a table of what scenes rely on: for each answer script, the
 * exact set of field names and of handler signatures. Each registered method is turned into text
 * of the form name(type) and collected in a set, so registration order does not matter. Renaming,
 * adding or dropping a field or handler makes a row fail until the table is changed too.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "content/BundledTypes.h"
#include "content/Content.h"
#include "platform/TypeRegistry.h"

namespace trainer {
namespace {

// What a scene file may wire and bind on each answer script: every field by name, every
// handler by name with the type of control it is bound with ("" for none).
TEST(AnswerRegistration, ScenesCanWireEveryFieldAndBindEveryHandler) {
  struct Expected {
    const char* type;
    std::set<std::string> fields;
    std::set<std::string> methods;
  };
  const Expected table[] = {
      {"TamwickButtonAnswerController",
       {"TamwickScore"},
       {"correctButton(Button)", "incorrectButton(Button)"}},
      {"CYOAButtonAnswerController", {"CYOAscore"}, {"correctButton(Button)", "incorrectButton(Button)"}},
      {"ButtonPlayerPrefMaker",
       {"answer", "question", "red", "green", "CorrectOrIncorrect"},
       {"ButtonToAdd(Button)"}},
      {"ToggleMenuScript",
       {"toggleONColor", "toggleGreen", "toggleRed", "toggleNormalColor", "toggleHighlightColor",
        "TamwickScore", "answer", "question", "allToggleAnswers"},
       {"CorrectAnswer(Toggle)", "IncorrectAnswer(Toggle)"}},
      {"ToggleCounter",
       {"toggle", "toggleMenu", "submitButton", "submitButtonText", "NumberOfCorrect", "TotalCorrect",
        "toggleGreen", "question", "allToggleAnswers"},
       {"TaskOnClick()"}},
      {"BonusPointButtons",
       {"score", "TransitionSphere"},
       {"correctButton(Button)", "incorrectButton(Button)"}},
      {"BonusPointGiver", {"TamwickScore", "confettiSound"}, {"correctButton(Button)"}},
      {"score100Checker", {"confetti", "confettiSound", "TamwickScore"}, {}},
      {"StartTextFadeOut", {"panel", "planelHitBox"}, {}},
  };
  for (const Expected& e : table) {
    SCOPED_TRACE(e.type);
    const TypeInfo* info = content::bundledTypes().find(e.type);
    // Must stop the test here, since the lines below read through info.
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->isScript);
    std::set<std::string> fields, methods;
    for (const auto& f : info->fields) fields.insert(f.name);
    // A handler with a Button argument becomes "correctButton(Button)"; one whose argument kind is
    // None becomes "TaskOnClick()".
    for (const auto& m : info->methods)
      methods.insert(m.name + "(" + (m.arg.kind == ValueKind::None ? "" : content::describe(m.arg)) + ")");
    // Equality works both ways: a field registered but not listed fails like a listed one that is
    // missing.
    EXPECT_EQ(fields, e.fields);
    EXPECT_EQ(methods, e.methods);
  }
}

}  // namespace
}  // namespace trainer
