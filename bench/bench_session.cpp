// Eight hours of scene time idle in "2. Module Select", run as the program runs it (its log echoed
// and written to a file once a frame): the resident set may grow by less than 1 MB. The scene logs
// a line every other frame for as long as it lasts.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/Runner.h"
#include "content/Content.h"
#include "native/LogSinks.h"
#include "platform/Host.h"

namespace {

using namespace trainer;

constexpr double kFrame = 1.0 / 72.0;
constexpr double kHour = 3600;
constexpr double kSettle = 600;  // ten minutes first, so pools and buffers reach their size
constexpr int kHours = 8;
constexpr double kGoalMegabytes = 1.0;

double residentMegabytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

struct Session {
  bool ran = false;
  double settled = 0;            // MB once settled
  std::vector<double> hourly;    // MB after each hour
  unsigned long long lines = 0;  // log lines written over the eight hours
  double wallSeconds = 0;
};
Session g_session;

void BM_EightHoursInModuleSelect(benchmark::State& state) {
  std::vector<content::Issue> issues;
  const auto content = content::Content::load(std::string(TRAINER_SOURCE_DIR) + "/content", issues);
  if (!content) {
    state.SkipWithError("the bundled content does not load");
    return;
  }
  const std::string logPath = (std::filesystem::temp_directory_path() / "bench_session_trainer.log").string();
  std::filesystem::remove(logPath);
  for (auto _ : state) {
    NullBuffer nothing;
    std::ostream out(&nothing);
    Host host;
    content->install(host);
    addFileSink(host.log(), logPath);
    unsigned long long lines = 0;
    host.log().addSink([&lines](double, std::string_view) { ++lines; });
    app::Runner runner(host, app::RunOptions{}, out);
    if (runner.start("2. Module Select").exitCode != app::kExitOk) {
      state.SkipWithError("the module select does not start");
      return;
    }
    auto runFor = [&](double seconds) {
      const double until = host.time() + seconds;
      while (host.time() + 1e-6 < until) host.runFrame(kFrame);
    };
    runFor(kSettle);
    g_session.settled = residentMegabytes();
    lines = 0;
    for (int h = 0; h < kHours; ++h) {
      runFor(kHour);
      g_session.hourly.push_back(residentMegabytes());
    }
    g_session.lines = lines;
    g_session.ran = host.loader().activeSceneName() == "2. Module Select";
  }
  std::filesystem::remove(logPath);
  state.counters["rss_growth_MB"] =
      g_session.hourly.empty() ? 0 : g_session.hourly.back() - g_session.settled;
}
BENCHMARK(BM_EightHoursInModuleSelect)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_session.ran || g_session.hourly.empty()) {
    std::printf("the session did not run in the module select to its end\n");
    return 1;
  }
  std::printf("\nResident set, idle in \"2. Module Select\" (%llu log lines in %d hours of scene time):\n",
              g_session.lines, kHours);
  std::printf("  after %.0f minutes: %.2f MB\n", kSettle / 60, g_session.settled);
  for (std::size_t h = 0; h < g_session.hourly.size(); ++h)
    std::printf("  after hour %zu:     %.2f MB\n", h + 1, g_session.hourly[h]);
  const double growth = g_session.hourly.back() - g_session.settled;
  std::printf("  growth over %d hours: %.3f MB (goal: under %.0f MB) %s\n", kHours, growth, kGoalMegabytes,
              growth < kGoalMegabytes ? "goal met" : "goal NOT met");
  return growth < kGoalMegabytes ? 0 : 1;
}
