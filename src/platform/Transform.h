#pragma once
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/Component.h"

namespace trainer {

// Position, rotation and scale relative to the parent object; every object has one.
class Transform : public Component {
 public:
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  glm::vec3 localPosition{0.0f};
  glm::quat localRotation{1.0f, 0.0f, 0.0f, 0.0f};
  glm::vec3 localScale{1.0f};

  glm::vec3 position() const;
  glm::quat rotation() const;
  void setPosition(const glm::vec3& world);
  void setRotation(const glm::quat& world);
  // The object's forward axis (+z) in world space.
  glm::vec3 forward() const { return rotation() * glm::vec3(0, 0, 1); }
  // Turns the forward axis towards a world point.
  void lookAt(const glm::vec3& target);

 private:
  Transform* parentTransform() const;
};

}  // namespace trainer
