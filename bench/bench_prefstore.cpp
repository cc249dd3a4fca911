// The frame thread's cost of one integer write to the SQLite store, with the store's own
// synchronous=NORMAL beside synchronous=FULL. Each write is timed on its own; the median and the
// 99th percentile are reported as counters (microseconds). Goal for NORMAL: median under 30 us,
// 99th percentile under 200 us. Then a new store made in an empty directory, with the syncs it
// costs (goal: one) and the time it takes, beside opening a store that is already there.
//
// The database goes to $TRAINER_BENCH_DIR, else the current directory: a memory-backed /tmp
// would make the FULL figures meaningless.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "native/SqlitePrefStore.h"
#include "support/MachineLoad.h"

// Every sync in the process, SQLite's included, comes through these; they count, then make the
// system call the C library would have made.
namespace {
std::atomic<int> g_syncs{0};
}  // namespace

extern "C" int fsync(int fd) {
  g_syncs.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(::syscall(SYS_fsync, fd));
}
extern "C" int fdatasync(int fd) {
  g_syncs.fetch_add(1, std::memory_order_relaxed);
  return static_cast<int>(::syscall(SYS_fdatasync, fd));
}

namespace {

using trainer::SqlitePrefStore;

class BenchDir {
 public:
  BenchDir() {
    const char* base = std::getenv("TRAINER_BENCH_DIR");
    std::string pattern = std::string(base && *base ? base : ".") + "/bench-prefstore-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + pattern);
    path_ = pattern + "/";
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void integerWrite(benchmark::State& state, SqlitePrefStore::Sync sync) {
  BenchDir dir;
  SqlitePrefStore store(dir.path(), {}, sync);
  // The keys of one restaurant run, written in turn as a run does.
  std::vector<std::string> keys = {"TamwickScore", "TamwickTimeSec", "TamwickTimeMin", "ScoreUploaded"};
  for (int i = 1; i <= 19; ++i) keys.push_back(std::to_string(i));
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(state.max_iterations));
  std::int32_t value = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const std::string& key = keys[next];
    next = (next + 1) % keys.size();
    const auto start = std::chrono::steady_clock::now();
    store.setInt(key, ++value);
    const auto end = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(seconds);
    micros.push_back(seconds * 1e6);
  }
  if (!store.persistent()) state.SkipWithError("the store could not open its file");
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) {
    return micros[std::min(micros.size() - 1,
                           static_cast<std::size_t>(q * static_cast<double>(micros.size())))];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
  state.counters["max_us"] = micros.back();
  // Writes that would cost a 72 Hz frame a visible share of its 13.9 ms.
  state.counters["over_1ms"] =
      static_cast<double>(micros.end() - std::upper_bound(micros.begin(), micros.end(), 1000.0));
}

BENCHMARK_CAPTURE(integerWrite, synchronous_NORMAL, SqlitePrefStore::Sync::Normal)
    ->UseManualTime()
    ->Iterations(20000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(integerWrite, synchronous_FULL, SqlitePrefStore::Sync::Full)
    ->UseManualTime()
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

constexpr int kNewStoreSyncsGoal = 1;
int g_newStoreSyncs = -1;

// `fresh`: each store is made in an empty directory; else the same store is opened again.
void openStore(benchmark::State& state, bool fresh) {
  BenchDir dir;
  int made = 0, syncs = 0, closingSyncs = 0;
  double seconds = 0;
  if (!fresh) SqlitePrefStore(dir.path()).setInt("TamwickScore", 1);
  for (auto _ : state) {
    const std::string at = fresh ? dir.path() + std::to_string(made++) + "/" : dir.path();
    if (fresh) std::filesystem::create_directory(at);
    const int before = g_syncs.load();
    const auto start = std::chrono::steady_clock::now();
    auto store = std::make_unique<SqlitePrefStore>(at);
    const auto end = std::chrono::steady_clock::now();
    const int opened = g_syncs.load();
    if (!store->persistent()) state.SkipWithError("the store could not open its file");
    store.reset();
    seconds += std::chrono::duration<double>(end - start).count();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    syncs += opened - before;
    closingSyncs += g_syncs.load() - opened;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["syncs_opening"] = syncs / runs;
  state.counters["syncs_closing"] = closingSyncs / runs;
  state.counters["ms_opening"] = seconds * 1e3 / runs;
  if (fresh) g_newStoreSyncs = static_cast<int>(syncs / runs + 0.5);
}

BENCHMARK_CAPTURE(openStore, new_store, true)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(openStore, existing_store, false)
    ->UseManualTime()
    ->Iterations(50)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_newStoreSyncs < 0) return 0;
  const bool met = g_newStoreSyncs <= kNewStoreSyncsGoal;
  std::printf("\nA new store in an empty directory (%s): %d sync%s to make it (goal: at most %d) %s\n",
              trainer::bench::machineLoad().c_str(), g_newStoreSyncs, g_newStoreSyncs == 1 ? "" : "s",
              kNewStoreSyncsGoal, met ? "goal met" : "goal NOT met");
  return met ? 0 : 1;
}
