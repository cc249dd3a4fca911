// One frame of a scene with 1,000 updating scripts and 1,000 routines waiting on timers, beside a
// loop making the same 1,000 real virtual calls (goal: at most 1.5x); the component lookups a
// frame makes, by the components' kinds beside the language's type test (goal: at most half its
// time); and the heap allocations of the steady frames of every bundled scene (goal: none).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/Runner.h"
#include "content/Content.h"
#include "native/LogSinks.h"
#include "platform/Button.h"
#include "platform/Host.h"
#include "platform/PanelGroup.h"
#include "platform/Selectable.h"
#include "platform/TextLabel.h"
#include "platform/Toggle.h"
#include "support/BareLoop.h"
#include "support/HeapCounter.h"
#include "support/MachineLoad.h"

namespace {

using namespace trainer;
using bench::heapAllocations;

constexpr int kCount = 1000;
constexpr double kFrame = 1.0 / 72.0;
constexpr double kGoalRatio = 1.5;

class Spinner : public Script {
 public:
  int counter = 0;
  void update() override { ++counter; }
  Routine waitLong() {
    while (true) co_await waitSeconds(1e6);
  }
};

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
  std::uint64_t allocations = 0;
  std::uint64_t frames = 0;
  for (auto _ : state) {
    const std::uint64_t before = heapAllocations();
    host->runFrame(kFrame);
    allocations += heapAllocations() - before;
    ++frames;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocations) / static_cast<double>(frames);
  state.counters["routines"] = static_cast<double>(host->routineCount());
}
BENCHMARK(BM_HostFrame);

