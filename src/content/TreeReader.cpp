#include <fmt/format.h>

#include <string_view>
#include <unordered_set>
#include <vector>

#include "content/JsonPosition.h"
#include "content/SceneReaders.h"
#include "platform/Transform.h"

namespace trainer::content::detail {

int SceneDraft::find(std::string_view path) const {
  int index = -1;
  for (;;) {
    const std::size_t slash = path.find('/');
    auto it = children_.find({index, path.substr(0, slash)});
    if (it == children_.end()) return -1;
    index = it->second;
    if (slash == std::string_view::npos) return index;
    path.remove_prefix(slash + 1);
  }
}

std::string SceneDraft::pathOf(int index) const {
  std::vector<const std::string*> names;
  for (int i = index; i >= 0; i = plan->objects[i].parent) names.push_back(&plan->objects[i].name);
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path.push_back('/');
    path += **it;
  }
  return path;
}

void TreeReader::read(const Json& list, const std::string& pointer, int parent) {
  if (!list.is_array()) {
    issues_.error(pointer, ObjectPath(draft_, parent), "", "objects are given as a list");
    return;
  }
  std::unordered_set<std::string_view> siblings;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& o = list[i];
    const std::string at = pointer + "/" + std::to_string(i);
    if (!o.is_object()) {
      issues_.error(at, ObjectPath(draft_, parent), "", "an object is a JSON object with a \"name\"");
      continue;
    }
    auto name = o.find("name");
    if (name == o.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
      issues_.error(name == o.end() ? at : at + "/name", ObjectPath(draft_, parent), "name",
                    "an object needs a non-empty name");
      continue;
    }
    const std::string& n = name->get_ref<const std::string&>();
    const auto pathHere = [&] {
      const std::string above = draft_.pathOf(parent);
      return above.empty() ? n : above + "/" + n;
    };
    if (n.find('/') != std::string::npos) {
      issues_.error(at + "/name", pathHere(), "name",
                    "a name cannot hold '/', which joins the names of a path");
      continue;
    }
    if (!siblings.insert(n).second)
      issues_.error(at + "/name", pathHere(), "name",
                    fmt::format("two objects {} are named \"{}\"; paths must be unique",
                                parent < 0 ? "at the scene root" : "under " + draft_.pathOf(parent), n));

    const int index = static_cast<int>(draft_.plan->objects.size());
    draft_.plan->objects.emplace_back();
    draft_.sources.emplace_back();
    {
      PlannedObject& po = draft_.plan->objects.back();
      po.name = n;
      po.parent = parent;
      draft_.sources.back().pointer = at;
      draft_.addChild(parent, n, index);
    }
    const ObjectPath path(draft_, index);
    for (const auto& [key, value] : o.items()) {
      const std::string kat = at + "/" + pointerStep(key);
      if (key == "name" || key == "children" || key == "components") continue;
      if (key == "shown") {
        if (value.is_boolean())
          draft_.plan->objects[index].shown = value.get<bool>();
        else
          issues_.error(kat, path, "shown", "wants true or false, got " + describeJson(value));
      } else if (key == "layer") {
        if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() < 32)
          draft_.plan->objects[index].layer = value.get<int>();
        else
          issues_.error(kat, path, "layer", "wants a layer number from 0 to 31, got " + describeJson(value));
      } else {
        issues_.error(
            kat, path, key,
            fmt::format("unknown key '{}'; an object has name, shown, layer, components, children", key));
      }
    }
    readComponentTypes(o, at, index);
    if (auto children = o.find("children"); children != o.end()) read(*children, at + "/children", index);
  }
}

void TreeReader::readComponentTypes(const Json& o, const std::string& at, int index) {
  ObjectSource& source = draft_.sources[index];
  PlannedObject& object = draft_.plan->objects[index];
  // Slot 0 is the transform every object has; a "Transform" entry sets its fields.
  object.components.emplace_back();
  source.componentJson.push_back(nullptr);
  source.componentPointer.push_back(at);
  auto list = o.find("components");
  if (list == o.end()) return;
  const ObjectPath path(draft_, index);
  if (!list->is_array()) {
    issues_.error(at + "/components", path, "", "components are given as a list");
    return;
  }
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& c = (*list)[i];
    const std::string cat = at + "/components/" + std::to_string(i);
    auto type = c.is_object() ? c.find("type") : c.end();
    if (!c.is_object() || type == c.end() || !type->is_string()) {
      issues_.error(cat, path, "", "a component is a JSON object with a \"type\"");
      source.incomplete = true;
      continue;
    }
    const std::string& typeName = type->get_ref<const std::string&>();
    const TypeInfo* info = types_.find(typeName);
    if (!info) {
      issues_.error(cat + "/type", path, "", unknownType("component or script type", typeName, types_));
      source.incomplete = true;
      continue;
    }
    if (info->type == typeid(Transform)) {
      if (source.componentJson[0]) {
        issues_.error(cat, path, "", "an object has one Transform");
        continue;
      }
      object.components[0].type = info;
      source.componentJson[0] = &c;
      source.componentPointer[0] = cat;
      continue;
    }
    PlannedComponent pc;
    pc.type = info;
    object.components.push_back(std::move(pc));
    source.componentJson.push_back(&c);
    source.componentPointer.push_back(cat);
  }
}

}  // namespace trainer::content::detail
