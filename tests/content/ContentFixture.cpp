#include "ContentFixture.h"

#include <fstream>
#include <iterator>

#include "content/BundledTypes.h"
#include "platform/TypeRegistry.h"

namespace trainer::testing {

TRAINER_REGISTER(WiredProbe) {
  t.field("count", &WiredProbe::count);
  t.field("speed", &WiredProbe::speed);
  t.field("length", &WiredProbe::length);
  t.field("flag", &WiredProbe::flag);
  t.field("label", &WiredProbe::label);
  t.field("tint", &WiredProbe::tint);
  t.field("verdict", &WiredProbe::verdict);
  t.field("offset", &WiredProbe::offset);
  t.field("target", &WiredProbe::target);
  t.field("panel", &WiredProbe::panel);
  t.field("button", &WiredProbe::button);
  t.field("peer", &WiredProbe::peer);
  t.field("clip", &WiredProbe::clip);
  t.field("sprite", &WiredProbe::sprite);
  t.field("mask", &WiredProbe::mask);
  t.field("toggles", &WiredProbe::toggles);
  t.field("clips", &WiredProbe::clips);
  t.field("numbers", &WiredProbe::numbers);
  t.method("Plain", &WiredProbe::Plain);
  t.method("WithClip", &WiredProbe::WithClip);
  t.method("WithButton", &WiredProbe::WithButton);
  t.method("WithToggle", &WiredProbe::WithToggle);
  t.method("WithObject", &WiredProbe::WithObject);
  t.method("WithInt", &WiredProbe::WithInt);
  t.method("WithFloat", &WiredProbe::WithFloat);
  t.method("WithString", &WiredProbe::WithString);
  t.method("WithFlag", &WiredProbe::WithFlag);
  t.method("WithSprite", &WiredProbe::WithSprite);
}

TRAINER_REGISTER(StoreWriter) {}

const TypeRegistry& probeTypes() {
  static const TypeRegistry types = [] {
    TypeRegistry made;
    content::registerBundledTypes(made);
    made.add<WiredProbe>("WiredProbe");
    made.add<StoreWriter>("StoreWriter");
    return made;
  }();
  return types;
}

void ContentDir::write(const std::string& relative, const std::string& text) const {
  const auto path = std::filesystem::path(dir) / relative;
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string ContentDir::read(const std::string& relative) const {
  std::ifstream in(std::filesystem::path(dir) / relative, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void ContentDir::standard(const std::string& testScene) const {
  write("scenes.json", R"({
  "scenes": [
    {"index": 0, "name": "Start", "file": "scenes/start.json"},
    {"index": 1, "name": "Test", "file": "scenes/test.json", "loadTime": 0.25, "inModule": true}
  ],
  "clips": [
    {"name": "Intro", "length": 12.5, "video": "video/intro.mp4"},
    {"name": "7B 2", "length": 4}
  ]
})");
  write("scenes/start.json", R"({"objects": [{"name": "Keep"}]})");
  write("scenes/test.json", testScene);
}

std::unique_ptr<content::Content> ContentDir::load() const {
  std::vector<content::Issue> issues;
  auto content = content::Content::load(dir, issues, probeTypes());
  for (const auto& issue : issues) ADD_FAILURE() << issue.format();
  EXPECT_TRUE(content);
  return content;
}

LoadedScene::LoadedScene(const std::string& testScene) {
  folder.standard(testScene);
  content = folder.load();
  if (!content) return;
  content->install(t.host);
  started = t.host.startScene(1) && t.host.loader().activeSceneName() == "Test";
  for (const auto& line : t.logLines()) ADD_FAILURE() << "logged: " << line;
}

}  // namespace trainer::testing
