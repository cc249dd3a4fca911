#include "platform/Transform.h"

#include "platform/SceneObject.h"

namespace trainer {

Transform* Transform::parentTransform() const {
  auto* p = object().parent();
  return p ? &p->transform() : nullptr;
}

glm::quat Transform::rotation() const {
  auto* p = parentTransform();
  return p ? p->rotation() * localRotation : localRotation;
}

glm::vec3 Transform::position() const {
  auto* p = parentTransform();
  if (!p) return localPosition;
  return p->position() + p->rotation() * (p->localScale * localPosition);
}

void Transform::setRotation(const glm::quat& world) {
  auto* p = parentTransform();
  localRotation = p ? glm::inverse(p->rotation()) * world : world;
}

void Transform::setPosition(const glm::vec3& world) {
  auto* p = parentTransform();
  if (!p) {
    localPosition = world;
    return;
  }
  glm::vec3 local = glm::inverse(p->rotation()) * (world - p->position());
  localPosition = local / p->localScale;
}

void Transform::lookAt(const glm::vec3& target) {
  glm::vec3 dir = target - position();
  if (glm::length(dir) < 1e-6f) return;
  dir = glm::normalize(dir);
  glm::vec3 up(0, 1, 0);
  if (std::abs(glm::dot(dir, up)) > 0.999f) up = glm::vec3(0, 0, 1);
  // quatLookAtLH points +z at the target.
  setRotation(glm::quatLookAtLH(dir, up));
}

}  // namespace trainer
