#pragma once
// A line between two points, its colour fading from start to end.
#include <array>
#include <glm/glm.hpp>

#include "platform/Color.h"
#include "platform/Renderer.h"

namespace trainer {

class LineRenderer : public Renderer {
 public:
  std::array<glm::vec3, 2> points{glm::vec3(0), glm::vec3(0)};
  Color startColor{1, 1, 1, 1};
  Color endColor{1, 1, 1, 1};
  float width = 0.01f;
};

}  // namespace trainer
