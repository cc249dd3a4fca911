// Loading a scene from its file to its first frame. The generated scene is sized like the
// restaurant scene: 25 question panels of 4 answer buttons, each button bound three times, and
// some 60 further objects with components.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <random>

#include "content/Content.h"
#include "platform/Button.h"
#include "platform/Host.h"
#include "platform/MeshRenderer.h"
#include "platform/PanelGroup.h"
#include "platform/SpriteRenderer.h"
#include "platform/TextLabel.h"
#include "platform/TypeRegistry.h"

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

}  // namespace trainer::bench

using trainer::bench::BenchAnswer;
using trainer::bench::BenchController;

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

namespace trainer::bench {
namespace {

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
  auto content = content::Content::load(dir, issues);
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

}  // namespace
}  // namespace trainer::bench

BENCHMARK_MAIN();
