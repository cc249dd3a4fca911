#include "platform/Transform.h"

#include "platform/ComponentPool.h"
#include "platform/SceneObject.h"

namespace trainer {

void* Transform::operator new(std::size_t size) { return takeFromPool(PoolKind::Transform, size); }
void Transform::operator delete(void* p, std::size_t size) noexcept {
  giveToPool(PoolKind::Transform, p, size);
}

Transform* Transform::parentTransform() const {
  auto* p = object().parent();
  return p ? &p->transform() : nullptr;
}

glm::quat Transform::rotation() const {
  glm::quat world = localRotation;
  for (const Transform* p = parentTransform(); p; p = p->parentTransform()) world = p->localRotation * world;
  return world;
}

glm::vec3 Transform::position() const {
  // One walk up the parents: an object's offset is scaled by its parent's own scale and turned by
  // the parent's world rotation. Worked out recursively, every parent's position and rotation
  // would be found again at each level.
  const Transform* c = parentTransform();
  if (!c) return localPosition;
  glm::vec3 offset = c->localScale * localPosition;  // still to be turned by c's world rotation
  for (const Transform* g = c->parentTransform(); g; c = g, g = g->parentTransform())
    offset = g->localScale * c->localPosition + c->localRotation * offset;
  return c->localPosition + c->localRotation * offset;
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
