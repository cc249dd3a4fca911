/*
 * Clears the headset's positional tracking flag once, when the script starts; nothing here sets it
 * again.
 */
#include "flow/HeadTrackingDisabler.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void HeadTrackingDisabler::start() { host().headset().positionalTracking = false; }

TRAINER_REGISTER(HeadTrackingDisabler) {}

}  // namespace trainer
