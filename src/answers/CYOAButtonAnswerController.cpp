/*
 * Paints the pressed button and keeps the interview score in the preference store, with CYOAscore
 * as this instance's copy. Only a right press refreshes that copy, and a later wrong press reports
 * it.
 */
#include "answers/CYOAButtonAnswerController.h"

#include <fmt/format.h>

#include "answers/Verdict.h"
#include "platform/PrefStore.h"
#include "platform/SaturatingAdd.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void CYOAButtonAnswerController::correctButton(Button* buttonToChange) {
  if (!buttonToChange) return;
  verdict::paint(*buttonToChange, verdict::kRight);
  const std::int32_t s = prefs().getInt(keys::InterviewScore);
  // A stored 2 becomes 3 and logs "3/3". The 3 after the slash is fixed text, not a cap: the sum
  // is limited only by the integer range.
  CYOAscore = saturatingAdd(s, 1);
  prefs().setInt(keys::InterviewScore, CYOAscore);
  log(fmt::format("Current Score: {}/3", CYOAscore));
}

// Reports the score as this instance last saw it; the store is not read.
void CYOAButtonAnswerController::incorrectButton(Button* buttonToChange) {
  if (!buttonToChange) return;
  verdict::paint(*buttonToChange, verdict::kWrong);
  log(fmt::format("{}/3", CYOAscore));
}

TRAINER_REGISTER(CYOAButtonAnswerController) {
  t.field("CYOAscore", &CYOAButtonAnswerController::CYOAscore);
  t.method("correctButton", &CYOAButtonAnswerController::correctButton);
  t.method("incorrectButton", &CYOAButtonAnswerController::incorrectButton);
}

}  // namespace trainer
