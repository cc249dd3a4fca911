/*
 * Deletes all stored keys, then requests the refresh rate; no fields are registered.
 */
#include "records/Pref_Annihilator.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void Pref_Annihilator::start() {
  prefs().deleteAll();
  host().headset().requestRefreshRate(72.0f);
}

TRAINER_REGISTER(Pref_Annihilator) {}

}  // namespace trainer
