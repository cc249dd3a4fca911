#pragma once
// The root of a UI plane: where it lies in the world and how large its canvas units are.
#include <glm/glm.hpp>

#include "platform/Component.h"

namespace trainer {

// The root of a UI plane. Its plane lies `distance` metres ahead of its pivot along the object's
// forward axis, turned as the object is; the pivot is the object's position, or, when
// `followsHead` is set, the head's (the main camera's object), so that a canvas whose object is
// turned with the head (`CameraFollow`) swings round the viewer. Its rectangle is `size` canvas
// units, centred on the plane's centre; a canvas unit is `metresPerUnit` metres. The object's
// scale plays no part.
class UiCanvas : public Component {
 public:
  glm::vec2 size{1000.0f, 600.0f};
  float metresPerUnit = 0.001f;
  float distance = 0.0f;
  bool followsHead = false;
};

}  // namespace trainer
