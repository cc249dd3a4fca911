#pragma once
// Lays out its object's children top to bottom.
#include "platform/Component.h"

namespace trainer {

// Places the children of its object top to bottom inside its rectangle: `padding` canvas units
// in from every edge, `spacing` between two children. A child's height is the height of its
// `UiRect` if that gives one, else `childHeight`, else (0) an equal share of the height the others
// leave; each child gets the full inner width, and its own `UiRect` is then applied inside its
// slot. Hidden children take no slot, so the others close up.
class StackLayout : public Component {
 public:
  float padding = 0.0f;
  float spacing = 0.0f;
  float childHeight = 0.0f;
};

}  // namespace trainer
