/*
 * Paints the pressed button and works on the restaurant score in the preference store, which other
 * handlers also change. Both handlers finish by copying the stored value into TamwickScore and
 * logging it. A null button leaves colour, score and log untouched.
 */
#include "answers/TamwickButtonAnswerController.h"

#include <fmt/format.h>

#include "answers/Verdict.h"
#include "platform/PrefStore.h"
#include "platform/SaturatingAdd.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void TamwickButtonAnswerController::correctButton(Button* buttonToChange) {
  if (!buttonToChange) return;
  verdict::paint(*buttonToChange, verdict::kRight);
  const std::int32_t s = prefs().getInt(keys::TamwickScore);
  // Adds to the stored score, not to the field, so a stored 10 becomes 15 even if this instance
  // last saw 5.
  TamwickScore = saturatingAdd(s, 5);
  prefs().setInt(keys::TamwickScore, TamwickScore);
  TamwickScore = prefs().getInt(keys::TamwickScore);
  log(fmt::format("Current Score: {}", TamwickScore));
}

void TamwickButtonAnswerController::incorrectButton(Button* buttonToChange) {
  if (!buttonToChange) return;
  verdict::paint(*buttonToChange, verdict::kWrong);
  // A wrong press costs nothing; the read only brings the copy up to date with points added
  // elsewhere.
  TamwickScore = prefs().getInt(keys::TamwickScore);
  log(fmt::format("Current Score: {}", TamwickScore));
}

TRAINER_REGISTER(TamwickButtonAnswerController) {
  t.field("TamwickScore", &TamwickButtonAnswerController::TamwickScore);
  t.method("correctButton", &TamwickButtonAnswerController::correctButton);
  t.method("incorrectButton", &TamwickButtonAnswerController::incorrectButton);
}

}  // namespace trainer
