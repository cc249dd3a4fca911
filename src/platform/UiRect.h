#pragma once
// The rectangles of the UI. Every UI element lies on the plane of its canvas (`UiCanvas`, the
// nearest canvas object at or above it); its rectangle is given in canvas units relative to its
// parent's rectangle by a `UiRect`, or, without one, is its parent's rectangle (or, in a
// `StackLayout`, the slot the layout gives it). The host computes the rectangles (see
// UiGeometry.h): `host.uiGeometry().worldRect(object)`.
#include <glm/glm.hpp>

#include "platform/Component.h"

namespace trainer {

// A rectangle in the world, in metres. `right` and `up` are unit vectors along its width and
// height; its forward axis, cross(right, up), points away from the side a reader faces, as an
// object's forward axis points away from the viewer looking along it.
struct WorldRect {
  glm::vec3 centre{0.0f};
  glm::vec3 right{1, 0, 0};
  glm::vec3 up{0, 1, 0};
  glm::vec2 size{0.0f};

  glm::vec3 forward() const { return glm::cross(right, up); }
  // The point at `local` metres from the centre along right and up.
  glm::vec3 at(glm::vec2 local) const { return centre + right * local.x + up * local.y; }
  friend bool operator==(const WorldRect&, const WorldRect&) = default;
};

// A rectangle on a canvas, in canvas units: x to the right, y up, the canvas's centre at (0, 0).
struct CanvasRect {
  glm::vec2 centre{0.0f};
  glm::vec2 size{0.0f};

  glm::vec2 min() const { return centre - size * 0.5f; }
  glm::vec2 max() const { return centre + size * 0.5f; }
  friend bool operator==(const CanvasRect&, const CanvasRect&) = default;
};

// Where an element sits in its parent's rectangle. `anchor` picks a point of the parent's
// rectangle per axis (-1: its left or bottom edge, 0: its centre, 1: its right or top edge);
// the element's centre lies `centre` canvas units from that point. A size of 0 on an axis (the
// default) takes the parent's size on that axis, so a label fills its button without numbers.
class UiRect : public Component {
 public:
  glm::vec2 anchor{0.0f};
  glm::vec2 centre{0.0f};
  glm::vec2 size{0.0f};
};

}  // namespace trainer
