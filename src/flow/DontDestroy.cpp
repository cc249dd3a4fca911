/*
 * On awake, asks the host to keep dontDestroyThis across scenes; an unset reference is skipped.
 */
#include "flow/DontDestroy.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void DontDestroy::awake() {
  if (dontDestroyThis) host().keepAcrossScenes(*dontDestroyThis);
}

TRAINER_REGISTER(DontDestroy) { t.field("dontDestroyThis", &DontDestroy::dontDestroyThis); }

}  // namespace trainer
