// The upload outbox with a backlog, as a headset offline for a week of classes meets it: 10,000
// forms waiting in the outbox file go to an endpoint on 127.0.0.1 that answers at once.
// - while frames run: the program's services (the outbox on its own thread), frames at 72 a
//   second of a scene that logs every frame, into trainer.log as the program does; goals: at
//   least 1,000 forms a second, and no frame slower than 2 ms at the 99th percentile;
// - at the end of a run: the same backlog with no frames run, the wait woken by each answer;
//   goal: at least 1,000 forms a second.
// The cost per delivery stays flat: the first and the last thousand deliveries are timed apart.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "native/LogSinks.h"
#include "native/NativeServices.h"
#include "platform/Host.h"
#include "platform/Script.h"
#include "platform/UploadOutbox.h"
#include "support/MachineLoad.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace trainer;

constexpr int kForms = 10'000;
constexpr double kRateGoal = 1000;  // forms a second
constexpr double kFrameGoalMs = 2;  // 99th percentile
constexpr double kFps = 72;
constexpr double kLongest = 120;  // seconds before a phase gives up

// An endpoint that answers every post with 200 at once, noting when each came.
class Endpoint {
 public:
  Endpoint() {
    server_.Post("/form", [this](const httplib::Request&, httplib::Response& res) {
      times_[static_cast<std::size_t>(count_.fetch_add(1)) % times_.size()] = Clock::now();
      res.status = 200;
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Endpoint() {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/form"; }
  int count() const { return count_.load(); }
  void reset() { count_ = 0; }
  // When post `i` (0-based, of the last ones) came.
  Clock::time_point at(int i) const { return times_[static_cast<std::size_t>(i) % times_.size()]; }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::atomic<int> count_{0};
  std::vector<Clock::time_point> times_ = std::vector<Clock::time_point>(kForms + 16);
  std::thread thread_;
};

// A data directory holding `kForms` forms of the size a restaurant run sends.
std::string backlogDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "bench-outbox-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) std::abort();
  std::string form = "entry.381855013=ABC&entry.585001410=100&entry.933474716=04%3A15";
  while (form.size() < 1200) form += "&entry.1928258914=Greet+and+smile%2C+Correct";
  std::ofstream out(pattern + "/Upload_Outbox.txt");
  for (int i = 0; i < kForms; ++i)
    out << std::hex << 0x100000000000ll + i << std::dec << '\t' << form << '\n';
  return pattern + "/";
}

// A script that writes a line every frame, as the module select's loader does.
class Chatter : public Script {
 public:
  void update() override { log("Still Asyncing"); }
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size())))];
}

struct Figures {
  bool ran = false;
  double seconds = 0;
  int delivered = 0;
  std::vector<double> frameMs;
  double firstThousand = 0, lastThousand = 0;  // seconds
};
Figures g_frames, g_end;

void timeThousands(const Endpoint& endpoint, Figures& f) {
  if (f.delivered < kForms) return;
  f.firstThousand = std::chrono::duration<double>(endpoint.at(999) - endpoint.at(0)).count();
  f.lastThousand =
      std::chrono::duration<double>(endpoint.at(kForms - 1) - endpoint.at(kForms - 1000)).count();
}

Services servicesFor(const Settings& settings, Log& early) { return makeServices(settings, early); }

void BM_BacklogWhileFramesRun(benchmark::State& state) {
  for (auto _ : state) {
    Endpoint endpoint;
    const std::string dir = backlogDir();
    Log early;
    Settings settings{dir, endpoint.url(), ""};
    {
      Host host(servicesFor(settings, early), settings);
      addFileSink(host.log(), dir + kLogFileName);
      host.startScene("Backlog", [](Host& h) { h.createObject("Loader").addComponent<Chatter>(); });
      const auto start = Clock::now();
      auto next = start;
      while (endpoint.count() < kForms && Clock::now() - start < std::chrono::duration<double>(kLongest)) {
        next += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / kFps));
        std::this_thread::sleep_until(next);
        const auto before = Clock::now();
        host.runFrame(1.0 / kFps);
        g_frames.frameMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - before).count());
      }
      g_frames.delivered = endpoint.count();
      g_frames.seconds = std::chrono::duration<double>(endpoint.at(g_frames.delivered - 1) - start).count();
      timeThousands(endpoint, g_frames);
    }
    std::filesystem::remove_all(dir);
    g_frames.ran = true;
  }
}

void BM_BacklogAtTheEndOfARun(benchmark::State& state) {
  for (auto _ : state) {
    Endpoint endpoint;
    const std::string dir = backlogDir();
    Log early;
    Settings settings{dir, endpoint.url(), ""};
    {
      Host host(servicesFor(settings, early), settings);
      const auto start = Clock::now();
      host.outbox().reportAll();
      host.outbox().wait(UploadOutbox::Until::Idle, kLongest);
      g_end.delivered = endpoint.count();
      g_end.seconds = std::chrono::duration<double>(Clock::now() - start).count();
      timeThousands(endpoint, g_end);
    }
    std::filesystem::remove_all(dir);
    g_end.ran = true;
  }
}

BENCHMARK(BM_BacklogWhileFramesRun)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);
BENCHMARK(BM_BacklogAtTheEndOfARun)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

bool report(const char* what, const Figures& f, bool frames) {
  if (!f.ran) return true;
  const double rate = f.seconds > 0 ? f.delivered / f.seconds : 0;
  bool ok = f.delivered == kForms && rate >= kRateGoal;
  std::printf("  %s: %d of %d forms in %.2f s, %.0f forms a second (goal: at least %.0f) %s\n", what,
              f.delivered, kForms, f.seconds, rate, kRateGoal, ok ? "goal met" : "goal NOT met");
  if (f.firstThousand > 0)
    std::printf("    the first thousand in %.3f s, the last in %.3f s (ratio %.2f)\n", f.firstThousand,
                f.lastThousand, f.lastThousand / f.firstThousand);
  if (frames) {
    const double p99 = percentile(f.frameMs, 0.99);
    const bool framesOk = p99 <= kFrameGoalMs;
    std::printf(
        "    %zu frames meanwhile: p50 %.3f ms, p99 %.3f ms, worst %.3f ms (goal: p99 at most %.0f ms) %s\n",
        f.frameMs.size(), percentile(f.frameMs, 0.5), p99, percentile(f.frameMs, 1.0), kFrameGoalMs,
        framesOk ? "goal met" : "goal NOT met");
    ok = ok && framesOk;
    if (std::getenv("TRAINER_BENCH_FRAMES"))
      for (std::size_t i = 0; i < f.frameMs.size(); ++i)
        if (f.frameMs[i] > 1) std::printf("    frame %zu: %.3f ms\n", i, f.frameMs[i]);
  }
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nthe upload outbox with a backlog of %d forms (%s):\n", kForms,
              trainer::bench::machineLoad().c_str());
  bool met = report("while frames run", g_frames, true);
  met = report("at the end of a run", g_end, false) && met;
  return met ? 0 : 1;
}
