#include "flow/CameraFollow.h"

#include <algorithm>
#include <cmath>
#include <glm/gtc/quaternion.hpp>

#include "platform/TypeRegistry.h"

namespace trainer {

namespace {
// Degrees off the target at which a lazy follower counts as facing it again.
constexpr float kSettledDegrees = 1.0f;
}  // namespace

void CameraFollow::update() {
  if (!target) return;
  if (recentreAngle > 0) {
    const float cosine = glm::dot(transform().forward(), target->forward());
    const float off = glm::degrees(std::acos(std::clamp(cosine, -1.0f, 1.0f)));
    if (off > recentreAngle) recentring_ = true;
    if (off < kSettledDegrees) recentring_ = false;
    if (!recentring_) return;
  }
  // A fraction per frame, not per second.
  const float fraction = std::clamp(smoothSpeed, 0.0f, 1.0f);
  transform().setRotation(glm::slerp(transform().rotation(), target->rotation(), fraction));
}

TRAINER_REGISTER(CameraFollow) {
  t.field("target", &CameraFollow::target);
  t.field("smoothSpeed", &CameraFollow::smoothSpeed);
  t.field("recentreAngle", &CameraFollow::recentreAngle);
}

}  // namespace trainer
