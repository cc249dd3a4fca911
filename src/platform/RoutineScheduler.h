#pragma once
#include <cstdint>
#include <vector>

#include "platform/Routine.h"

namespace trainer {

class Component;

// Where the frame loop stands when a routine begins to wait.
struct WaitClock {
  std::uint64_t frame = 0;    // the frame running now, or about to run between frames
  double origin = 0;          // the time a wait begun now counts from
  bool betweenFrames = true;  // no frame is running: "the next frame" is the one about to run
  bool endOfFrameDue = true;  // step 5 of this frame is still ahead
};

// Absorbs the drift of summed frame times, so a step due at 3.0 s lands on the frame at 3.0 s.
// Every wait on the host's clock compares with it: the routines', the timers', the loads', and
// the scripted trainee's.
inline constexpr double kTimeSlack = 1e-6;

// The routines of every component: when each is due, and resuming those that are. A routine is
// dropped, without running further, once its owner is gone or has bumped its routine epoch.
class RoutineScheduler {
 public:
  RoutineScheduler() = default;
  ~RoutineScheduler();
  RoutineScheduler(const RoutineScheduler&) = delete;
  RoutineScheduler& operator=(const RoutineScheduler&) = delete;

  // Takes a routine that has run its first step; one already done, or whose owner is not alive
  // and active, is dropped at once.
  void start(Component& owner, Routine routine, const WaitClock& now);
  // Whether a resume pass of `kind` could find anything due, so a frame can skip it.
  bool mayBeDue(WaitKind kind, std::uint64_t frame, double time) const;
  // Resumes the routines of `kind` that are due in `frame` at `time`; routines started meanwhile
  // wait for a later pass. True when some routine ended or was dropped.
  bool resume(WaitKind kind, double time, const WaitClock& now);
  // Forgets the routines that ended or were dropped.
  void sweep();
  // Destroys every routine.
  void clear();
  // Routines still able to run.
  std::size_t count() const;

 private:
  struct Entry {
    Routine::Handle handle;
    Component* owner;
    std::uint32_t epoch;
    WaitKind kind;
    std::uint64_t readyFrame;
    double wakeTime;
  };
  static bool valid(const Entry& e);
  static void place(Entry& entry, const WaitClock& now);
  void noteDue(const Entry& entry);

  std::vector<Entry> entries_;
  // Lower bounds of what can be due; a pass is skipped only when nothing can be.
  std::uint64_t firstReadyFrame_ = 0;
  double firstWakeTime_ = 0;
  std::uint64_t firstEndOfFrame_ = 0;
};

}  // namespace trainer
