// Ctrl-C and SIGTERM: between frames a run stops cleanly; a frame that does not end is cut short.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "BundledRun.h"
#include "app/Runner.h"
#include "app/StopSignals.h"

namespace trainer::app {
namespace {

using bundled::readFile;
namespace fs = std::filesystem;

// A frame that will not end by itself, as a loop that content drove too far would be.
[[noreturn]] void endlessFrame() {
  for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

TEST(StopSignalsDeathTest, AFrameThatDoesNotEndIsCutShortAfterTheSignal) {
  const struct {
    int signal;
    int count;
    const char* said;
  } cases[] = {
      {SIGINT, 1, "did not end within 2 s"},
      {SIGTERM, 1, "did not end within 2 s"},
      {SIGINT, 2, "stopped at once by a second signal"},
  };
  for (const auto& c : cases) {
    EXPECT_EXIT(
        {
          StopSignals signals(true);
          for (int i = 0; i < c.count; ++i) std::raise(c.signal);
          endlessFrame();
        },
        ::testing::ExitedWithCode(kExitFailed), c.said);
  }
}

class Interrupted : public bundled::BundledRun {};

// A run in real time ends between frames at SIGTERM or Ctrl-C: an interrupted run, a clean
// shutdown (the log's last lines written), and no wait for the watchdog.
TEST_F(Interrupted, ARunStopsBetweenFramesAtTheSignal) {
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    Spawned run(dir_, "run",
                {"run", "--realtime", "--scene", "2. Module Select", "--content", content().string(),
                 "--data-dir", data_.string()});
    ASSERT_TRUE(run.started());
    // The log file is written every frame: its first frame's lines show the frames run.
    const fs::path logFile = data_ / "trainer.log";
    fs::remove(logFile);
    ASSERT_TRUE(Spawned::waitFor(
        [&] { return readFile(logFile).find("] Still Asyncing") != std::string::npos; }, 60));
    run.signal(number);
    const bundled::Result r = run.wait();
    EXPECT_EQ(r.code, kExitFailed) << r.err;
    EXPECT_NE(r.err.find("trainer: the run was interrupted"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("stopped where it stood"), std::string::npos) << r.err;
    const std::string log = readFile(logFile);
    EXPECT_TRUE(!log.empty() && log.back() == '\n');
  }
}

}  // namespace
}  // namespace trainer::app
