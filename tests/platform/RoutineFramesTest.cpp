#include <gtest/gtest.h>

#include "platform/Host.h"
#include "support/TestHost.h"

#if defined(__SANITIZE_ADDRESS__)
#define TRAINER_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRAINER_TEST_ASAN 1
#endif
#endif
#ifdef TRAINER_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace trainer {
namespace {

using testing::TestHost;

// Starts a half-second routine every frame, as a script that schedules its own hide each frame.
class Ticker : public Script {
 public:
  bool ticking = false;
  void update() override {
    if (ticking) startRoutine(hold(0.5));
  }
  Routine hold(double seconds) { co_await waitSeconds(seconds); }
};

// A routine of a component that is not a member of it: its first parameter names the owner.
Routine heldBy(Ticker& owner, double seconds) {
  co_await waitSeconds(seconds);
  owner.log("held");
}
// A coroutine tied to no component.
Routine loose(Log& log, double seconds) {
  co_await waitSeconds(seconds);
  log.write("loose");
}

#ifdef TRAINER_TEST_ASAN
[[gnu::noinline]] Routine::Handle releasedElsewhere(Routine routine) { return routine.release(); }
#endif

Ticker& addTicker(TestHost& t) {
  Ticker* ticker = nullptr;
  t.scene([&](Host& h) { ticker = &h.createObject("ticker").addComponent<Ticker>(); });
  return *ticker;
}

TEST(RoutineFrames, ARoutineStartedEveryFrameReusesTheFramesOfThoseThatEnded) {
  TestHost t;
  addTicker(t).ticking = true;
  t.seconds(1);
  const FramePool& pool = t.host.routineFrames();
  const std::size_t reserved = pool.bytesReserved();
  EXPECT_GT(reserved, 0u);
  EXPECT_EQ(pool.framesInUse(), t.host.routineCount());
  t.seconds(30);
  EXPECT_EQ(pool.bytesReserved(), reserved);
  EXPECT_EQ(pool.framesInUse(), t.host.routineCount());
  EXPECT_GE(t.host.routineCount(), 30u);
}

TEST(RoutineFrames, EachHostsRoutinesComeFromItsOwnPoolWhereverTheyAreMade) {
  TestHost a, b;
  Ticker& onA = addTicker(a);
  Ticker& onB = addTicker(b);
  // Made between frames, members or not: the owner's host is found through the owner.
  onA.startRoutine(onA.hold(1));
  onA.startRoutine(heldBy(onA, 1));
  onB.startRoutine(onB.hold(1));
  EXPECT_EQ(a.host.routineFrames().framesInUse(), 2u);
  EXPECT_EQ(b.host.routineFrames().framesInUse(), 1u);
  // A coroutine of no component takes its frame from the heap and runs all the same.
  onB.startRoutine(loose(b.host.log(), 1));
  EXPECT_EQ(b.host.routineFrames().framesInUse(), 1u);
  EXPECT_EQ(b.host.routineCount(), 2u);
  a.seconds(1.5);
  b.seconds(1.5);
  EXPECT_EQ(a.logLines(), std::vector<std::string>{"held"});
  EXPECT_EQ(b.logLines(), std::vector<std::string>{"loose"});
  EXPECT_EQ(a.host.routineFrames().framesInUse(), 0u);
  EXPECT_EQ(b.host.routineFrames().framesInUse(), 0u);
}

TEST(RoutineFrames, ARoutineKeptPastItsHostIsFreedAfterIt) {
  // Never started, so its host never owned it; its frame outlives the host's pool of frames,
  // which must stay until the frame is given back (the sanitizer build sees a use after free or
  // a leak here).
  Routine kept;
  {
    TestHost t;
    Ticker& ticker = addTicker(t);
    kept = ticker.hold(1);
    EXPECT_EQ(t.host.routineFrames().framesInUse(), 1u);
    EXPECT_FALSE(kept.done());
  }
  kept = Routine();
  EXPECT_TRUE(kept.done());
}

TEST(RoutineFrames, TheSanitizerSeesAFrameUsedAfterItWasGivenBack) {
#ifndef TRAINER_TEST_ASAN
  GTEST_SKIP() << "only the address-sanitizer build poisons the frames it keeps";
#else
  TestHost t;
  Ticker& ticker = addTicker(t);
  // Released through a call the optimiser does not look into: a frame whose whole life it can see
  // may be put on the stack, where no pool poisons it.
  Routine::Handle handle = releasedElsewhere(ticker.hold(1));
  auto* frame = static_cast<char*>(handle.address());
  EXPECT_FALSE(__asan_address_is_poisoned(frame + 16));
  handle.destroy();
  EXPECT_TRUE(__asan_address_is_poisoned(frame + 16));
  // Handed out again, the same memory is usable.
  Routine again = ticker.hold(1);
  EXPECT_EQ(t.host.routineFrames().framesInUse(), 1u);
#endif
}

}  // namespace
}  // namespace trainer
