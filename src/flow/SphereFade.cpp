#include "flow/SphereFade.h"

#include "platform/TypeRegistry.h"

namespace trainer {

// Every shown frame schedules its own hide, so a sphere shown again within 4 s of a pending
// hide is caught by it.
void SphereFade::update() { startRoutine(sphereTimer()); }

Routine SphereFade::sphereTimer() {
  if (!whiteSphere || !whiteSphere->activeInHierarchy()) co_return;
  co_await waitSeconds(4.0);
  if (whiteSphere) whiteSphere->setActive(false);
}

TRAINER_REGISTER(SphereFade) { t.field("whiteSphere", &SphereFade::whiteSphere); }

}  // namespace trainer
