#pragma once
// A content folder written by the test, scripts with a field of every kind and a method per
// argument kind, and a host that loads the folder.
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "content/Content.h"
#include "platform/Button.h"
#include "platform/Host.h"
#include "platform/PanelGroup.h"
#include "platform/Toggle.h"
#include "platform/TypeRegistry.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

namespace trainer::testing {

// A wired field of every kind, and a bindable method for every argument kind; calls are logged.
class WiredProbe : public Script {
 public:
  int count = 0;
  float speed = 0;
  double length = 0;
  bool flag = false;
  std::string label;
  Color tint;
  Color32 verdict;
  glm::vec3 offset{0.0f};
  Ref<SceneObject> target;
  Ref<PanelGroup> panel;
  Ref<Button> button;
  Ref<WiredProbe> peer;
  ClipRef clip = nullptr;
  Sprite sprite;
  LayerMask mask;
  std::vector<Ref<Toggle>> toggles;
  std::vector<ClipRef> clips;
  std::vector<int> numbers;

  void Plain() { log("Plain"); }
  void WithClip(ClipRef c) { log("WithClip " + (c ? c->name : std::string("none"))); }
  void WithButton(Button* b) { log("WithButton " + (b ? b->object().path() : std::string("none"))); }
  void WithToggle(Ref<Toggle> t) {
    log("WithToggle " + (t ? t->object().path() + (t->isOn ? " on" : " off") : "none"));
  }
  void WithObject(Ref<SceneObject> o) { log("WithObject " + (o ? o->path() : std::string("none"))); }
  void WithInt(int n) { log("WithInt " + std::to_string(n)); }
  void WithFloat(float f) { log("WithFloat " + std::to_string(f)); }
  void WithString(std::string s) { log("WithString " + s); }
  void WithFlag(bool b) { log(std::string("WithFlag ") + (b ? "true" : "false")); }
  void WithSprite(Sprite) {}
};

// Writes to the store when created: shows whether a scene's scripts were ever made.
class StoreWriter : public Script {
 public:
  void awake() override { prefs().setInt("StoreWriter.awake", 1); }
};

// The bundled types with the two above.
const TypeRegistry& probeTypes();

class ContentDir {
 public:
  void write(const std::string& relative, const std::string& text) const;
  std::string read(const std::string& relative) const;
  // A scene list of "Start" (scenes/start.json, an object "Keep") and "Test" (scenes/test.json),
  // and the clips "Intro" (12.5 s, video/intro.mp4) and "7B 2" (4 s).
  void standard(const std::string& testScene) const;

  std::unique_ptr<content::Content> load() const;  // fails the test on any load issue

  TempDir tmp;
  std::string dir = tmp.path().substr(0, tmp.path().size() - 1);  // without the final separator
};

// Loads the standard folder with `testScene` into a host and starts the "Test" scene.
struct LoadedScene {
  explicit LoadedScene(const std::string& testScene);
  ContentDir folder;
  std::unique_ptr<content::Content> content;
  TestHost t;
  bool started = false;
};

}  // namespace trainer::testing
