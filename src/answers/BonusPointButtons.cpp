/*
 * Two press handlers record the bonus verdict and share one delayed step. The running score lives
 * in the preference store, and the score field is just a copy of the last sum made here.
 */
#include "answers/BonusPointButtons.h"

#include "platform/PrefStore.h"
#include "platform/SaturatingAdd.h"
#include "platform/SceneObject.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

// The reference is tested when the delay ends, not at the press, so an unset or vanished object is
// skipped then.
void BonusPointButtons::showTransitionLater() {
  after(3.0f, [this] {
    if (TransitionSphere) TransitionSphere->setActive(true);
  });
}

// The pressed button is not used: the verdict lies in which handler the scene bound.
void BonusPointButtons::correctButton(Button* /*buttonToChange*/) {
  showTransitionLater();
  const std::int32_t s = prefs().getInt(keys::TamwickScore);
  // Starts from the stored value, so 20 becomes 25 whatever the field held; near the top of the
  // range the sum stops at the limit instead of wrapping.
  score = saturatingAdd(s, 5);
  prefs().setInt(keys::TamwickScore, score);
  prefs().setString(keys::BonusQuestion, keys::BonusCorrect);
}

void BonusPointButtons::incorrectButton(Button* /*buttonToChange*/) {
  prefs().setString(keys::BonusQuestion, keys::BonusIncorrect);
  showTransitionLater();
}

TRAINER_REGISTER(BonusPointButtons) {
  t.field("score", &BonusPointButtons::score);
  t.field("TransitionSphere", &BonusPointButtons::TransitionSphere);
  t.method("correctButton", &BonusPointButtons::correctButton);
  t.method("incorrectButton", &BonusPointButtons::incorrectButton);
}

}  // namespace trainer
