/*
 * Asks the host at start to keep thisObject across scenes; an empty reference is skipped.
 */
#include "records/ScoreDictionaries.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void ScoreDictionaries::start() {
  if (thisObject) host().keepAcrossScenes(*thisObject);
}

TRAINER_REGISTER(ScoreDictionaries) { t.field("thisObject", &ScoreDictionaries::thisObject); }

}  // namespace trainer
