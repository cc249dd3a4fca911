#pragma once
// Ctrl-C and SIGTERM: a run stops between frames, so the host shuts down cleanly; a frame that
// does not end soon after the signal (or a second signal) ends the process where it stands.
#include <csignal>
#include <memory>

namespace trainer::app {

class StopSignals {
 public:
  // How long a frame may go on after the signal before the process is ended.
  static constexpr double kGraceSeconds = 2;

  // Installs the handlers; `watchFrames` also starts the watchdog, armed until disarm().
  explicit StopSignals(bool watchFrames = false);
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Set by the signal; the frame loop reads it between frames.
  static const volatile std::sig_atomic_t* flag();
  // The frames have ended: what follows (the summary, the shutdown) is not cut short.
  void disarm();

 private:
  struct Watchdog;
  void (*int_)(int) = SIG_DFL;
  void (*term_)(int) = SIG_DFL;
  std::unique_ptr<Watchdog> watchdog_;
};

}  // namespace trainer::app
