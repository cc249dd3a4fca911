#pragma once
// The one wait of the tests: steps until a condition holds or a clock has run out.
#include <chrono>
#include <functional>

namespace trainer::testing {

// Takes `step` until `done` holds, checking before each step; false when `clock` has passed
// `limit` beyond its first reading while `done` still fails.
inline bool runUntil(const std::function<bool()>& done, const std::function<void()>& step,
                     const std::function<double()>& clock, double limit) {
  const double end = clock() + limit;
  while (!done()) {
    if (clock() > end) return false;
    step();
  }
  return true;
}

// Seconds of wall-clock time, for waits on work outside the host.
inline double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace trainer::testing
