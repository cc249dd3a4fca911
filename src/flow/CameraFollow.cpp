#include "flow/CameraFollow.h"

#include <algorithm>
#include <glm/gtc/quaternion.hpp>

#include "platform/TypeRegistry.h"

namespace trainer {

void CameraFollow::update() {
  if (!target) return;
  // A fraction per frame, not per second.
  const float fraction = std::clamp(smoothSpeed, 0.0f, 1.0f);
  transform().setRotation(glm::slerp(transform().rotation(), target->rotation(), fraction));
}

TRAINER_REGISTER(CameraFollow) {
  t.field("target", &CameraFollow::target);
  t.field("smoothSpeed", &CameraFollow::smoothSpeed);
}

}  // namespace trainer
