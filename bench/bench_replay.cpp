// Recording and replay of a whole restaurant run of the bundled content at 72 frames a second:
// what recording adds to each frame (goal: at most 1% of a 72 Hz frame), how fast a recording
// plays again headless (goal: at least 10,000 times real time), and how large the recording of a
// whole run is (goal: under 200 KB), for the demo's clicks, for the same route pointed at with
// rays, and as an estimate for a page whose pointer moves in every frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/Runner.h"
#include "app/TraineeScript.h"
#include "content/Content.h"
#include "run/Recorder.h"
#include "run/Replay.h"
#include "run/Run.h"

namespace {

using namespace trainer;

constexpr double kFrameBudgetSeconds = 1.0 / 72;
// A share of the frame budget: 1% of 13.9 ms is about 139 us a frame.
constexpr double kRecordingShareGoal = 0.01;
constexpr double kReplayGoal = 10000;
constexpr double kSizeGoalBytes = 200 * 1024;

const std::string kContent = std::string(TRAINER_SOURCE_DIR) + "/content";

// Swallows the runner's output so that no terminal or file is timed. Returning the character or
// the full count reports success, which keeps the stream from going into a failed state.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

// Figures of one run. `sceneSeconds` is the runner's elapsed time, which BM_Replay sets against
// wall time; `recording` stays empty when the run was not recorded.
struct Measured {
  double runSeconds = 0;  // wall time of one run
  std::uint64_t frames = 0;
  double sceneSeconds = 0;
  std::string recording;
};
// Keyed by route, with "_recorded" added for the recorded twin; main() and BM_Replay build or
// spell out the same keys.
std::map<std::string, Measured> g_runs;
// Zero in these figures means that the benchmark gave no result, and main() then prints no line
// for it.
double g_replayTimesRealTime = 0;
double g_pageBytesPerFrame = 0;
double g_pageSecondsPerFrame = 0;

// One run of `script` on memory services, written down when `record` is set.
bool runOnce(const app::TraineeScript& script, bool record, Measured& m, std::string& error) {
  NullBuffer nothing;
  std::ostream out(&nothing);
  run::Recorder recorder;
  run::Run run([](const std::string&) {});
  // A value that tests true means the load failed.
  if (run.load(kContent, [](const std::string&) {})) {
    error = "the bundled content does not load";
    return false;
  }
  Services services;
  // The recorder has to wrap the services before run.open() takes them over.
  if (record) services = recorder.observe(std::move(services));
  Settings settings;
  settings.dataDir = "memory/";
  // Loading the content is left out of the time; opening the host, starting, playing the script
  // and finishing the recording are in it.
  const auto start = std::chrono::steady_clock::now();
  Host& host = run.open(std::move(services), settings);
  app::Runner runner(host, app::RunOptions{}, out);
  if (record) runner.record(recorder, {run.content().digest(), {}, {}, 1, false, "bench", {}});
  app::Outcome outcome = runner.start();
  // The script runs only after a good start, so the check below handles a failure of either step.
  if (outcome.exitCode == app::kExitOk) outcome = runner.run(script);
  if (outcome.exitCode != app::kExitOk) {
    error = outcome.message;
    return false;
  }
  m.frames = host.frameCount();
  m.sceneSeconds = runner.elapsed();
  // Finished before the clock is read, so this cost counts as part of what recording adds.
  if (record) m.recording = recorder.finish();
  m.runSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

void BM_Run(benchmark::State& state, const std::string& key, const std::string& file, bool record) {
  std::vector<app::ScriptError> errors;
  const auto script = app::loadTraineeScript(file, errors);
  if (!errors.empty()) {
    state.SkipWithError("the trainee script does not load");
    return;
  }
  Measured m, total;
  std::string error;
  for (auto _ : state) {
    if (!runOnce(script, record, m, error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    total.runSeconds += m.runSeconds;
  }
  // Only the time is averaged; the frame count, scene time and recording are those of the last
  // iteration.
  m.runSeconds = total.runSeconds / static_cast<double>(state.iterations());
  g_runs[key] = m;
  state.counters["frames"] = static_cast<double>(m.frames);
  state.counters["ns_per_frame"] = m.runSeconds / static_cast<double>(m.frames) * 1e9;
  if (record) state.counters["recording_bytes"] = static_cast<double>(m.recording.size());
}
const std::string kPointed = std::string(TRAINER_SOURCE_DIR) + "/tests/app/scripts/demo_point.trainee";
// Each route is run twice with the same script, without and with recording, because main() takes
// the difference of the two as the cost of recording.
BENCHMARK_CAPTURE(BM_Run, clicked, "clicked", kContent + "/demo.trainee", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, clicked_recorded, "clicked_recorded", kContent + "/demo.trainee", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, pointed, "pointed", kPointed, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Run, pointed_recorded, "pointed_recorded", kPointed, true)
    ->Unit(benchmark::kMillisecond);

// The pointed run's recording played again to its end, headless.
void BM_Replay(benchmark::State& state) {
  const auto it = g_runs.find("pointed_recorded");
  // Happens when a filter leaves out the recorded run, or when that run failed before storing its
  // figures.
  if (it == g_runs.end()) {
    state.SkipWithError("the recorded run did not run");
    return;
  }
  const Measured& m = it->second;
  double wall = 0;
  for (auto _ : state) {
    // The clock starts before the replay is made, so opening the recording counts against the
    // speed as well as playing it.
    const auto start = std::chrono::steady_clock::now();
    run::Replay replay([](const std::string&) {});
    if (auto refused = replay.open(m.recording, kContent, [](const std::string&) {})) {
      state.SkipWithError(refused->message.c_str());
      return;
    }
    const run::ReplayOutcome outcome = replay.play();
    // A replay that does not match gives no speed: returning here skips the assignment below.
    if (outcome.kind != run::ReplayOutcome::Kind::Matched) {
      state.SkipWithError(outcome.message.c_str());
      return;
    }
    wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  // For example, 300 s of scene replayed 10 times in 0.2 s of wall time is 300 * 10 / 0.2 = 15,000
  // times real time.
  g_replayTimesRealTime = m.sceneSeconds * static_cast<double>(state.iterations()) / wall;
  state.counters["x_real_time"] = g_replayTimesRealTime;
}
// Registered after the runs because benchmarks run in that order by default, and this one needs
// the recording that "pointed_recorded" leaves in g_runs.
BENCHMARK(BM_Replay)->Unit(benchmark::kMillisecond);

// A page's frame as it is written down: a ray that moves in every frame and a frame time that
// jitters, put on the recording's grids first.
void BM_PageFrameWritten(benchmark::State& state) {
  run::RecordingWriter writer(run::RecordingFacts{});
  writer.start();
  run::FrameTimeGrid grid;
  // Taken after start(), so that what the writer already holds does not count towards the bytes
  // per frame.
  const std::size_t before = writer.size();
  std::uint64_t i = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    run::FrameInput in;
    in.clipsByPage = true;
    const float t = static_cast<float>(i) * 0.01f;
    // The direction follows two waves of different speed, so it does not settle into a short
    // repeating path. The last value flips every 40 frames: true for 0 to 39, false for 40 to 79.
    in.pointer = UiPointer{
        {0.0f, 1.6f, 0.0f}, {std::sin(t) * 0.4f, std::cos(t * 0.7f) * 0.2f, 0.9f}, (i / 40) % 2 == 0};
    run::snapToGrids(in);
    // The frame time swings by up to 1 ms around 13.9 ms, so roughly 12.9 to 14.9 ms.
    writer.frame(grid.next(1.0 / 72 + 0.001 * std::sin(static_cast<double>(i) * 1.7)), in);
    ++i;
  }
  // Making up the pointer and snapping it are inside this time too, so it is more than the cost of
  // writing alone.
  g_pageSecondsPerFrame = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                          static_cast<double>(i);
  g_pageBytesPerFrame = static_cast<double>(writer.size() - before) / static_cast<double>(i);
  state.counters["bytes_per_frame"] = g_pageBytesPerFrame;
}
BENCHMARK(BM_PageFrameWritten);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  bool allMet = true;
  // Besides choosing the word to print, each call folds its result into the exit code, so dropping
  // a printed line also drops its goal.
  auto verdict = [&allMet](bool met) {
    allMet = allMet && met;
    return met ? "met" : "NOT MET";
  };
  std::printf("\nRecording and replay of a whole restaurant run at 72 frames a second:\n");
  for (const char* route : {"clicked", "pointed"}) {
    const auto plain = g_runs.find(route);
    const auto recorded = g_runs.find(std::string(route) + "_recorded");
    if (plain == g_runs.end() || recorded == g_runs.end()) continue;
    // Recorded 150 ms against plain 144 ms over 20,000 frames is 6 ms / 20,000 = 300 ns a frame.
    const double extra = (recorded->second.runSeconds - plain->second.runSeconds) /
                         static_cast<double>(recorded->second.frames);
    // Noise can make the recorded run the faster one; the share is then held at 0, while the
    // nanoseconds printed keep their minus sign.
    const double share = std::max(0.0, extra) / kFrameBudgetSeconds;
    const double bytes = static_cast<double>(recorded->second.recording.size());
    std::printf(
        "  %-8s %6llu frames (%.0f s): recording adds %7.0f ns a frame, %.5f%% of a 72 Hz frame "
        "(goal: at most %.0f%%, %.5f of the goal) %s\n",
        route, static_cast<unsigned long long>(recorded->second.frames), recorded->second.sceneSeconds,
        extra * 1e9, share * 100, kRecordingShareGoal * 100, share / kRecordingShareGoal,
        verdict(share <= kRecordingShareGoal));
    std::printf("  %-8s recording of the whole run: %.1f KB (goal: under %.0f KB, %.3f of the goal) %s\n",
                route, bytes / 1024, kSizeGoalBytes / 1024, bytes / kSizeGoalBytes,
                verdict(bytes < kSizeGoalBytes));
  }
  if (g_replayTimesRealTime > 0)
    std::printf(
        "  replay of the pointed run, headless: %.0fx real time (goal: at least %.0fx, %.2f times the goal) "
        "%s\n",
        g_replayTimesRealTime, kReplayGoal, g_replayTimesRealTime / kReplayGoal,
        verdict(g_replayTimesRealTime >= kReplayGoal));
  if (g_pageBytesPerFrame > 0) {
    const auto pointed = g_runs.find("pointed_recorded");
    // Uses the length of the pointed run when there is one, else 20,000 frames. At 9 bytes a
    // frame, 20,000 frames make 180,000 bytes, or 175.8 KB.
    const double frames = pointed != g_runs.end() ? static_cast<double>(pointed->second.frames) : 20000;
    const double bytes = g_pageBytesPerFrame * frames;
    std::printf(
        "  a page whose ray moves in every frame: %.1f bytes a frame, %.1f KB for a run of as many frames "
        "(goal: under %.0f KB, %.3f of the goal) %s\n",
        g_pageBytesPerFrame, bytes / 1024, kSizeGoalBytes / 1024, bytes / kSizeGoalBytes,
        verdict(bytes < kSizeGoalBytes));
    const double share = g_pageSecondsPerFrame / kFrameBudgetSeconds;
    std::printf("  writing such a frame down: %.0f ns, %.5f%% of a 72 Hz frame (goal: at most %.0f%%) %s\n",
                g_pageSecondsPerFrame * 1e9, share * 100, kRecordingShareGoal * 100,
                verdict(share <= kRecordingShareGoal));
  }
  // Goals whose benchmarks gave no figures were not judged, so they do not turn the exit code to
  // 1.
  return allMet ? 0 : 1;
}
