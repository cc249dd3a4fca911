#pragma once
// A text with its colour, font size, alignment and wrapping inside its rectangle.
#include <glm/glm.hpp>
#include <string>

#include "platform/Color.h"
#include "platform/Component.h"

namespace trainer {

class TextLabel : public Component {
 public:
  std::string text;
  Color color{0.196f, 0.196f, 0.196f, 1};
  // In canvas units; a line is 1.2 font sizes high.
  float fontSize = 60.0f;
  // Per axis, as a rectangle's anchor: -1 left or bottom, 0 centre, 1 right or top.
  glm::vec2 alignment{0.0f};
  // Breaks lines between words to stay inside its rectangle.
  bool wrap = true;
};

}  // namespace trainer
