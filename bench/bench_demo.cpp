// A whole restaurant run of the bundled content, driven by its demo trainee, in-process on the
// in-memory services: from the start scene to the scoreboard. Reports scene seconds per wall
// second at 72 frames a second (the goal is at least 5,000).
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/Runner.h"
#include "app/TraineeScript.h"
#include "content/Content.h"
#include "platform/Host.h"

namespace {

using namespace trainer;

// The run's log and echo lines go nowhere; printing them is not what is measured.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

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
  state.counters["scene_s_per_run"] = sceneSeconds / static_cast<double>(state.iterations());
  state.counters["x_real_time"] = sceneSeconds / wallSeconds;
}
BENCHMARK(BM_DemoRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
