/*
 * Looks at the sphere once, at start, so one shown later is left alone. The handle is tested again
 * after the wait because the sphere may be gone by then.
 */
#include "flow/SphereFade1.h"

#include "platform/TypeRegistry.h"

namespace trainer {

void SphereFade1::start() { startRoutine(sphereTimer()); }

Routine SphereFade1::sphereTimer() {
  if (!whiteSphere || !whiteSphere->activeInHierarchy()) co_return;
  co_await waitSeconds(1.0);
  if (loadingText) loadingText->fadeOut();
  if (whiteSphere) whiteSphere->setActive(false);
}

TRAINER_REGISTER(SphereFade1) {
  t.field("whiteSphere", &SphereFade1::whiteSphere);
  t.field("loadingText", &SphereFade1::loadingText);
}

}  // namespace trainer
