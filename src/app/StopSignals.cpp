#include "app/StopSignals.h"

namespace trainer::app {

volatile std::sig_atomic_t gStop = 0;

namespace {
extern "C" void onStopSignal(int) { gStop = 1; }
}  // namespace

StopSignals::StopSignals() {
  gStop = 0;
  int_ = std::signal(SIGINT, onStopSignal);
  term_ = std::signal(SIGTERM, onStopSignal);
}

StopSignals::~StopSignals() {
  std::signal(SIGINT, int_);
  std::signal(SIGTERM, term_);
}

}  // namespace trainer::app
