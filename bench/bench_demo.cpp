// A whole restaurant run of the bundled content, driven by its demo trainee, from the start scene
// to the scoreboard at 72 frames a second: in-process on the in-memory services (goal: at least
// 80,000 times real time), and as the whole `trainer demo` process on a fresh data directory,
// from its start to its exit (goal: at least 10,000 times real time on a quiet machine). Its
// yardstick, run in turn with it so that both meet the same load: the process that only starts
// and loads, `trainer run` with a trainee script that ends at once, on a fresh data directory too
// (goal: the demo at most 1.3 times its time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/Runner.h"
#include "app/TraineeScript.h"
#include "content/Content.h"
#include "platform/Host.h"
#include "support/MachineLoad.h"

extern char** environ;

namespace {

using namespace trainer;

constexpr double kInProcessGoal = 80000;
constexpr double kProcessGoal = 10000;
constexpr double kAgainstStartGoal = 1.3;

// The run's log and echo lines go nowhere; printing them is not what is measured.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::map<std::string, double> g_timesRealTime;
std::map<std::string, double> g_againstStart;  // the demo's time over the start-only process's
double g_sceneSeconds = 0;                     // scene time of one run, the same in and out of process

void BM_DemoRun(benchmark::State& state) {
  const std::string dir = std::string(TRAINER_SOURCE_DIR) + "/content";
  std::vector<content::Issue> issues;
  const auto loaded = content::Content::load(dir, issues);
  std::vector<app::ScriptError> errors;
  const auto script = app::loadTraineeScript(dir + "/demo.trainee", errors);
  if (!loaded || !errors.empty()) {
    state.SkipWithError("the bundled content or its demo trainee does not load");
    return;
  }
  NullBuffer nothing;
  std::ostream out(&nothing);
  double sceneSeconds = 0, wallSeconds = 0;
  for (auto _ : state) {
    const auto wallStart = std::chrono::steady_clock::now();
    Host host;
    loaded->install(host);
    app::Runner runner(host, app::RunOptions{}, out);
    app::Outcome outcome = runner.start();
    if (outcome.exitCode == app::kExitOk) outcome = runner.run(script);
    if (outcome.exitCode != app::kExitOk) {
      state.SkipWithError(outcome.message.c_str());
      return;
    }
    sceneSeconds += runner.elapsed();
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  }
  g_sceneSeconds = sceneSeconds / static_cast<double>(state.iterations());
  g_timesRealTime["in-process run"] = sceneSeconds / wallSeconds;
  state.counters["scene_s_per_run"] = g_sceneSeconds;
  state.counters["x_real_time"] = sceneSeconds / wallSeconds;
}
BENCHMARK(BM_DemoRun)->Unit(benchmark::kMillisecond);

// Starts the program with `args` and its output to /dev/null and waits for it; false unless it
// exits 0.
bool runProgram(std::vector<std::string> args, rusage& usage) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  args.insert(args.begin(), TRAINER_BINARY);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, TRAINER_BINARY, &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return false;
  int status = 0;
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

struct ProcessTimes {
  double wall = 0, cpu = 0;
};

// Runs the program once on a fresh data directory below `base`, adding its wall and CPU time.
bool timeProgram(const std::filesystem::path& base, int run, std::vector<std::string> args,
                 ProcessTimes& into) {
  const auto dataDir = base / std::to_string(run);
  std::filesystem::create_directories(dataDir);
  args.push_back("--data-dir");
  args.push_back(dataDir.string() + "/");
  rusage usage{};
  const auto wallStart = std::chrono::steady_clock::now();
  const bool ok = runProgram(std::move(args), usage);
  into.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
  into.cpu += seconds(usage.ru_utime) + seconds(usage.ru_stime);
  return ok;
}

// The program's own start, content load, store and files, its log file, its output and its exit
// are all inside the figure. Each run gets a fresh data directory, as on a first run. The
// start-only process runs right after each demo, so a change in the machine's load meets both.
void BM_DemoProgram(benchmark::State& state) {
  if (g_sceneSeconds <= 0) {
    state.SkipWithError("needs the in-process run first, for the scene time of a run");
    return;
  }
  const auto base = std::filesystem::temp_directory_path() / ("bench_demo_" + std::to_string(getpid()));
  std::filesystem::create_directories(base);
  const std::string startOnly = (base / "start-only.trainee").string();
  std::ofstream(startOnly) << "end\n";
  ProcessTimes demo, start;
  int run = 0;
  for (auto _ : state) {
    const bool ok = timeProgram(base, run++, {"demo"}, demo) &&
                    timeProgram(base, run++, {"run", "--script", startOnly}, start);
    if (!ok) {
      state.SkipWithError("trainer demo or the start-only run did not exit with 0");
      break;
    }
  }
  std::filesystem::remove_all(base);
  const double runs = static_cast<double>(state.iterations());
  g_timesRealTime["whole process"] = g_sceneSeconds * runs / demo.wall;
  g_timesRealTime["whole process, its CPU time only"] = g_sceneSeconds * runs / demo.cpu;
  g_againstStart["wall time"] = demo.wall / start.wall;
  g_againstStart["CPU time"] = demo.cpu / start.cpu;
  state.counters["x_real_time"] = g_sceneSeconds * runs / demo.wall;
  state.counters["demo_ms"] = demo.wall / runs * 1e3;
  state.counters["start_only_ms"] = start.wall / runs * 1e3;
  state.counters["demo_cpu_ms"] = demo.cpu / runs * 1e3;
  state.counters["start_only_cpu_ms"] = start.cpu / runs * 1e3;
}
BENCHMARK(BM_DemoProgram)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nA demo run of %.1f s of scene time, in times real time (%s):\n", g_sceneSeconds,
              bench::machineLoad().c_str());
  bool met = true;
  auto report = [&](const char* what, double goal) {
    const auto it = g_timesRealTime.find(what);
    if (it == g_timesRealTime.end()) return;
    const bool ok = goal <= 0 || it->second >= goal;
    met = met && ok;
    if (goal > 0)
      std::printf("  %-34s %10.0fx (goal: at least %.0fx) %s\n", what, it->second, goal,
                  ok ? "goal met" : "goal NOT met");
    else
      std::printf("  %-34s %10.0fx (the wall time less any wait)\n", what, it->second);
  };
  report("in-process run", kInProcessGoal);
  report("whole process", kProcessGoal);
  report("whole process, its CPU time only", 0);
  if (!g_againstStart.empty())
    std::printf("The whole demo process against the process that only starts and loads, run in turn:\n");
  for (const auto& [what, ratio] : g_againstStart) {
    const bool ok = ratio <= kAgainstStartGoal;
    met = met && ok;
    std::printf("  %-34s %10.2fx (goal: at most %.1fx) %s\n", what.c_str(), ratio, kAgainstStartGoal,
                ok ? "goal met" : "goal NOT met");
  }
  return met ? 0 : 1;
}
