// The browser build's frame on the restaurant scene: the host's frame and the view export, over
// the restaurant part of the demo route played by pointing, as the page drives it. Built twice,
// natively (bench_web_frame) and to WebAssembly for headless Chromium (the web preset's bench-page/);
// bench/web_vs_native runs both and sets the host frame times side by side.
//
//   bench_web_frame [CONTENT_DIR] [TRAINEE]     defaults: the bundled content and its demo.trainee
//
// Prints its figures against their goals, and a last line "figures host_ms=... view_ms=...
// view_p99_ms=... steady_allocations=..." for the comparison.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"  // the counting operator new below uses malloc

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "platform/Camera.h"
#include "platform/FileSystem.h"
#include "platform/PrefStore.h"
#include "platform/WebClient.h"
#include "view/View.h"
#include "web/Session.h"

namespace {
long g_allocations = 0;  // the frame loop has one thread
}

void* operator new(std::size_t size) {
  ++g_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace trainer;
using Clock = std::chrono::steady_clock;

constexpr double kFrame = 1.0 / 72.0;
constexpr const char* kScene = "3. Tamwick Restaurant";
constexpr double kWaitLimit = 120;  // scene seconds a control is waited for

#ifndef TRAINER_SOURCE_DIR
#define TRAINER_SOURCE_DIR "."
#endif

Services memoryServices(Log&) {
  Services s;
  s.prefs = std::make_unique<MemoryPrefStore>();
  s.files = std::make_unique<MemoryFileSystem>();
  s.web = std::make_unique<OfflineWebClient>();
  return s;
}

// The clicks and toggles the trainee makes in the restaurant scene.
std::vector<std::string> restaurantSteps(const std::string& file) {
  std::ifstream in(file);
  std::vector<std::string> steps;
  bool inScene = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("scene ", 0) == 0) inScene = line.substr(6) == kScene;
    if (!inScene) continue;
    if (line.rfind("click ", 0) == 0) steps.push_back(line.substr(6));
    if (line.rfind("toggle ", 0) == 0) steps.push_back(line.substr(7));
  }
  return steps;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Plays the route as the page would, pointing at each control until it is the one under the
// pointer, then pressing and releasing it; keeps every frame's pointer for the replays.
class Recorder {
 public:
  explicit Recorder(Host& host) : host_(host) {}

  bool press(const std::string& path) {
    const double until = host_.time() + kWaitLimit;
    while (host_.time() < until) {
      SceneObject* object = host_.find(path);
      Selectable* control = object ? object->getComponent<Selectable>() : nullptr;
      const UiGeometry::Element* element = object ? host_.uiGeometry().find(*object) : nullptr;
      if (control && element) target_ = element->world.centre;
      frame(false);
      if (control && host_.uiInput().hovered() == control) {
        frame(true);
        frame(false);
        return true;
      }
    }
    return false;
  }

  void runUntilSceneChanges(double seconds) {
    const std::string scene = host_.loader().activeSceneName();
    const double until = host_.time() + seconds;
    while (host_.time() < until && host_.loader().activeSceneName() == scene) frame(false);
  }

  std::vector<UiPointer> pointers;

 private:
  void frame(bool down) {
    const Camera* head = host_.mainCamera();
    const glm::vec3 origin = head ? head->object().transform().position() : glm::vec3(0, 1.2f, 0);
    pointers.push_back({origin, target_ - origin, down});
    host_.uiInput().setPointer(pointers.back());
    host_.runFrame(kFrame);
  }

  Host& host_;
  glm::vec3 target_{0, 1.2f, 2};
};

struct Replay {
  std::unique_ptr<web::Session> session;
  std::string error;
};

Replay start(const std::string& content) {
  Replay r;
  r.session = std::make_unique<web::Session>([](const std::string&) {});
  r.error = r.session->start(content, "", kScene, memoryServices);
  return r;
}

