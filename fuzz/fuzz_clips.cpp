// The bundled scenes with the clip lengths taken from the input: a scene started and run for a
// few frames of varied length, pressing a control now and then. Every loop that steps through a
// clip, a tween or a wait by content values must end within its frame, whatever the lengths that
// the loader accepts.
//
// Input: byte 0 picks the scene, byte 1 the frame time and time scale, byte 2 the number of
// frames; then one byte per clip of the bundled list gives its length; each byte after that picks
// the control pressed in the next frame (none when it is past the clickable ones).
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "content/Content.h"
#include "platform/Host.h"

namespace {

using namespace trainer;

// The bundled scene list and clips; its scene files are copied in once, and every scene but the
// one an input starts reads an empty stub.
struct Bundled {
  Bundled() : folder(false) {
    std::ifstream in(std::string(TRAINER_SOURCE_DIR) + "/content/scenes.json");
    list = nlohmann::json::parse(in);
    for (const auto& scene : list["scenes"]) {
      const std::string file = scene["file"].get<std::string>();
      std::ifstream source(std::string(TRAINER_SOURCE_DIR) + "/content/" + file, std::ios::binary);
      folder.write(file,
                   std::string(std::istreambuf_iterator<char>(source), std::istreambuf_iterator<char>()));
    }
    folder.write("scenes/stub.json", R"({"objects": []})");
  }
  fuzz::FuzzFolder folder;
  nlohmann::json list;
};

// Lengths from a byte: mostly from one frame at 1000 fps up to two days on a log scale, else the
// values at and around the edges, two of which the loader refuses.
double lengthOf(std::uint8_t code, double bundled) {
  constexpr std::array<double, 8> edges = {0.001, 0.0010000001, 1.0 / 72,  1.0 / 1000 + 1e-12,
                                           1e9,   1e300,        0.0009999, 0};
  if (code < 200) return 0.001 * std::pow(1.1, code);
  if (code == 255) return bundled;
  return edges[(code - 200u) % edges.size()];
}

struct Pace {
  double frameTime, timeScale;
};
constexpr std::array<Pace, 8> kPaces = {Pace{1.0 / 72, 1}, {1.0 / 1000, 1}, {0.1, 1},
                                        {1.0 / 72, 1000},  {1, 1000},       {0.1, 10},
                                        {1.0 / 24, 0.001}, {1, 1}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Bundled bundled;
  if (size < 3) return 0;
  std::size_t at = 0;
  auto next = [&]() -> int { return at < size ? data[at++] : -1; };

  nlohmann::json list = bundled.list;
  auto& scenes = list["scenes"];
  const std::size_t chosen = static_cast<std::size_t>(next()) % scenes.size();
  const Pace pace = kPaces[static_cast<std::size_t>(next()) % kPaces.size()];
  const int frames = 1 + next() % 48;
  for (std::size_t i = 0; i < scenes.size(); ++i)
    if (i != chosen) scenes[i]["file"] = "scenes/stub.json";
  for (auto& clip : list["clips"]) {
    const int code = next();
    if (code >= 0) clip["length"] = lengthOf(static_cast<std::uint8_t>(code), clip["length"].get<double>());
  }
  bundled.folder.write("scenes.json", list.dump());

  std::vector<content::Issue> issues;
  auto loaded = content::Content::load(bundled.folder.dir, issues);
  if (!loaded) return 0;
  Host host;
  loaded->install(host);
  host.setTimeScale(pace.timeScale);
  if (!host.startScene(scenes[chosen]["index"].get<int>())) return 0;
  for (int f = 0; f < frames; ++f) {
    if (const int pick = next(); pick >= 0) {
      std::vector<Selectable*> controls;
      for (SceneObject* root : host.roots())
        root->forEachInTree([&](SceneObject& o) {
          if (Selectable* s = o.getComponent<Selectable>(); s && host.isClickable(*s)) controls.push_back(s);
        });
      if (static_cast<std::size_t>(pick) < controls.size()) {
        Ref<Selectable> control(controls[static_cast<std::size_t>(pick)]);
        host.queueInput([&host, control] {
          if (control) host.click(*control);
        });
      }
    }
    host.runFrame(pace.frameTime);
  }
  return 0;
}
