#include "content/Inspect.h"

#include <fmt/format.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <typeindex>

#include "content/BindingTable.h"
#include "platform/Host.h"
#include "platform/Log.h"
#include "platform/PanelGroup.h"
#include "platform/SoundSource.h"
#include "platform/TextLabel.h"
#include "platform/Toggle.h"
#include "platform/TypeRegistry.h"

namespace trainer::content {

namespace {

using Json = nlohmann::ordered_json;

std::string typeName(const TypeRegistry& types, const Component& c) {
  const TypeInfo* info = types.find(std::type_index(typeid(c)));
  return info ? info->name : std::string("(unregistered component)");
}

Json describeComponent(const Host& host, const TypeRegistry& types, const Component& c,
                       const BindingTable& table) {
  Json j;
  j["type"] = typeName(types, c);
  j["enabled"] = c.enabled();
  if (auto* g = dynamic_cast<const PanelGroup*>(&c)) {
    j["alpha"] = g->alpha;
    j["interactable"] = g->interactable;
    j["blocksRaycasts"] = g->blocksRaycasts;
  } else if (auto* s = dynamic_cast<const Selectable*>(&c)) {
    if (auto* t = dynamic_cast<const Toggle*>(&c)) j["isOn"] = t->isOn;
    j["interactable"] = s->interactable;
    j["clickable"] = host.isClickable(*s);
  } else if (auto* l = dynamic_cast<const TextLabel*>(&c)) {
    j["text"] = l->text;
  } else if (auto* p = dynamic_cast<const ClipPlayer*>(&c)) {
    j["clip"] = p->clip() ? Json(p->clip()->name) : Json(nullptr);
    j["playing"] = p->isPlaying();
    j["looping"] = p->isLooping;
  } else if (auto* sound = dynamic_cast<const SoundSource*>(&c)) {
    j["sound"] = sound->soundName;
    j["playing"] = sound->isPlaying();
    j["plays"] = sound->playCount();
  }
  if (const auto* records = table.find(c)) {
    Json list = Json::array();
    for (const auto& r : *records) {
      Json b;
      b["event"] = r.event;
      b["target"] = r.target;
      b["script"] = r.script;
      b["method"] = r.method;
      b["argument"] = r.argKind.empty() ? Json(nullptr) : Json{{r.argKind, r.argValue}};
      b["call"] = r.describeCall();
      list.push_back(std::move(b));
    }
    j["bindings"] = std::move(list);
  }
  return j;
}

// Metres to the millimetre; -0 reads as 0.
Json metres(float v) { return std::round((v + 0.0f) * 1000.0f) / 1000.0; }
Json metres(glm::vec3 v) { return Json::array({metres(v.x), metres(v.y), metres(v.z)}); }

void describeTree(const Host& host, const TypeRegistry& types, const SceneObject& o,
                  const BindingTable& table, Json& out) {
  if (!o.isAlive()) return;
  Json j;
  j["path"] = o.path();
  j["shown"] = o.activeSelf();
  j["activeInHierarchy"] = o.activeInHierarchy();
  j["layer"] = o.layer;
  j["survivesSceneChange"] = o.survivesSceneChange();
  Json comps = Json::array();
  for (const auto& c : o.components())
    if (c->isAlive() && !dynamic_cast<const Transform*>(c.get()))
      comps.push_back(describeComponent(host, types, *c, table));
  j["components"] = std::move(comps);
  if (const auto rect = host.uiGeometry().worldRect(o))
    j["rect"] = {{"centre", metres(rect->centre)},
                 {"right", metres(rect->right)},
                 {"up", metres(rect->up)},
                 {"size", Json::array({metres(rect->size.x), metres(rect->size.y)})}};
  out.push_back(std::move(j));
  for (std::size_t i = 0; i < o.childCount(); ++i) describeTree(host, types, *o.child(i), table, out);
}

std::string scalar(const Json& v) {
  if (v.is_string()) return fmt::format("\"{}\"", escapeControls(v.get<std::string>()));
  if (v.is_null()) return "none";
  return v.dump();
}

std::string render(const Json& doc) {
  std::string out =
      fmt::format("scene \"{}\" (build index {})\n", escapeControls(doc["scene"]["name"].get<std::string>()),
                  doc["scene"]["index"].get<int>());
  for (const Json& o : doc["objects"]) {
    out += escapeControls(o["path"].get<std::string>());
    out += o["shown"].get<bool>() ? "  shown" : "  hidden";
    if (o["shown"].get<bool>() && !o["activeInHierarchy"].get<bool>())
      out += ", inactive (a parent is hidden)";
    if (o["layer"].get<int>() != 0) out += fmt::format(", layer {}", o["layer"].get<int>());
    if (o["survivesSceneChange"].get<bool>()) out += ", kept across scenes";
    out += '\n';
    for (const Json& c : o["components"]) {
      out += "    " + c["type"].get<std::string>();
      if (!c["enabled"].get<bool>()) out += " (disabled)";
      for (const auto& [key, value] : c.items())
        if (key != "type" && key != "enabled" && key != "bindings")
          out += fmt::format(" {}={}", key, scalar(value));
      out += '\n';
      if (c.contains("bindings"))
        for (const Json& b : c["bindings"])
          out += fmt::format("        {} -> {}\n", b["event"].get<std::string>(),
                             escapeControls(b["call"].get<std::string>()));
    }
    if (o.contains("rect")) {
      const Json& r = o["rect"];
      auto v3 = [](const Json& v) {
        return fmt::format("({:.3f}, {:.3f}, {:.3f})", v[0].get<double>(), v[1].get<double>(),
                           v[2].get<double>());
      };
      out += fmt::format("    rect {:.3f} x {:.3f} m at {}, right {}, up {}\n", r["size"][0].get<double>(),
                         r["size"][1].get<double>(), v3(r["centre"]), v3(r["right"]), v3(r["up"]));
    }
  }
  return out;
}

}  // namespace

std::string inspect(const Host& host, const TypeRegistry& types, bool json) {
  // A host that never loaded content has an empty table; making it is harmless.
  const BindingTable& table = const_cast<Host&>(host).classWide<BindingTable>();
  Json doc;
  doc["scene"] = {{"name", host.loader().activeSceneName()}, {"index", host.loader().activeSceneIndex()}};
  Json objects = Json::array();
  for (const SceneObject* root : host.roots()) describeTree(host, types, *root, table, objects);
  doc["objects"] = std::move(objects);
  // Texts set by scripts may hold bytes that are not UTF-8: shown replaced, never thrown over.
  return json ? doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n" : render(doc);
}

}  // namespace trainer::content