// Milliseconds a host frame takes, over the whole replay: the clock is read twice, so its
// resolution (coarse in a browser) does not count.
double replayHost(Host& host, const std::vector<UiPointer>& pointers) {
  const auto t0 = Clock::now();
  for (const UiPointer& p : pointers) {
    host.uiInput().setPointer(p);
    host.runFrame(kFrame);
  }
  return ms(Clock::now() - t0) / static_cast<double>(pointers.size());
}

// Milliseconds of a whole replay of trainer_frame as the page calls it: the host's frame and the
// view export after it.
double replayRoute(Host& host, const std::vector<UiPointer>& pointers) {
  web::View view;
  const auto t0 = Clock::now();
  for (const UiPointer& p : pointers) {
    host.uiInput().setPointer(p);
    host.runFrame(kFrame);
    view.fill(host);
  }
  return ms(Clock::now() - t0);
}

struct ViewFigures {
  std::vector<double> times;  // ms per fill
  std::size_t records = 0;    // drawables of the frame halfway through
  std::size_t objects = 0;    // objects of its scene
  long steadyAllocations = 0;
  long steadyFrames = 0;
  long otherAllocations = 0;  // in frames whose drawables or strings changed
  long otherFrames = 0;
};

// Each frame's view export, timed on its own.
ViewFigures replayView(Host& host, const std::vector<UiPointer>& pointers) {
  ViewFigures f;
  f.times.reserve(pointers.size());
  web::View view;
  for (const UiPointer& p : pointers) {
    host.uiInput().setPointer(p);
    host.runFrame(kFrame);
    const auto rebuilds = view.rebuilds();
    const auto changes = view.stringChanges();
    const long allocations = g_allocations;
    const auto t0 = Clock::now();
    view.fill(host);
    const auto t1 = Clock::now();
    // A steady frame: the same drawables, no string with new bytes.
    if (view.rebuilds() == rebuilds && view.stringChanges() == changes) {
      f.steadyAllocations += g_allocations - allocations;
      ++f.steadyFrames;
    } else {
      f.otherAllocations += g_allocations - allocations;
      ++f.otherFrames;
    }
    f.times.push_back(ms(t1 - t0));
    if (f.times.size() == pointers.size() / 2) {
      f.records = view.recordCount();
      const auto count = [&f](auto& self, SceneObject& o) -> void {
        ++f.objects;
        for (std::size_t i = 0; i < o.childCount(); ++i) self(self, *o.child(i));
      };
      host.forEachRoot([&count](SceneObject& root) { count(count, root); });
    }
  }
  return f;
}

