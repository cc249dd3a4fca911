// One frame of a scene with 1,000 updating scripts and 1,000 routines waiting on timers, beside a
// bare loop making the same 1,000 virtual calls; and the heap allocations of a steady frame.
#include <benchmark/benchmark.h>

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // the counting operator new below uses malloc

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/Host.h"

namespace {
std::atomic<long> g_allocations{0};
}

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace trainer;

class Spinner : public Script {
 public:
  int counter = 0;
  void update() override { ++counter; }
  Routine waitLong() {
    while (true) co_await waitSeconds(1e6);
  }
};

struct Bare {
  virtual ~Bare() = default;
  virtual void update() = 0;
};
struct BareSpinner : Bare {
  int counter = 0;
  void update() override { ++counter; }
};

constexpr int kCount = 1000;
constexpr double kFrame = 1.0 / 72.0;

std::unique_ptr<Host> makeScene() {
  auto host = std::make_unique<Host>();
  host->startScene("bench", [](Host& h) {
    for (int i = 0; i < kCount; ++i) h.createObject("o" + std::to_string(i)).addComponent<Spinner>();
  });
  for (auto* root : host->roots()) {
    auto* s = root->getComponent<Spinner>();
    s->startRoutine(s->waitLong());
  }
  for (int i = 0; i < 10; ++i) host->runFrame(kFrame);  // settle every buffer's capacity
  return host;
}

void BM_HostFrame(benchmark::State& state) {
  auto host = makeScene();
  long allocations = 0;
  long frames = 0;
  for (auto _ : state) {
    const long before = g_allocations.load(std::memory_order_relaxed);
    host->runFrame(kFrame);
    allocations += g_allocations.load(std::memory_order_relaxed) - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
  state.counters["routines"] = static_cast<double>(host->routineCount());
}
BENCHMARK(BM_HostFrame);

void BM_BareLoop(benchmark::State& state) {
  std::vector<std::unique_ptr<Bare>> items;
  for (int i = 0; i < kCount; ++i) items.push_back(std::make_unique<BareSpinner>());
  for (auto _ : state) {
    for (auto& item : items) item->update();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BareLoop);

}  // namespace

BENCHMARK_MAIN();
