#include "answers/CYOAButtonAnswerController.h"

#include <fmt/format.h>

#include "platform/PrefStore.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

namespace {
// Only the disabled colour carries the verdict: it shows once the panel stops taking input.
void paintVerdict(Button& button, Color32 verdict) {
  ColorBlock colors = button.colors;
  colors.disabledColor = verdict.toColor();
  button.colors = colors;
}
}  // namespace

void CYOAButtonAnswerController::correctButton(Button* buttonToChange) {
  if (!buttonToChange) return;
  paintVerdict(*buttonToChange, Color32{0, 255, 0, 255});
  const std::int32_t s = prefs().getInt(keys::InterviewScore);
  CYOAscore = s + 1;
  prefs().setInt(keys::InterviewScore, s + 1);
  log(fmt::format("Current Score: {}/3", CYOAscore));
}

// Reports the score as this instance last saw it; the store is not read.
void CYOAButtonAnswerController::incorrectButton(Button* buttonToChange) {
  if (!buttonToChange) return;
  paintVerdict(*buttonToChange, Color32{255, 0, 0, 255});
  log(fmt::format("{}/3", CYOAscore));
}

TRAINER_REGISTER(CYOAButtonAnswerController) {
  t.field("CYOAscore", &CYOAButtonAnswerController::CYOAscore);
  t.method("correctButton", &CYOAButtonAnswerController::correctButton);
  t.method("incorrectButton", &CYOAButtonAnswerController::incorrectButton);
}

}  // namespace trainer
