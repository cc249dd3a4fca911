/*
 * Schedules the destruction once, at start, with the whole seconds of timeTillPurge as the delay;
 * with no sphere set it schedules nothing.
 */
#include "flow/SpherePurger.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void SpherePurger::start() {
  if (sphereToSelfDestruct) host().destroy(*sphereToSelfDestruct, static_cast<double>(timeTillPurge));
}

TRAINER_REGISTER(SpherePurger) {
  t.field("sphereToSelfDestruct", &SpherePurger::sphereToSelfDestruct);
  t.field("timeTillPurge", &SpherePurger::timeTillPurge);
}

}  // namespace trainer
