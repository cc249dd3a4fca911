// The frame thread's cost of one integer write to the SQLite store, with the store's own
// synchronous=NORMAL beside synchronous=FULL. Each write is timed on its own; the median and the
// 99th percentile are reported as counters (microseconds). Goal for NORMAL: median under 30 us,
// 99th percentile under 200 us.
//
// The database goes to $TRAINER_BENCH_DIR, else the current directory: a memory-backed /tmp
// would make the FULL figures meaningless.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "native/SqlitePrefStore.h"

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

}  // namespace

BENCHMARK_MAIN();
