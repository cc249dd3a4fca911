/*
 * Builds scenes from JSON text through the content loader and compares the live objects,
 * components and bindings with what the text says. Most tests hand a scene to LoadedScene and look
 * at it through its t member, whose host runs the scene, and through content, which holds the
 * clips. One test writes its JSON from the type registry instead of by hand, and the last takes
 * two blocks out of the README, puts the probe's names in and loads them from a folder. Lookups go
 * by path and need a running scene, so each test asserts the start first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ContentFixture.h"
#include "content/BundledTypes.h"
#include "content/Content.h"
#include "platform/Button.h"
#include "platform/SpriteRenderer.h"
#include "platform/TextLabel.h"
#include "platform/Toggle.h"
#include "platform/TypeRegistry.h"

namespace trainer::testing {
namespace {

using content::Content;

// The probe comes first and points at objects further down the file.
const char* const kEveryKind = R"({
  "objects": [
    {"name": "Probe", "components": [
      {"type": "WiredProbe", "fields": {
        "count": -7, "speed": 0.25, "length": 1234.5678, "flag": true, "label": "Tamwick",
        "tint": [0.5, 0.25, 1, 0.75], "verdict": {"bytes": [0, 255, 0, 255]}, "offset": [1, -2, 3.5],
        "target": "Canvas/ONE", "panel": "Canvas/ONE", "button": "Canvas/ONE/B", "peer": "Other",
        "clip": "7B 2", "sprite": "reticle", "mask": [0, 5, 31],
        "toggles": ["Canvas/ONE/T1", "Canvas/ONE/T2"], "clips": ["Intro", "7B 2"], "numbers": [3, 1, 2]
      }}
    ]},
    {"name": "Canvas", "layer": 5, "components": [
      {"type": "Transform", "fields": {"position": [0, 1.5, 2], "scale": [2, 2, 2]}}
    ], "children": [
      {"name": "ONE", "shown": false, "components": [
        {"type": "PanelGroup", "fields": {"alpha": 0, "interactable": false, "blocksRaycasts": false}}
      ], "children": [
        {"name": "B", "components": [
          {"type": "Button", "fields": {"disabledColor": [1, 0, 0, 1], "colorMultiplier": 2, "interactable": false}},
          {"type": "TextLabel", "fields": {"text": "Hello", "color": [0, 0, 0, 1]}}
        ]},
        {"name": "T1", "components": [{"type": "Toggle", "fields": {"isOn": true}}]},
        {"name": "T2", "components": [{"type": "Toggle"}]}
      ]}
    ]},
    {"name": "Other", "components": [
      {"type": "WiredProbe", "fields": {"peer": "Probe"}},
      {"type": "ClipPlayer", "fields": {"clip": "Intro", "isLooping": true, "prepareTime": 0.5}},
      {"type": "SpriteRenderer", "fields": {"sprite": "dot", "_Tint": [1, 1, 0, 1]}}
    ]}
  ]
})";

TEST(ContentFormat, EveryFieldKindRoundTrips) {
  LoadedScene s(kEveryKind);
  ASSERT_TRUE(s.started);
  auto& t = s.t;
  const auto& p = t.get<WiredProbe>("Probe");
  EXPECT_EQ(p.count, -7);
  EXPECT_FLOAT_EQ(p.speed, 0.25f);
  // Unlike 0.25, this number needs a double: floats near 1234 lie about 0.00012 apart, so a detour
  // through float would fail here.
  EXPECT_DOUBLE_EQ(p.length, 1234.5678);
  EXPECT_TRUE(p.flag);
  EXPECT_EQ(p.label, "Tamwick");
  EXPECT_EQ(p.tint, (Color{0.5f, 0.25f, 1, 0.75f}));
  EXPECT_EQ(p.verdict, (Color32{0, 255, 0, 255}));
  EXPECT_EQ(p.offset, glm::vec3(1, -2, 3.5f));
  // References are compared by address, so an equal copy of the object would not pass.
  EXPECT_EQ(p.target.get(), &t.obj("Canvas/ONE"));
  // The same path as target; the type of the field decides whether it yields the object or the
  // PanelGroup on it.
  EXPECT_EQ(p.panel.get(), &t.get<PanelGroup>("Canvas/ONE"));
  EXPECT_EQ(p.button.get(), &t.get<Button>("Canvas/ONE/B"));
  EXPECT_EQ(p.peer.get(), &t.get<WiredProbe>("Other"));
  EXPECT_EQ(p.clip, s.content->clip("7B 2"));
  // The comparison above would also hold if both sides were null; this rules that out before the
  // clip is dereferenced.
  ASSERT_TRUE(p.clip);
  // The scene gives only the clip's name, so the length shows that the reference reaches the
  // clip's own data.
  EXPECT_EQ(p.clip->length, 4.0);
  EXPECT_EQ(p.sprite, Sprite{"reticle"});
  // The file lists layer numbers, and each one sets the bit of that number: 0, 5 and 31 give
  // 0x80000021, both ends of a 32-bit mask included.
  EXPECT_EQ(p.mask.bits, (1u << 0) | (1u << 5) | (1u << 31));
  ASSERT_EQ(p.toggles.size(), 2u);
  EXPECT_EQ(p.toggles[0].get(), &t.get<Toggle>("Canvas/ONE/T1"));
  EXPECT_EQ(p.toggles[1].get(), &t.get<Toggle>("Canvas/ONE/T2"));
  // Lists keep the order of the file; 3, 1, 2 below would expose any sorting.
  EXPECT_EQ(p.clips, (std::vector<ClipRef>{s.content->clip("Intro"), s.content->clip("7B 2")}));
  EXPECT_EQ(p.numbers, (std::vector<int>{3, 1, 2}));
  // Probe and Other point at each other, so whichever is built first names a peer that does not
  // exist yet. References can be resolved only once both are there.
  EXPECT_EQ(t.get<WiredProbe>("Other").peer.get(), &p);

  // The platform's own components and the objects' flags.
  EXPECT_EQ(t.obj("Canvas").layer, 5);
  EXPECT_EQ(t.obj("Canvas").transform().localPosition, glm::vec3(0, 1.5f, 2));
  EXPECT_EQ(t.obj("Canvas").transform().localScale, glm::vec3(2));
  // The file says nothing about showing Canvas, so an object is active unless "shown" is false.
  EXPECT_TRUE(t.obj("Canvas").activeSelf());
  EXPECT_FALSE(t.obj("Canvas/ONE").activeSelf());
  const auto& panel = t.get<PanelGroup>("Canvas/ONE");
  EXPECT_EQ(panel.alpha, 0);
  EXPECT_FALSE(panel.interactable);
  EXPECT_FALSE(panel.blocksRaycasts);
  const auto& b = t.get<Button>("Canvas/ONE/B");
  EXPECT_EQ(b.colors.disabledColor, (Color{1, 0, 0, 1}));
  EXPECT_EQ(b.colors.colorMultiplier, 2);
  EXPECT_FALSE(b.interactable);
  EXPECT_EQ(t.get<TextLabel>("Canvas/ONE/B").text, "Hello");
  EXPECT_TRUE(t.get<Toggle>("Canvas/ONE/T1").isOn);
  // T2 is written without fields and keeps the component's default, off.
  EXPECT_FALSE(t.get<Toggle>("Canvas/ONE/T2").isOn);
  const auto& player = t.get<ClipPlayer>("Other");
  EXPECT_EQ(player.clip(), s.content->clip("Intro"));
  EXPECT_TRUE(player.isLooping);
  EXPECT_EQ(player.prepareTime, 0.5);
  const auto& sprite = t.get<SpriteRenderer>("Other");
  EXPECT_EQ(sprite.sprite, Sprite{"dot"});
  // This field is read back from the material by name, not from a member of the renderer.
  EXPECT_EQ(sprite.material.getColor("_Tint"), (Color{1, 1, 0, 1}));

  // Scripts on a hidden object wait for it; the others were created and started.
  EXPECT_TRUE(p.hasStarted());
  // Neither this path nor the load time below is in the scene text; they belong to the content's
  // clips and scene entries.
  EXPECT_EQ(s.content->clip("Intro")->videoFile, "video/intro.mp4");
  EXPECT_EQ(s.t.host.loader().find("Test")->loadTime, 0.25);
  // The scene the list marks as part of a module says so while it is up.
  EXPECT_FALSE(s.t.host.loader().find("Start")->inModule);
  EXPECT_TRUE(s.t.host.loader().inModule());
}

TEST(ContentFormat, BindingsRunInFileOrderBeforeCodeListeners) {
  // Panel stands before Later, so each binding names a target further down the file. The argument
  // sits under a key for its kind, and "number" serves both the int and the float method.
  LoadedScene s(R"({
  "objects": [
    {"name": "Panel", "children": [
      {"name": "B", "components": [{"type": "Button", "onClick": [
        {"target": "Later/Script", "script": "WiredProbe", "method": "Plain"},
        {"target": "Later/Script", "script": "WiredProbe", "method": "WithClip", "clip": "7B 2"},
        {"target": "Later/Script", "script": "WiredProbe", "method": "WithButton", "control": "Panel/B"},
        {"target": "Later/Script", "script": "WiredProbe", "method": "WithObject", "object": "Panel"},
        {"target": "Later/Script", "script": "WiredProbe", "method": "WithInt", "number": 3},
        {"target": "Later/Script", "script": "WiredProbe", "method": "WithFloat", "number": 2.5},
        {"target": "Later/Script", "script": "WiredProbe", "method": "WithString", "string": "answer A"},
        {"target": "Later/Script", "script": "WiredProbe", "method": "WithFlag", "flag": false}
      ]}]},
      {"name": "T", "components": [{"type": "Toggle", "onValueChanged": [
        {"target": "Later/Script", "script": "WiredProbe", "method": "WithToggle", "control": "Panel/T"}
      ]}]}
    ]},
    {"name": "Later", "children": [{"name": "Script", "components": [{"type": "WiredProbe"}]}]}
  ]
})");
  ASSERT_TRUE(s.started);
  auto& t = s.t;
  // The connection is handed to the script through own(). That matters at the end of the test,
  // where destroying Later must silence this listener along with the bindings from the file.
  t.get<WiredProbe>("Later/Script").own(t.get<Button>("Panel/B").onClick().connect([&] {
    t.host.log().write("listener");
  }));
  ASSERT_TRUE(t.click("Panel/B"));
  // The whole log is compared, so a missing, doubled or reordered call fails. The listener comes
  // last although it is connected to the same button, and 2.5 is logged with six decimals.
  EXPECT_EQ(t.logLines(), (std::vector<std::string>{"Plain", "WithClip 7B 2", "WithButton Panel/B",
                                                    "WithObject Panel", "WithInt 3", "WithFloat 2.500000",
                                                    "WithString answer A", "WithFlag false", "listener"}));
  t.clearLog();
  // The file leaves isOn out, so the toggle starts off and one click logs "on".
  ASSERT_TRUE(t.click("Panel/T"));
  EXPECT_EQ(t.logLines(), std::vector<std::string>{"WithToggle Panel/T on"});

  // A destroyed target makes its bindings do nothing rather than reach freed memory.
  t.clearLog();
  t.host.destroy(t.obj("Later"));
  // The button lives under Panel and survives, so the click itself still succeeds; only what it
  // would have called is gone.
  EXPECT_TRUE(t.click("Panel/B"));
  EXPECT_TRUE(t.logLines().empty());
}

TEST(ContentFormat, ReloadingASceneBuildsItAfresh) {
  LoadedScene s(
      R"({"objects": [{"name": "P", "components": [{"type": "PanelGroup", "fields": {"alpha": 0.5}}]}]})");
  ASSERT_TRUE(s.started);
  // Moves the live value away from the file's 0.5, so that a panel kept from the first load could
  // be told from a new one.
  s.t.get<PanelGroup>("P").alpha = 1;
  s.t.host.loader().loadScene("Start");
  // The new scene is looked at only after a frame has run, because loadScene by itself does not
  // promise that the switch is done.
  s.t.frame();
  EXPECT_EQ(s.t.host.loader().activeSceneName(), "Start");
  EXPECT_EQ(s.t.host.find("P"), nullptr);
  // Scenes can be asked for by name or by index; index 1 brings back the scene that holds P.
  s.t.host.loader().loadScene(1);
  s.t.frame();
  EXPECT_EQ(s.t.get<PanelGroup>("P").alpha, 0.5f);
}

// Every registered type, scripts of every folder included, can be placed and wired from a file:
// one object per type with a sample value in each field, read back through the registry.
TEST(ContentFormat, EveryRegisteredTypeCanBeWiredFromAFile) {
  using Json = nlohmann::ordered_json;
  const auto types = content::bundledTypes().all();
  // Tells whether a component type gets an object of its own under Targets, and so whether a path
  // to it can be written at all.
  auto registered = [&](const std::string& name) {
    for (const TypeInfo* t : types)
      if (t->name == name) return true;
    return false;
  };
  // A std::function, because the list case calls it again for the element type. It runs once to
  // write the file and again at read-back, so it must give the same answer for the same type.
  std::function<Json(const ValueType&)> sample = [&](const ValueType& type) -> Json {
    // These samples and the literals in the read-back switch further down belong together: change
    // one and the other must follow.
    switch (type.kind) {
      case ValueKind::Int:
        return 7;
      case ValueKind::Float:
      case ValueKind::Double:
        // Exact in binary, so a Float field widened to double still compares equal without a
        // tolerance.
        return 0.25;
      case ValueKind::Bool:
        return true;
      case ValueKind::String:
        return "sphere";  // also a shape a collider takes
      case ValueKind::Color:
        return {0.5, 0.25, 1, 1};
      case ValueKind::Color32:
        // nlohmann turns a braced list of pairs that start with a string into an object, so this
        // is {"bytes": [1, 2, 3, 4]}, while the plain number lists around it become arrays.
        return {{"bytes", {1, 2, 3, 4}}};
      case ValueKind::Vec3:
        return {0, 45, 0};
      case ValueKind::Vec2:
        return {0.5, -2};
      case ValueKind::Object:
        return "Hidden/Targets";
      case ValueKind::Component: {
        const std::string name = content::describe(type, probeTypes());
        // The objects under Targets carry the names of their types, which makes the type's name
        // the last step of the path. An unregistered type has no such object, and its field is
        // written as null.
        return registered(name) ? Json("Hidden/Targets/" + name) : Json(nullptr);
      }
      case ValueKind::Clip:
        return "Intro";
      case ValueKind::Sprite:
        return "dot";
      case ValueKind::LayerMask:
        return {2, 3};
      case ValueKind::List: {
        // One element is enough to wire a list. Where the element has no sample, the list stays
        // empty instead of holding a null.
        Json item = sample(*type.element);
        return item.is_null() ? Json::array() : Json::array({item});
      }
      case ValueKind::None:
        break;
    }
    return nullptr;
  };
  // Hidden, so no script is created: only the wiring is under test.
  Json targets = {{"name", "Targets"}, {"children", Json::array()}};
  // Targets holds a bare instance of each type to be pointed at; All holds a second one with its
  // fields filled in.
  Json all = {{"name", "All"}, {"children", Json::array()}};
  for (const TypeInfo* type : types) {
    // What the type needs on its own object goes in front of it.
    Json needed = Json::array();
    // Needed components are added by type alone, without fields, and the same array opens both the
    // target and the wired object.
    for (const ObjectNeed& need : type->needs)
      needed.push_back({{"type", content::describe(need.type, probeTypes())}});
    Json target = needed;
    target.push_back({{"type", type->name}});
    // The name must be exactly the type's, since the component samples build their paths from it.
    targets["children"].push_back({{"name", type->name}, {"components", target}});
    Json fields = Json::object();
    // An ordered_json keeps insertion order, so the fields reach the file in the order of the
    // registry.
    for (const FieldInfo& f : type->fields) fields[f.name] = sample(f.type);
    Json wired = needed;
    wired.push_back({{"type", type->name}, {"fields", fields}});
    all["children"].push_back({{"name", "T_" + type->name}, {"components", wired}});
  }
  // targets and all are objects, not pairs starting with a string, so the braces around them make
  // a list. The extra pair of braces after "objects" makes a list of one.
  Json doc = {{"objects", {{{"name", "Hidden"}, {"shown", false}, {"children", {targets, all}}}}}};
  LoadedScene s(doc.dump(1));
  ASSERT_TRUE(s.started);

  for (const TypeInfo* type : types) {
    SceneObject& o = s.t.obj("Hidden/All/T_" + type->name);
    // Goes through the registry's own lookup, which has to pick the type under test from among the
    // components it needs.
    const Component* c = type->find(o);
    ASSERT_TRUE(c) << type->name;
    for (const FieldInfo& f : type->fields) {
      const Value v = f.get(*c);
      // Used only for whether there is a sample and for the length of a list; the other kinds
      // compare with literals.
      const Json want = sample(f.type);
      SCOPED_TRACE(type->name + "." + f.name);
      switch (f.type.kind) {
        case ValueKind::Int:
          // Integers come back as 64-bit and both float kinds as double. If a getter stored
          // another alternative than its kind says, std::get would throw and fail the test.
          EXPECT_EQ(std::get<std::int64_t>(v.data), 7);
          break;
        case ValueKind::Float:
        case ValueKind::Double:
          EXPECT_EQ(std::get<double>(v.data), 0.25);
          break;
        case ValueKind::Bool:
          EXPECT_TRUE(std::get<bool>(v.data));
          break;
        case ValueKind::String:
          EXPECT_EQ(std::get<std::string>(v.data), "sphere");
          break;
        case ValueKind::Color:
          EXPECT_EQ(std::get<Color>(v.data), (Color{0.5f, 0.25f, 1, 1}));
          break;
        case ValueKind::Color32:
          EXPECT_EQ(std::get<Color32>(v.data), (Color32{1, 2, 3, 4}));
          break;
        // Compared with a tolerance, which leaves room for a getter that computes its vector
        // instead of returning the stored numbers.
        case ValueKind::Vec3: {
          const glm::vec3 got = std::get<glm::vec3>(v.data);
          EXPECT_NEAR(got.x, 0, 1e-3);
          EXPECT_NEAR(got.y, 45, 1e-3);
          EXPECT_NEAR(got.z, 0, 1e-3);
          break;
        }
        case ValueKind::Vec2:
          EXPECT_EQ(std::get<glm::vec2>(v.data), glm::vec2(0.5f, -2));
          break;
        case ValueKind::Object:
          EXPECT_EQ(std::get<SceneObject*>(v.data), &s.t.obj("Hidden/Targets"));
          break;
        case ValueKind::Component:
          // A null sample means the type has no target, so there is no address to compare.
          if (!want.is_null()) {
            // The expected address also comes from the registry, since the target object may hold
            // needed components in front of the one that is meant.
            EXPECT_EQ(std::get<Component*>(v.data),
                      content::bundledTypes()
                          .find(content::describe(f.type, probeTypes()))
                          ->find(s.t.obj("Hidden/Targets/" + content::describe(f.type, probeTypes()))));
          }
          break;
        case ValueKind::Clip:
          EXPECT_EQ(std::get<ClipRef>(v.data), s.content->clip("Intro"));
          break;
        case ValueKind::Sprite:
          EXPECT_EQ(std::get<Sprite>(v.data), Sprite{"dot"});
          break;
        case ValueKind::LayerMask:
          EXPECT_EQ(std::get<LayerMask>(v.data).bits, 0b1100u);
          break;
        case ValueKind::List:
          // Only the length is checked: 1, or 0 where the element had no sample.
          EXPECT_EQ(std::get<ValueList>(v.data).size(), want.size());
          break;
        case ValueKind::None:
          ADD_FAILURE() << "a field of no kind";
          break;
      }
    }
  }
}

// The README's example stays a valid folder; the real script's names stand in for the probe's.
TEST(ContentFormat, TheDocumentedExampleLoads) {
  std::string readme;
  {
    std::ifstream in(std::string(TRAINER_SOURCE_DIR) + "/README.md");
    std::stringstream buffer;
    buffer << in.rdbuf();
    readme = buffer.str();
  }
  const auto section = readme.find("## Content format");
  // Also catches a README that could not be opened, which leaves the string empty.
  ASSERT_NE(section, std::string::npos);
  std::vector<std::string> blocks;
  // The search starts at the heading but runs to the end of the README, so a json block in any
  // later section counts as well.
  for (auto at = readme.find("```json\n", section); at != std::string::npos;
       at = readme.find("```json\n", at)) {
    // Steps over the opening fence, three backticks, "json" and a line feed: 8 characters. The 3
    // added to end below passes the closing fence.
    at += 8;
    const auto end = readme.find("```", at);
    blocks.push_back(readme.substr(at, end - at));
    at = end + 3;
  }
  // The order matters too: the first block is used as the scene list, the second as the scene.
  ASSERT_EQ(blocks.size(), 2u);
  auto stand_in = [](std::string text) {
    // The last pair includes the quotes, so only the whole word "intro" in lower case is replaced,
    // not a part of a longer text such as a path. No replacement contains the text it replaces, so
    // the inner loop ends.
    for (auto [from, to] : {std::pair{"VideoControllerTamwickSampel", "WiredProbe"},
                            {"waitThenPlay", "WithClip"},
                            {"ONE_panelGroup", "panel"},
                            {"\"intro\"", "\"clip\""}})
      for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at))
        text.replace(at, std::strlen(from), to);
    return text;
  };
  ContentDir folder;
  // The list goes in unchanged, so the name of the scene file written next has to be the one the
  // README's list gives.
  folder.write("scenes.json", blocks[0]);
  folder.write("scenes/restaurant.json", stand_in(blocks[1]));
  auto content = folder.load();
  ASSERT_TRUE(content);
  for (const auto& issue : content->check())
    EXPECT_EQ(issue.severity, content::Issue::Severity::Warning) << issue.format();
  TestHost t;
  content->install(t.host);
  ASSERT_TRUE(t.host.startScene(0));
  EXPECT_FALSE(t.click("Canvas/ONE/B"));  // the panel starts closed
  // Nothing else changes between the two clicks, so this flag alone is what held back the first.
  t.get<PanelGroup>("Canvas/ONE").interactable = true;
  EXPECT_TRUE(t.click("Canvas/ONE/B"));
  EXPECT_TRUE(t.logged("WithClip 7B 2"));
  EXPECT_EQ(t.get<WiredProbe>("Controller").panel.get(), &t.get<PanelGroup>("Canvas/ONE"));
}

}  // namespace
}  // namespace trainer::testing
