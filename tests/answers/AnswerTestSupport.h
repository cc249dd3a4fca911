#pragma once
// What the answer tests share: handlers bound the way a scene file binds them, and the time of
// the frame in which a change shows.
#include <gtest/gtest.h>

#include <functional>

#include "support/TestHost.h"
#include "support/Wiring.h"

namespace trainer::testing {

// The time of the first frame after which `done` holds; -1 if it did not within `maxSeconds`.
inline double firstFrameTimeWhen(TestHost& t, const std::function<bool()>& done, double maxSeconds) {
  const double end = t.host.time() + maxSeconds;
  while (t.host.time() <= end) {
    const double frameTime = t.host.time();
    t.frame();
    if (done()) return frameTime;
  }
  return -1;
}

}  // namespace trainer::testing
