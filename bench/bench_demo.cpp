// A whole restaurant run of the bundled content, driven by its demo trainee, from the start scene
// to the scoreboard at 72 frames a second: in-process on the in-memory services (goal: at least
// 80,000 times real time), and as the whole `trainer demo` process on a fresh data directory,
// from its start to its exit (goal: at least 10,000 times real time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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

// The run's log and echo lines go nowhere; printing them is not what is measured.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

std::map<std::string, double> g_timesRealTime;
double g_sceneSeconds = 0;  // scene time of one run, the same in and out of process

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

// Starts `trainer demo` with its output to /dev/null and waits for it; false unless it exits 0.
bool runProgram(const std::string& dataDir, rusage& usage) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  std::string program = TRAINER_BINARY, command = "demo", flag = "--data-dir", where = dataDir;
  char* argv[] = {program.data(), command.data(), flag.data(), where.data(), nullptr};
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, program.c_str(), &files, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  if (spawned != 0) return false;
  int status = 0;
  if (wait4(pid, &status, 0, &usage) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
}

// The program's own start, content load, store and files, its log file, its output and its exit
// are all inside the figure. Each run gets a fresh data directory, as on a first run.
void BM_DemoProgram(benchmark::State& state) {
  if (g_sceneSeconds <= 0) {
    state.SkipWithError("needs the in-process run first, for the scene time of a run");
    return;
  }
  const auto base = std::filesystem::temp_directory_path() / ("bench_demo_" + std::to_string(getpid()));
  double wallSeconds = 0, cpuSeconds = 0;
  int run = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto dataDir = base / std::to_string(run++);
    std::filesystem::create_directories(dataDir);
    state.ResumeTiming();
    rusage usage{};
    const auto wallStart = std::chrono::steady_clock::now();
    const bool ok = runProgram(dataDir.string() + "/", usage);
    wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    cpuSeconds += seconds(usage.ru_utime) + seconds(usage.ru_stime);
    if (!ok) {
      state.SkipWithError("trainer demo did not exit with 0");
      break;
    }
  }
  std::filesystem::remove_all(base);
  const double runs = static_cast<double>(state.iterations());
  g_timesRealTime["whole process"] = g_sceneSeconds * runs / wallSeconds;
  g_timesRealTime["whole process, its CPU time only"] = g_sceneSeconds * runs / cpuSeconds;
  state.counters["x_real_time"] = g_sceneSeconds * runs / wallSeconds;
  state.counters["cpu_ms_per_run"] = cpuSeconds / runs * 1e3;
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
  return met ? 0 : 1;
}
