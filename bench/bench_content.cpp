// Loading a scene from its file to its first frame. The generated scene is sized like the
// restaurant scene: 25 question panels of 4 answer buttons, each button bound three times, and
// some 60 further objects with components. Then scenes of 1,000 to 300,000 objects, from their
// text to their first frame: the cost per object stays flat (goal: within 1.5x from 1,000 to
// 300,000).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "content/BundledTypes.h"
#include "content/Content.h"
#include "content/SceneFormat.h"
#include "platform/Button.h"
#include "platform/Host.h"
#include "platform/MeshRenderer.h"
#include "platform/PanelGroup.h"
#include "platform/SpriteRenderer.h"
#include "platform/TextLabel.h"
#include "platform/TypeRegistry.h"
#include "support/MachineLoad.h"

namespace trainer::bench {

class BenchController : public Script {
 public:
  std::vector<Ref<PanelGroup>> panels;
  std::vector<ClipRef> idleClips;
  Ref<ClipPlayer> mainPlayer;
  Ref<MeshRenderer> sphere;
  int answered = 0;
  void awake() override {}
  void waitThenPlay(ClipRef) { ++answered; }
};

class BenchAnswer : public Script {
 public:
  Ref<TextLabel> label;
  int presses = 0;
  void Verdict(Button*) { ++presses; }
  void Record() { ++presses; }
};

TRAINER_REGISTER(BenchController) {
  t.field("panels", &BenchController::panels);
  t.field("idleClips", &BenchController::idleClips);
  t.field("mainPlayer", &BenchController::mainPlayer);
  t.field("sphere", &BenchController::sphere);
  t.method("waitThenPlay", &BenchController::waitThenPlay);
}

TRAINER_REGISTER(BenchAnswer) {
  t.field("label", &BenchAnswer::label);
  t.method("Verdict", &BenchAnswer::Verdict);
  t.method("Record", &BenchAnswer::Record);
}

namespace {

// The bundled types and the two of this benchmark.
const TypeRegistry& benchTypes() {
  static const TypeRegistry types = [] {
    TypeRegistry t;
    content::registerBundledTypes(t);
    t.add<BenchController>("BenchController");
    t.add<BenchAnswer>("BenchAnswer");
    return t;
  }();
  return types;
}

using Json = nlohmann::ordered_json;

struct Folder {
  std::string dir;
  Folder() {
    std::random_device random;
    dir = (std::filesystem::temp_directory_path() / ("trainer-bench-" + std::to_string(random()))).string();
    std::filesystem::create_directories(dir + "/scenes");
  }
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

void writeGenerated(const std::string& dir) {
  Json clips = Json::array();
  for (int i = 0; i < 120; ++i) clips.push_back({{"name", fmt::format("Clip {}", i)}, {"length", 5.0 + i}});
  Json list = {{"scenes",
                {{{"index", 0}, {"name", "Empty"}, {"file", "scenes/empty.json"}},
                 {{"index", 1}, {"name", "Restaurant"}, {"file", "scenes/restaurant.json"}}}},
               {"clips", clips}};
  std::ofstream(dir + "/scenes.json") << list.dump(2);
  std::ofstream(dir + "/scenes/empty.json") << R"({"objects": []})";

  Json panels = Json::array();
  Json panelRefs = Json::array();
  for (int p = 0; p < 25; ++p) {
    const std::string panel = fmt::format("Canvas/Q{}", p);
    panelRefs.push_back(panel);
    Json buttons = Json::array();
    for (int b = 0; b < 4; ++b) {
      const std::string path = fmt::format("{}/A{}", panel, b);
      buttons.push_back(
          {{"name", fmt::format("A{}", b)},
           {"components",
            {{{"type", "Button"},
              {"fields", {{"disabledColor", {0.78, 0.78, 0.78, 0.5}}}},
              {"onClick",
               {{{"target", path}, {"script", "BenchAnswer"}, {"method", "Verdict"}, {"control", path}},
                {{"target", path}, {"script", "BenchAnswer"}, {"method", "Record"}},
                {{"target", "Controller"},
                 {"script", "BenchController"},
                 {"method", "waitThenPlay"},
                 {"clip", fmt::format("Clip {}", p * 4 + b)}}}}},
             {{"type", "BenchAnswer"}, {"fields", {{"label", path}}}},
             {{"type", "TextLabel"},
              {"fields", {{"text", fmt::format("Answer {} of question {}", b, p)}}}}}}});
    }
    panels.push_back({{"name", fmt::format("Q{}", p)},
                      {"components",
                       {{{"type", "PanelGroup"}, {"fields", {{"alpha", 0}, {"interactable", false}}}},
                        {{"type", "TextLabel"}, {"fields", {{"text", fmt::format("Question {}", p)}}}}}},
                      {"children", buttons}});
  }
  Json props = Json::array();
  for (int i = 0; i < 60; ++i)
    props.push_back({{"name", fmt::format("Prop{}", i)},
                     {"components",
                      {{{"type", "Transform"}, {"fields", {{"position", {i * 0.1, 1.0, 2.0}}}}},
                       {{"type", i % 2 ? "MeshRenderer" : "SoundSource"}},
                       {{"type", "Collider"}, {"fields", {{"radius", 0.25}, {"shape", "sphere"}}}}}}});
  Json idle = Json::array();
  for (int i = 100; i < 120; ++i) idle.push_back(fmt::format("Clip {}", i));
  Json scene = {
      {"objects",
       {{{"name", "Controller"},
         {"components",
          {{{"type", "BenchController"},
            {"fields",
             {{"panels", panelRefs},
              {"idleClips", idle},
              {"mainPlayer", "Player"},
              {"sphere", "Sphere"}}}}}}},
        {{"name", "Player"}, {"components", {{{"type", "ClipPlayer"}, {"fields", {{"clip", "Clip 100"}}}}}}},
        {{"name", "Sphere"},
         {"components", {{{"type", "MeshRenderer"}, {"fields", {{"_Tint", {1, 1, 1, 0}}}}}}}},
        {{"name", "Props"}, {"children", props}},
        {{"name", "Canvas"}, {"children", panels}}}}};
  std::ofstream(dir + "/scenes/restaurant.json") << scene.dump(2);
}

std::unique_ptr<content::Content> loadOrFail(const std::string& dir, benchmark::State& state) {
  std::vector<content::Issue> issues;
  auto content = content::Content::load(dir, issues, benchTypes());
  if (!content) state.SkipWithError(issues.empty() ? "cannot load" : issues[0].format().c_str());
  return content;
}

// Everything from the files on disk: reading, parsing, checking, building, awake, start, a frame.
void fromFileToFirstFrame(benchmark::State& state, const std::string& dir, int sceneIndex) {
  Host host;
  std::unique_ptr<content::Content> previous;
  for (auto _ : state) {
    auto content = loadOrFail(dir, state);
    if (!content) return;
    content->install(host);
    if (!host.startScene(sceneIndex)) {
      state.SkipWithError("scene did not start");
      return;
    }
    host.runFrame(1.0 / 72);
    previous = std::move(content);  // the old scene let go of it in startScene
  }
}

void BM_GeneratedScene_FromFileToFirstFrame(benchmark::State& state) {
  Folder folder;
  writeGenerated(folder.dir);
  fromFileToFirstFrame(state, folder.dir, 1);
  state.counters["sceneFileKiB"] =
      static_cast<double>(std::filesystem::file_size(folder.dir + "/scenes/restaurant.json")) / 1024;
}
BENCHMARK(BM_GeneratedScene_FromFileToFirstFrame)->Unit(benchmark::kMillisecond);

// A scene change on content already read: checking (kept once clean), building, a frame.
void BM_GeneratedScene_SceneChange(benchmark::State& state) {
  Folder folder;
  writeGenerated(folder.dir);
  auto content = loadOrFail(folder.dir, state);
  if (!content) return;
  Host host;
  content->install(host);
  for (auto _ : state) {
    host.loader().loadScene(1);
    host.runFrame(1.0 / 72);  // the change takes effect at the end of this frame
    host.runFrame(1.0 / 72);  // the new scene's first frame
  }
}
BENCHMARK(BM_GeneratedScene_SceneChange)->Unit(benchmark::kMillisecond);

// The largest scene of the bundled content, when there is bundled content.
void BM_BundledLargestScene_FromFileToFirstFrame(benchmark::State& state) {
  const std::string dir = std::string(TRAINER_SOURCE_DIR) + "/content";
  std::vector<content::Issue> issues;
  auto content = content::Content::load(dir, issues);
  if (!content) {
    state.SkipWithError("no bundled content");
    return;
  }
  Host probe;
  content->install(probe);
  // The largest scene is the one with the most objects once built.
  std::function<std::size_t(const SceneObject&)> count = [&](const SceneObject& o) {
    std::size_t n = 1;
    for (std::size_t i = 0; i < o.childCount(); ++i) n += count(*o.child(i));
    return n;
  };
  int largest = -1;
  std::size_t most = 0;
  for (const auto& entry : probe.loader().scenes()) {
    Host h;
    content->install(h);
    if (!h.startScene(entry.buildIndex) || h.loader().activeSceneIndex() != entry.buildIndex) continue;
    std::size_t objects = 0;
    for (const SceneObject* r : h.roots()) objects += count(*r);
    if (objects > most) {
      most = objects;
      largest = entry.buildIndex;
    }
  }
  if (largest < 0) {
    state.SkipWithError("no bundled scene loads");
    return;
  }
  state.SetLabel(probe.loader().find(largest)->name);
  fromFileToFirstFrame(state, dir, largest);
}
BENCHMARK(BM_BundledLargestScene_FromFileToFirstFrame)->Unit(benchmark::kMillisecond);

// What `trainer run` and `demo` do with the bundled content before their first frame: read and
// parse every file, then check every scene whole, so that content with errors is refused before
// the run begins.
void BM_BundledContent_LoadAndCheckAll(benchmark::State& state) {
  const std::string dir = std::string(TRAINER_SOURCE_DIR) + "/content";
  double loading = 0, checking = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto content = loadOrFail(dir, state);
    if (!content) return;
    const auto loaded = std::chrono::steady_clock::now();
    const auto issues = content->check();
    checking += std::chrono::duration<double>(std::chrono::steady_clock::now() - loaded).count();
    loading += std::chrono::duration<double>(loaded - start).count();
    for (const auto& issue : issues)
      if (issue.severity == content::Issue::Severity::Error) {
        state.SkipWithError(issue.format().c_str());
        return;
      }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["read_and_parse_ms"] = loading * 1e3 / runs;
  state.counters["check_ms"] = checking * 1e3 / runs;
}
BENCHMARK(BM_BundledContent_LoadAndCheckAll)->Unit(benchmark::kMillisecond);

// A scene of `count` objects as a content author might grow one: groups of 100 under one canvas,
// most objects a label or a plain transform, every tenth a button bound to a script on its own
// object with a reference to it by path. Written as text, since a scene this large is above the
// size the loader takes from a file; what is measured starts from the text, as the loader's does.
std::string manyObjects(long count) {
  std::string text = R"({"objects": [{"name": "Canvas", "children": [)";
  const long groups = (count - 1 + 100) / 101;
  long made = 1;
  for (long g = 0; g < groups && made < count; ++g) {
    if (g) text += ',';
    text += fmt::format(R"({{"name": "G{}", "children": [)", g);
    ++made;
    for (long i = 0; i < 100 && made < count; ++i, ++made) {
      if (i) text += ',';
      const std::string path = fmt::format("Canvas/G{}/I{}", g, i);
      if (i % 10 == 0)
        text += fmt::format(
            R"({{"name": "I{}", "components": [{{"type": "Button", "onClick": [{{"target": "{}", "script": )"
            R"("BenchAnswer", "method": "Verdict", "control": "{}"}}]}}, {{"type": "BenchAnswer", "fields": )"
            R"({{"label": "{}"}}}}, {{"type": "TextLabel", "fields": {{"text": "Answer {}"}}}}]}})",
            i, path, path, path, i);
      else if (i % 2)
        text += fmt::format(
            R"({{"name": "I{}", "components": [{{"type": "TextLabel", "fields": {{"text": "Line {}"}}}}]}})",
            i, i);
      else
        text += fmt::format(
            R"({{"name": "I{}", "components": [{{"type": "Transform", "fields": {{"position": [{}, 1, 2]}}}}]}})",
            i, i);
    }
    text += "]}";
  }
  return text + "]}]}";
}

constexpr long kSizes[] = {1000, 10000, 100000, 300000};
constexpr int kRounds = 3;

// Per object, in microseconds: parsing, checking, building with awake and start, the first frame.
struct PerObject {
  double phases[4] = {};
  double total() const { return phases[0] + phases[1] + phases[2] + phases[3]; }
};
std::map<long, PerObject> g_perObject;  // the best round of each size

// One load of `src` to its first frame on a host of its own, adding each phase's seconds; false
// with the reason when the scene does not load.
bool loadOnce(content::detail::SourceFile& src, double phases[4], std::string& why) {
  auto host = std::make_unique<Host>();
  src.doc = content::detail::Json();
  src.parsed = false;
  const content::detail::ClipLookup noClips = [](const std::string&) { return ClipRef(); };
  using Clock = std::chrono::steady_clock;
  Clock::time_point marks[5];
  marks[0] = Clock::now();
  std::vector<content::Issue> issues;
  if (!content::detail::parse(src, issues)) {
    why = issues.empty() ? "does not parse" : issues[0].format();
    return false;
  }
  marks[1] = Clock::now();
  std::shared_ptr<const content::detail::ScenePlan> plan;
  {
    content::detail::IssueList list(src, false);
    plan = content::detail::planScene(src, noClips, benchTypes(), list);
    if (!plan) {
      auto taken = list.take();
      why = taken.empty() ? "does not check" : taken[0].format();
      return false;
    }
  }
  marks[2] = Clock::now();
  host->startScene("many", [&](Host& h) { content::detail::buildScene(*plan, h); });
  marks[3] = Clock::now();
  host->runFrame(1.0 / 72);
  marks[4] = Clock::now();
  for (int p = 0; p < 4; ++p) phases[p] += std::chrono::duration<double>(marks[p + 1] - marks[p]).count();
  return true;  // the scene and its plan go outside the figure
}

// Parsing, checking, building, awake, start and the first frame of scenes of 1,000 to 300,000
// objects. The sizes take turns, round after round, each loading as many objects in a round as
// the largest, so that a change in the machine's load meets them all alike; the best round of
// each size counts.
void BM_ManyObjects_FromTextToFirstFrame(benchmark::State& state) {
  std::map<long, content::detail::SourceFile> sources;
  for (long count : kSizes) {
    sources[count].file = "scenes/many.json";
    sources[count].text = manyObjects(count);
  }
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round)
      for (long count : kSizes) {
        const long loads = kSizes[std::size(kSizes) - 1] / count;
        PerObject here;
        std::string why;
        for (long i = 0; i < loads; ++i)
          if (!loadOnce(sources[count], here.phases, why)) {
            state.SkipWithError(why.c_str());
            return;
          }
        for (double& p : here.phases) p *= 1e6 / static_cast<double>(loads * count);
        auto [it, first] = g_perObject.try_emplace(count, here);
        if (!first && here.total() < it->second.total()) it->second = here;
      }
  }
  for (const auto& [count, best] : g_perObject)
    state.counters[fmt::format("us_per_object_at_{}", count)] = best.total();
}
BENCHMARK(BM_ManyObjects_FromTextToFirstFrame)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace trainer::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  using trainer::bench::g_perObject;
  constexpr double kFlatGoal = 1.5;
  const auto small = g_perObject.find(1000), large = g_perObject.find(300000);
  if (small == g_perObject.end() || large == g_perObject.end()) return 0;
  const double ratio = large->second.total() / small->second.total();
  std::printf("\nA scene from its text to its first frame, per object, best of %d rounds (%s):\n",
              trainer::bench::kRounds, trainer::bench::machineLoad().c_str());
  for (const auto& [count, best] : g_perObject)
    std::printf("  %7ld objects: %.2f us an object (parse %.2f, check %.2f, build %.2f, first frame %.2f)\n",
                count, best.total(), best.phases[0], best.phases[1], best.phases[2], best.phases[3]);
  std::printf("  300,000 against 1,000: %.2fx (goal: at most %.1fx) %s\n", ratio, kFlatGoal,
              ratio <= kFlatGoal ? "goal met" : "goal NOT met");
  return ratio <= kFlatGoal ? 0 : 1;
}
