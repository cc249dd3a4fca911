#include "flow/BlockOnOff.h"

#include "platform/TypeRegistry.h"

namespace trainer {

void BlockOnOff::update() {
  if (!menu || !hitbox) return;
  if (turnOnHitboxIfMenuIsVisible == turnOffHitboxIfMenuIsVisible) return;
  if (turnOnHitboxIfMenuIsVisible) {
    if (menu->alpha > 0) hitbox->setActive(true);
    // Compared in double precision: an alpha stored as the float nearest 0.1 lies just above
    // 0.1 and keeps the hit box shown.
    if (static_cast<double>(menu->alpha) < 0.1) hitbox->setActive(false);
  } else {
    if (menu->alpha == 0) hitbox->setActive(true);
    if (menu->alpha > 0) hitbox->setActive(false);
  }
}

TRAINER_REGISTER(BlockOnOff) {
  t.field("menu", &BlockOnOff::menu);
  t.field("hitbox", &BlockOnOff::hitbox);
  t.field("turnOnHitboxIfMenuIsVisible", &BlockOnOff::turnOnHitboxIfMenuIsVisible);
  t.field("turnOffHitboxIfMenuIsVisible", &BlockOnOff::turnOffHitboxIfMenuIsVisible);
}

}  // namespace trainer
