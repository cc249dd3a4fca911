/*
 * Holds colours as floats or as bytes and converts between them; bytes turned to floats and back
 * come out unchanged, since from rounds to the nearest step.
 */
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace trainer {

// A colour as four floats, 0 to 1.
struct Color {
  float r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// A colour as four bytes.
struct Color32 {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color32&, const Color32&) = default;

  Color toColor() const { return {r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f}; }
  static Color32 from(const Color& c) {
    auto byte = [](float v) {
      // Clamped first, as a value past 255 would wrap in the cast. 0.5 gives 127.5, which rounds
      // to 128.
      return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
    };
    return {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
  }
};

inline constexpr Color kWhite{1, 1, 1, 1};

}  // namespace trainer
