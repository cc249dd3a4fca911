#include "answers/score100Checker.h"

#include "platform/PrefStore.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

// Checked once per scene start; later score changes are not watched.
void score100Checker::start() {
  TamwickScore = prefs().getInt(keys::TamwickScore);
  if (TamwickScore < 100) return;
  after(2.0f, [this] {
    if (confetti) confetti->play();
    if (confettiSound) confettiSound->play();
  });
}

TRAINER_REGISTER(score100Checker) {
  t.field("confetti", &score100Checker::confetti);
  t.field("confettiSound", &score100Checker::confettiSound);
  t.field("TamwickScore", &score100Checker::TamwickScore);
}

}  // namespace trainer
