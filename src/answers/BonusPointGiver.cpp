/*
 * Adds one point to the stored score at each press, keeps a copy in its field and plays the sound
 * if one is set.
 */
#include "answers/BonusPointGiver.h"

#include "platform/PrefStore.h"
#include "platform/SaturatingAdd.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void BonusPointGiver::correctButton(Button* /*buttonToChange*/) {
  const std::int32_t s = prefs().getInt(keys::TamwickScore);
  // The base is the stored score, not the field, so points that other handlers add under the same
  // key count: a stored 99 gives 100 here.
  TamwickScore = saturatingAdd(s, 1);
  prefs().setInt(keys::TamwickScore, TamwickScore);
  log("Confetti!");
  if (confettiSound) confettiSound->play();
  // Exactly 100: later presses that pass it stay quiet.
  if (TamwickScore == 100) log("Confetti Pop");
}

TRAINER_REGISTER(BonusPointGiver) {
  t.field("TamwickScore", &BonusPointGiver::TamwickScore);
  t.field("confettiSound", &BonusPointGiver::confettiSound);
  t.method("correctButton", &BonusPointGiver::correctButton);
}

}  // namespace trainer