double mean(const std::vector<double>& v) {
  double sum = 0;
  for (double x : v) sum += x;
  return v.empty() ? 0 : sum / static_cast<double>(v.size());
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string content = argc > 1 ? argv[1] : std::string(TRAINER_SOURCE_DIR) + "/content";
  const std::string trainee = argc > 2 ? argv[2] : content + "/demo.trainee";
  const auto steps = restaurantSteps(trainee);
  if (steps.empty()) {
    fmt::print(stderr, "bench_web_frame: no clicks in the scene \"{}\" of {}\n", kScene, trainee);
    return 2;
  }

  Replay recorded = start(content);
  if (!recorded.error.empty()) {
    fmt::print(stderr, "bench_web_frame: {}\n", recorded.error);
    return 2;
  }
  Host& host = recorded.session->host();
  Recorder recorder(host);
  for (const auto& path : steps)
    if (!recorder.press(path)) {
      fmt::print(stderr, "bench_web_frame: \"{}\" could not be pointed at within {} s\n", path, kWaitLimit);
      return 1;
    }
  recorder.runUntilSceneChanges(60);
  const auto& pointers = recorder.pointers;
  const std::int32_t score = host.prefs().getInt("TamwickScore");

  // The same frames again on fresh hosts: the host alone, a few times over, then with the view.
  constexpr int kRuns = 5;
  std::vector<double> hostRuns;
  for (int i = 0; i < kRuns; ++i) {
    Replay r = start(content);
    hostRuns.push_back(replayHost(r.session->host(), pointers));
    if (r.session->host().prefs().getInt("TamwickScore") != score) {
      fmt::print(stderr, "bench_web_frame: a replay scored differently from the run it replays\n");
      return 1;
    }
  }
  // The route whole, host and view together, as often, once the engine has compiled its hot code
  // (a browser's optimising tier compiles in the background, and a loaded machine may leave a
  // second replay still partly unoptimised): warm-up replays go on until one is no more than 5%
  // faster than the one before it, and are not counted.
  constexpr int kMinWarmUps = 2, kMaxWarmUps = 6;
  const auto routeOnce = [&] {
    Replay r = start(content);
    return replayRoute(r.session->host(), pointers);
  };
  std::vector<double> warmUps{routeOnce()};
  for (;;) {
    warmUps.push_back(routeOnce());
    const std::size_t n = warmUps.size();
    if (n >= kMaxWarmUps || (n >= kMinWarmUps && warmUps[n - 1] >= 0.95 * warmUps[n - 2])) break;
  }
  std::vector<double> routeRuns;
  for (int i = 0; i < kRuns; ++i) routeRuns.push_back(routeOnce());
  Replay viewed = start(content);
  const ViewFigures f = replayView(viewed.session->host(), pointers);

  const double hostMedian = percentile(hostRuns, 0.5);
  const double viewMean = mean(f.times), view99 = percentile(f.times, 0.99);
  fmt::print("{} frames of the restaurant scene ({} answers pointed at, {} points), {:.0f} s of scene time\n",
             pointers.size(), steps.size(), score, host.time());
  fmt::print("host frame:  median of {} runs {:.4f} ms (fastest {:.4f} ms)\n", kRuns, hostMedian,
             percentile(hostRuns, 0.0));
  fmt::print("view export: {} drawables of {} objects halfway through\n", f.records, f.objects);
  fmt::print(
      "view export: mean {:.4f} ms, 99th percentile {:.4f} ms, max {:.4f} ms   goal: under 0.2 ms   {}\n",
      viewMean, view99, percentile(f.times, 1.0), view99 < 0.2 ? "met" : "MISSED");
  // What the page's trainer_frame costs: the host's frame and the view export after it.
  // Medians: the few frames whose scene changed are counted in the mean above.
  const double frameUs = (hostMedian + percentile(f.times, 0.5)) * 1000;
  fmt::print(
      "trainer_frame (host frame and view export, medians): {:.2f} us   goal: at most 5 us   ratio {:.2f}   "
      "{}\n",
      frameUs, frameUs / 5, frameUs <= 5 ? "met" : "MISSED");
  fmt::print("view export: {} allocations in {} steady frames   goal: none   {}\n", f.steadyAllocations,
             f.steadyFrames, f.steadyAllocations == 0 ? "met" : "MISSED");
  fmt::print("view export: {} allocations in the {} frames whose drawables or strings changed\n",
             f.otherAllocations, f.otherFrames);
  const double route = percentile(routeRuns, 0.5);
  fmt::print(
      "route (trainer_frame, host and view): median of {} replays after {} to warm up {:.2f} ms for {} "
      "frames\n",
      kRuns, warmUps.size(), route, pointers.size());
  fmt::print("route replays in turn, ms: warm-up");
  for (double t : warmUps) fmt::print(" {:.2f}", t);
  fmt::print(", counted");
  for (double t : routeRuns) fmt::print(" {:.2f}", t);
  fmt::print("\n");
  fmt::print(
      "figures host_ms={:.6f} view_ms={:.6f} view_p99_ms={:.6f} steady_allocations={} route_ms={:.3f}\n",
      hostMedian, viewMean, view99, f.steadyAllocations, route);
  return view99 < 0.2 && frameUs <= 5 && f.steadyAllocations == 0 ? 0 : 1;
}
