#include "flow/SphereFadeFaster.h"

#include "platform/TypeRegistry.h"

namespace trainer {

// Every shown frame schedules its own hide, so a sphere shown again within 2 s of a pending
// hide is caught by it.
void SphereFadeFaster::update() {
  // The timer ends at once for a hidden sphere; not starting it then saves a routine a frame.
  if (whiteSphere && whiteSphere->activeInHierarchy()) startRoutine(sphereTimer());
}

Routine SphereFadeFaster::sphereTimer() {
  if (!whiteSphere || !whiteSphere->activeInHierarchy()) co_return;
  co_await waitSeconds(2.0);
  if (whiteSphere) whiteSphere->setActive(false);
}

TRAINER_REGISTER(SphereFadeFaster) { t.field("whiteSphere", &SphereFadeFaster::whiteSphere); }

}  // namespace trainer
