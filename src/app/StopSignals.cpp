#include "app/StopSignals.h"

#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "app/Runner.h"

namespace trainer::app {

namespace {

volatile std::sig_atomic_t gStop = 0;
volatile std::sig_atomic_t gSignals = 0;
// Posted by the handler (sem_post may be called there) to wake the watchdog.
sem_t gSignalled;
std::atomic<bool> gArmed = false;

void say(const char* text) {
  std::size_t n = 0;
  while (text[n]) ++n;
  while (n > 0) {
    const ssize_t w = ::write(STDERR_FILENO, text, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    text += w;
    n -= static_cast<std::size_t>(w);
  }
}

extern "C" void onStopSignal(int) {
  const int saved = errno;
  gStop = 1;
  // A second signal while the frames run means now.
  gSignals = gSignals + 1;
  if (gSignals > 1 && gArmed.load()) {
    say("trainer: stopped at once by a second signal\n");
    ::_exit(kExitFailed);
  }
  ::sem_post(&gSignalled);
  errno = saved;
}

}  // namespace

// Waits for the signal, then for the frames to end; a frame still running after the grace time
// is one that will not end by itself (a loop that content drove too far), and only ending the
// process stops it. Store writes are committed one by one and rows are single appends, so what
// was written stays whole.
struct StopSignals::Watchdog {
  Watchdog() : thread([this] { run(); }) {}
  ~Watchdog() {
    closing = true;
    ::sem_post(&gSignalled);
    thread.join();
  }
  void run() {
    while (::sem_wait(&gSignalled) != 0 && errno == EINTR) {
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(kGraceSeconds);
    while (!closing && gArmed.load()) {
      if (std::chrono::steady_clock::now() >= until) {
        say("trainer: interrupted, and the frame running then did not end within 2 s; stopped where it "
            "stood\n");
        ::_exit(kExitFailed);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  std::atomic<bool> closing = false;
  std::thread thread;
};

StopSignals::StopSignals(bool watchFrames) {
  gStop = 0;
  gSignals = 0;
  ::sem_init(&gSignalled, 0, 0);
  gArmed = watchFrames;
  if (watchFrames) watchdog_ = std::make_unique<Watchdog>();
  int_ = std::signal(SIGINT, onStopSignal);
  term_ = std::signal(SIGTERM, onStopSignal);
}

StopSignals::~StopSignals() {
  std::signal(SIGINT, int_);
  std::signal(SIGTERM, term_);
  gArmed = false;
  watchdog_.reset();
  ::sem_destroy(&gSignalled);
}

const volatile std::sig_atomic_t* StopSignals::flag() { return &gStop; }

void StopSignals::disarm() { gArmed = false; }

}  // namespace trainer::app
