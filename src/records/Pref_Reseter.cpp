/*
 * Deletes the key held in keyToReset at start; the field is registered by name.
 */
#include "records/Pref_Reseter.h"

#include "platform/PrefStore.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void Pref_Reseter::start() { prefs().deleteKey(keyToReset); }

TRAINER_REGISTER(Pref_Reseter) { t.field("keyToReset", &Pref_Reseter::keyToReset); }

}  // namespace trainer
