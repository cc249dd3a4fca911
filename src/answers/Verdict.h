#pragma once
// The verdict colours of an answer, shared by the single-choice handlers of both modules.
#include "platform/Button.h"
#include "platform/Color.h"
#include "platform/Selectable.h"

namespace trainer::verdict {

inline constexpr Color32 kRight{0, 255, 0, 255};
inline constexpr Color32 kWrong{255, 0, 0, 255};

// Only the disabled colour carries the verdict: it shows once the panel stops taking input.
inline void paint(Button& button, Color32 colour) {
  ColorBlock colors = button.colors;
  colors.disabledColor = colour.toColor();
  button.colors = colors;
}

}  // namespace trainer::verdict
