#pragma once
#include "platform/Script.h"

namespace trainer {

// Bound ahead of the shortcut to the restaurant's end: marks the run as a test, so the end scene
// keeps it off the results file and the upload (TestRunGate).
class TestRunMarker : public Script {
 public:
  void MarkTestRun();
};

}  // namespace trainer