// The baseline: the same number of virtual calls, to objects whose type the loop cannot see.
void BM_VirtualCalls(benchmark::State& state) {
  auto items = bench::makeCounters(kCount);
  for (auto _ : state) {
    for (auto& item : items) item->update();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_VirtualCalls);

// What an earlier baseline measured by mistake: a loop whose type the compiler sees, so it turns
// the calls into plain adds. Shown only to tell the two figures apart.
struct Visible {
  virtual ~Visible() = default;
  virtual void update() = 0;
};
struct VisibleCounter final : Visible {
  int calls = 0;
  void update() override { ++calls; }
};
void BM_DevirtualisedLoop(benchmark::State& state) {
  std::vector<std::unique_ptr<VisibleCounter>> items;
  for (int i = 0; i < kCount; ++i) items.push_back(std::make_unique<VisibleCounter>());
  for (auto _ : state) {
    for (auto& item : items) item->update();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DevirtualisedLoop);

// ---------------------------------------------------------------- component lookups

constexpr double kGoalLookupRatio = 0.5;

// Objects as a UI scene has them: a transform, a label, a button and, last, a group.
std::unique_ptr<Host> makeControls() {
  auto host = std::make_unique<Host>();
  host->startScene("lookups", [](Host& h) {
    for (int i = 0; i < kCount; ++i) {
      SceneObject& o = h.createObject("c" + std::to_string(i));
      o.addComponent<TextLabel>();
      o.addComponent<Button>();
      o.addComponent<PanelGroup>();
    }
  });
  return host;
}

// What the frame asks of each object: its group (the last component), its control (through the
// base class) and a component it does not have.
void BM_LookupByKind(benchmark::State& state) {
  auto host = makeControls();
  const std::vector<SceneObject*> objects = host->roots();
  for (auto _ : state) {
    int found = 0;
    for (SceneObject* o : objects) {
      found += o->getComponent<PanelGroup>() != nullptr;
      found += o->getComponent<Selectable>() != nullptr;
      found += o->getComponent<Toggle>() != nullptr;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_LookupByKind);

template <class T>
T* byLanguage(const SceneObject& o) {
  for (const auto& c : o.components())
    if (c->isAlive())
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
  return nullptr;
}

// The same lookups with the language's type test, as the frame made them before components had kinds.
void BM_LookupByLanguage(benchmark::State& state) {
  auto host = makeControls();
  const std::vector<SceneObject*> objects = host->roots();
  for (auto _ : state) {
    int found = 0;
    for (SceneObject* o : objects) {
      found += byLanguage<PanelGroup>(*o) != nullptr;
      found += byLanguage<Selectable>(*o) != nullptr;
      found += byLanguage<Toggle>(*o) != nullptr;
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_LookupByLanguage);

// Keeps each benchmark's time per iteration for the ratios printed after the run.
class Recorder : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> nanoseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        nanoseconds[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

// ---------------------------------------------------------------- the bundled scenes

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct SceneFigure {
  std::string name;
  std::uint64_t steadyFrames = 0;
  std::uint64_t steadyAllocations = 0;
  std::uint64_t eventFrames = 0;
  std::uint64_t eventAllocations = 0;
  std::vector<double> allocatingAt;  // scene times of steady frames that allocated
};

// What a scene changes only now and then: which objects exist and which are shown. Routines do
// not count: some scripts start one every frame.
struct SceneShape {
  std::size_t objects = 0;
  std::size_t shown = 0;
  bool operator==(const SceneShape&) const = default;
};

SceneShape shapeOf(Host& host) {
  SceneShape shape;
  for (SceneObject* root : host.roots())
    root->forEachInTree([&shape](SceneObject& o) {
      ++shape.objects;
      shape.shown += o.activeInHierarchy() ? 1 : 0;
    });
  return shape;
}

constexpr double kWarmSeconds = 30;
constexpr double kMeasureSeconds = 30;

// Runs the scene as the program would (its log echoed and written to a file), once so that every
// pool and buffer reaches its size, then again from its start, counting what each frame allocates
// until the scene hands over to another or the time is up. The scene's first frame, those in
// which an object appears, goes, shows or hides, and those in which scripts start (the scripts of
// objects shown the frame before start in the next) are its events; every other frame is steady.
SceneFigure measureScene(const content::Content& content, const SceneEntry& entry,
                         const std::string& logPath) {
  NullBuffer nothing;
  std::ostream out(&nothing);
  Host host;
  content.install(host);
  addFileSink(host.log(), logPath);
  app::Runner runner(host, app::RunOptions{}, out);
  SceneFigure figure;
  figure.name = entry.name;
  for (int pass = 0; pass < 2; ++pass) {
    if (runner.start(entry.name).exitCode != app::kExitOk) return figure;
    const double start = host.time();
    const double end = start + (pass == 0 ? kWarmSeconds : kMeasureSeconds);
    while (host.time() < end && host.loader().activeSceneName() == entry.name) {
      const bool first = host.time() == start;
      const SceneShape before = pass == 1 ? shapeOf(host) : SceneShape{};
      const std::uint64_t startsBefore = host.scriptsStarted();
      const std::uint64_t allocationsBefore = heapAllocations();
      host.runFrame(kFrame);
      const std::uint64_t made = heapAllocations() - allocationsBefore;
      if (pass == 0 || host.loader().activeSceneName() != entry.name) continue;
      if (first || !(shapeOf(host) == before) || host.scriptsStarted() != startsBefore) {
        ++figure.eventFrames;
        figure.eventAllocations += made;
        continue;
      }
      ++figure.steadyFrames;
      figure.steadyAllocations += made;
      if (made) figure.allocatingAt.push_back(host.time() - start);
    }
  }
  return figure;
}

bool reportScenes() {
  std::vector<content::Issue> issues;
  const std::string dir = std::string(TRAINER_SOURCE_DIR) + "/content";
  const auto content = content::Content::load(dir, issues);
  if (!content) {
    std::printf("the bundled content does not load\n");
    return false;
  }
  const std::string logPath = (std::filesystem::temp_directory_path() / "bench_frame_trainer.log").string();
  Host probe;
  content->install(probe);
  std::printf(
      "\nHeap allocations per steady frame of each bundled scene (goal: 0), in %.0f s from its start\n",
      kMeasureSeconds);
  std::printf("  %-26s %12s %14s   %s\n", "scene", "per frame", "steady frames",
              "event frames (allocations)");
  bool met = true;
  for (const SceneEntry& entry : probe.loader().scenes()) {
    const SceneFigure f = measureScene(*content, entry, logPath);
    const double perFrame =
        f.steadyFrames ? static_cast<double>(f.steadyAllocations) / static_cast<double>(f.steadyFrames) : 0;
    std::printf("  %-26s %12.3f %14llu   %llu (%llu)\n", f.name.c_str(), perFrame,
                static_cast<unsigned long long>(f.steadyFrames),
                static_cast<unsigned long long>(f.eventFrames),
                static_cast<unsigned long long>(f.eventAllocations));
    for (std::size_t i = 0; i < f.allocatingAt.size() && i < 5; ++i)
      std::printf("      a steady frame at %.3f s allocated\n", f.allocatingAt[i]);
    met = met && f.steadyFrames > 0 && f.steadyAllocations == 0;
  }
  std::printf("  %s\n", met ? "goal met" : "goal NOT met");
  std::filesystem::remove(logPath);
  return met;
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::heapCounterWorks()) {
    std::fprintf(stderr, "the heap counter does not see malloc and operator new in this process\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  Recorder recorder;
  benchmark::RunSpecifiedBenchmarks(&recorder);
  const auto& ns = recorder.nanoseconds;
  bool ratioMet = true;
  if (ns.count("BM_HostFrame") && ns.count("BM_VirtualCalls") && ns.count("BM_DevirtualisedLoop")) {
    const double host = ns.at("BM_HostFrame");
    const double ratio = host / ns.at("BM_VirtualCalls");
    ratioMet = ratio <= kGoalRatio;
    std::printf("\nFrame of %d updating scripts + %d waiting routines, measured in this run (%s):\n", kCount,
                kCount, bench::machineLoad().c_str());
    std::printf("  against %d real virtual calls:    %.2fx (goal: at most %.1fx) %s\n", kCount, ratio,
                kGoalRatio, ratioMet ? "goal met" : "goal NOT met");
    std::printf(
        "  against the devirtualised loop: %.2fx (not a goal: there the compiler made the calls adds)\n",
        host / ns.at("BM_DevirtualisedLoop"));
  }
  bool lookupMet = true;
  if (ns.count("BM_LookupByKind") && ns.count("BM_LookupByLanguage")) {
    const double ratio = ns.at("BM_LookupByKind") / ns.at("BM_LookupByLanguage");
    lookupMet = ratio <= kGoalLookupRatio;
    std::printf(
        "\nComponent lookups of %d UI objects (a group, a control by its base class, a missing toggle):\n",
        kCount);
    std::printf("  by kind against the language's type test: %.2fx (goal: at most %.1fx) %s\n", ratio,
                kGoalLookupRatio, lookupMet ? "goal met" : "goal NOT met");
  }
  const bool scenesMet = reportScenes();
  benchmark::Shutdown();
  return scenesMet && ratioMet && lookupMet ? 0 : 1;
}
