/*
 * Puts measured values on power-of-two grids: pointer and poses are rounded, while frame times are
 * cut down and the rest carried over.
 */
#include "run/FrameInput.h"

#include <cmath>

namespace trainer::run {

float snapped(float value, int bits) {
  const float scaled = std::ldexp(value, bits);
  // From 2^23 steps on, a float has no fraction left to round; NaN and infinity also pass
  // unchanged.
  if (!std::isfinite(scaled) || !(std::fabs(scaled) < 8388608.0f)) return value;
  const float step = std::round(scaled);
  return step == 0 ? 0.0f : std::ldexp(step, -bits);
}

void snapToGrids(FrameInput& input) {
  auto snap = [](float* values, int n, int bits) {
    for (int i = 0; i < n; ++i) values[i] = snapped(values[i], bits);
  };
  if (input.pointer) {
    snap(&input.pointer->origin[0], 3, kPositionGridBits);
    snap(&input.pointer->direction[0], 3, kUnitGridBits);
  }
  for (std::optional<TrackedPose>* pose : {&input.head, &input.left, &input.right})
    if (*pose) {
      if ((*pose)->position) snap(&(*(*pose)->position)[0], 3, kPositionGridBits);
      snap(&(*pose)->rotation[0], 4, kUnitGridBits);
    }
}

double FrameTimeGrid::next(double seconds) {
  if (!std::isfinite(seconds) || seconds <= 0) return 0;
  carry_ += seconds;
  // 0.016 s is 262.144 steps: 262 are given, and the seventh such frame gives 263.
  const double steps = std::floor(std::ldexp(carry_, kTimeGridBits));
  const double given = std::ldexp(steps, -kTimeGridBits);
  carry_ -= given;
  return given;
}

}  // namespace trainer::run
