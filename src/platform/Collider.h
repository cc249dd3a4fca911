#pragma once
#include <cstdint>
#include <glm/glm.hpp>
#include <optional>

#include "platform/Component.h"

namespace trainer {

// A bit per layer, 32 layers.
struct LayerMask {
  std::uint32_t bits = 0;
  bool contains(int layer) const { return layer >= 0 && layer < 32 && (bits >> layer) & 1u; }
  friend bool operator==(const LayerMask&, const LayerMask&) = default;
};

// A sphere or an axis-aligned box around the object's world position plus `center`.
class Collider : public Component {
 public:
  enum class Shape { Box, Sphere };
  Shape shape = Shape::Box;
  glm::vec3 center{0.0f};
  glm::vec3 size{1.0f};
  float radius = 0.5f;
  bool isTrigger = false;

  // Distance along a normalised ray to the first hit, if within maxDistance.
  std::optional<float> intersect(const glm::vec3& origin, const glm::vec3& dir, float maxDistance) const;
};

struct RaycastHit {
  Collider* collider = nullptr;
  glm::vec3 point{0.0f};
  float distance = 0;
};

}  // namespace trainer
