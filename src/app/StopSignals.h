#pragma once
// Ctrl-C and SIGTERM end a run between frames, or a server, so the host is destroyed cleanly.
#include <csignal>

namespace trainer::app {

// Set by the handlers while a StopSignals lives.
extern volatile std::sig_atomic_t gStop;

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  void (*int_)(int) = SIG_DFL;
  void (*term_)(int) = SIG_DFL;
};

}  // namespace trainer::app
