// Objects among very many siblings: 100,000 children of one object destroyed one by one, then the
// frame that reclaims them (goal: under 50 ms, and linear: the cost per object stays the same from
// 10,000 to 100,000), and finding children by name among them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/Host.h"
#include "support/MachineLoad.h"

namespace {

using namespace trainer;

constexpr double kFrame = 1.0 / 72.0;
constexpr double kGoalMilliseconds = 50;

// The library may call a benchmark several times while it settles on an iteration count; each call
// overwrites its entry, so main() reads the last one.
std::map<std::pair<long, bool>, double> g_milliseconds;  // (siblings, shuffled) -> ms per run

// The returned pointers do not own the children: they are good only while `host` lives and the
// child has not been destroyed.
std::vector<SceneObject*> makeSiblings(Host& host, long count) {
  std::vector<SceneObject*> children;
  children.reserve(static_cast<std::size_t>(count));
  host.startScene("siblings", [&](Host& h) {
    SceneObject& parent = h.createObject("Parent");
    for (long i = 0; i < count; ++i) children.push_back(&parent.createChild("c" + std::to_string(i)));
  });
  return children;
}

void BM_DestroySiblingsOneByOne(benchmark::State& state) {
  const long count = state.range(0);
  const bool shuffled = state.range(1) != 0;
  double seconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Destroying uses up the siblings, so each iteration needs a new host, built while the timer
    // is paused.
    auto host = std::make_unique<Host>();
    std::vector<SceneObject*> children = makeSiblings(*host, count);
    if (shuffled) std::shuffle(children.begin(), children.end(), std::mt19937(7));
    state.ResumeTiming();
    // This clock, not the library's timer, feeds the counter and main()'s verdict; it spans the
    // destroy calls and the reclaiming frame alone.
    const auto start = std::chrono::steady_clock::now();
    for (SceneObject* child : children) host->destroy(*child);
    host->runFrame(kFrame);  // the end of the frame reclaims them
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    // Without this check, children left for a later frame would make the time look better than it
    // is.
    if (host->find("Parent")->childCount() != 0) state.SkipWithError("children left over");
    host.reset();
    state.ResumeTiming();
  }
  const double ms = seconds * 1e3 / static_cast<double>(state.iterations());
  g_milliseconds[{count, shuffled}] = ms;
  // 20 ms for 100,000 siblings gives 20 * 1e6 / 100,000 = 200 ns an object.
  state.counters["ns_per_object"] = ms * 1e6 / static_cast<double>(count);
}
// main() looks up 10,000 and 100,000 by value, so a change of sizes here needs the same change
// there.
BENCHMARK(BM_DestroySiblingsOneByOne)
    ->ArgsProduct({{10000, 100000}, {0, 1}})
    ->ArgNames({"siblings", "shuffled"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_FindAmongSiblings(benchmark::State& state) {
  const long count = state.range(0);
  Host host;
  makeSiblings(host, count);
  std::vector<std::string> paths;
  // The stride spreads the lookups over the whole range: 100,000 siblings give every 100th name,
  // while for 10 the division gives 0, which max() lifts to 1 so that the loop advances.
  for (long i = 0; i < count; i += std::max(1L, count / 1000))
    paths.push_back("Parent/c" + std::to_string(i));
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(host.find(paths[next]));
    next = next + 1 == paths.size() ? 0 : next + 1;
  }
}
BENCHMARK(BM_FindAmongSiblings)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bool met = true;
  std::printf("\nSiblings destroyed one by one, with the frame that reclaims them (%s):\n",
              bench::machineLoad().c_str());
  for (bool shuffled : {false, true}) {
    const auto small = g_milliseconds.find({10000, shuffled});
    const auto large = g_milliseconds.find({100000, shuffled});
    // A command-line filter can leave out either size; that order is then skipped and does not
    // count as a missed goal.
    if (small == g_milliseconds.end() || large == g_milliseconds.end()) continue;
    const double perSmall = small->second * 1e6 / 10000, perLarge = large->second * 1e6 / 100000;
    // Only the time for 100,000 decides; the two per-object costs are printed for comparison.
    const bool ok = large->second < kGoalMilliseconds;
    met = met && ok;
    std::printf(
        "  %s: 100,000 in %.1f ms (goal: under %.0f ms) %s; %.0f ns an object at 10,000, %.0f at 100,000\n",
        shuffled ? "in random order" : "first to last  ", large->second, kGoalMilliseconds,
        ok ? "goal met" : "goal NOT met", perSmall, perLarge);
  }
  return met ? 0 : 1;
}
