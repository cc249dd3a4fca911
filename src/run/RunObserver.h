#pragma once
// Whoever follows a run as it goes: the recorder, which writes it down, and the player, which
// compares it with what was written.
#include "run/Recording.h"

namespace trainer::run {

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // A data file the run touches for the first time, as it was before.
  virtual void seed(FileSeed seed) = 0;
  // Something the run did (a click, a scene change, a write of the store or a data file).
  virtual void event(RunEvent event) = 0;
  // The start scene is built; what it did came just before.
  virtual void started() = 0;
  // A frame has run with this time and input; what it did came just before.
  virtual void frameEnded(double seconds, const FrameInput& input) = 0;
};

}  // namespace trainer::run
