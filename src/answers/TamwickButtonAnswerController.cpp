#include "answers/TamwickButtonAnswerController.h"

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

void TamwickButtonAnswerController::correctButton(Button* buttonToChange) {
  if (!buttonToChange) return;
  paintVerdict(*buttonToChange, Color32{0, 255, 0, 255});
  const std::int32_t s = prefs().getInt(keys::TamwickScore);
  TamwickScore = s + 5;
  prefs().setInt(keys::TamwickScore, s + 5);
  TamwickScore = prefs().getInt(keys::TamwickScore);
  log(fmt::format("Current Score: {}", TamwickScore));
}

void TamwickButtonAnswerController::incorrectButton(Button* buttonToChange) {
  if (!buttonToChange) return;
  paintVerdict(*buttonToChange, Color32{255, 0, 0, 255});
  TamwickScore = prefs().getInt(keys::TamwickScore);
  log(fmt::format("Current Score: {}", TamwickScore));
}

TRAINER_REGISTER(TamwickButtonAnswerController) {
  t.field("TamwickScore", &TamwickButtonAnswerController::TamwickScore);
  t.method("correctButton", &TamwickButtonAnswerController::correctButton);
  t.method("incorrectButton", &TamwickButtonAnswerController::incorrectButton);
}

}  // namespace trainer
