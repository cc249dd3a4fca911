/*
 * Turns the JSON object tree into a flat plan, parents before their children, and keeps the
 * records that later lookups and issue messages need. Reading an object appends it to the plan,
 * notes its place in the file, enters it in a hash table keyed by parent and name, then takes its
 * component types and last its children. That order matters: component slots sit in one shared
 * list, and an object finds its own by the position where they start. Paths and JSON pointers are
 * rebuilt from parent links on demand.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "content/JsonPosition.h"
#include "content/SceneReaders.h"
#include "platform/Transform.h"

namespace trainer::content::detail {

// The parent is mixed in so that equal names under different parents part ways. A root object has
// parent -1, which adds 0 and leaves the name's hash as it is. The shift folds high bits into the
// low 32 that are kept.
std::uint32_t SceneDraft::hashOf(int parent, std::string_view name) {
  std::uint64_t h =
      std::hash<std::string_view>()(name) ^ (static_cast<std::uint64_t>(parent + 1) * 0x9E3779B97F4A7C15ull);
  h ^= h >> 29;
  return static_cast<std::uint32_t>(h);
}

// Linear probing that stops at the first empty slot. It ends because addChild keeps at least half
// the table empty. Equal hashes prove nothing, so parent and name are still compared.
int SceneDraft::findChild(int parent, std::string_view name, std::uint32_t hash) const {
  if (slots_.empty()) return -1;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots_[at];
    if (slot.object < 0) return -1;
    if (slot.hash != hash) continue;
    const PlannedObject& o = plan->objects[static_cast<std::size_t>(slot.object)];
    if (o.parent == parent && o.name == name) return slot.object;
  }
}

// Sizes run 64, 128, 256 and so on; masking with size - 1 works only for powers of two. Entries
// are already distinct, so they are placed again without comparing names.
void SceneDraft::grow() {
  std::vector<Slot> old =
      std::exchange(slots_, std::vector<Slot>(std::max<std::size_t>(64, slots_.size() * 2)));
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old)
    if (slot.object >= 0) {
      std::size_t at = slot.hash & mask;
      while (slots_[at].object >= 0) at = (at + 1) & mask;
      slots_[at] = slot;
    }
}

// The object must already be in the plan. With 64 slots the 32nd entry still fits; the 33rd gives
// 66 > 64 and doubles the table first. A duplicate gets no entry.
bool SceneDraft::addChild(int index) {
  const PlannedObject& o = plan->objects[static_cast<std::size_t>(index)];
  const std::uint32_t hash = hashOf(o.parent, o.name);
  if (findChild(o.parent, o.name, hash) >= 0) return false;
  // At most half full, so that a probe ends soon.
  if ((used_ + 1) * 2 > slots_.size()) grow();
  // Taken after grow(), which changes the size and so the mask.
  const std::size_t mask = slots_.size() - 1;
  std::size_t at = hash & mask;
  while (slots_[at].object >= 0) at = (at + 1) & mask;
  slots_[at] = Slot{hash, index};
  ++used_;
  return true;
}

// Each name is looked up under the object found before it, starting from the root at -1. An empty
// path or a doubled slash asks for an empty name, which read never admits, so the result is -1.
int SceneDraft::find(std::string_view path) const {
  int index = -1;
  for (;;) {
    const std::size_t slash = path.find('/');
    const std::string_view name = path.substr(0, slash);
    index = findChild(index, name, hashOf(index, name));
    if (index < 0) return -1;
    if (slash == std::string_view::npos) return index;
    path.remove_prefix(slash + 1);
  }
}

// Climbs the parent links to the root, then joins the names in reverse.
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

std::string SceneDraft::listPointer(int parent) const {
  return parent < 0 ? std::string("/objects") : pointerOf(parent) + "/children";
}

// Recurses through listPointer once per level, up to the root list.
std::string SceneDraft::pointerOf(int object) const {
  const std::size_t o = static_cast<std::size_t>(object);
  return listPointer(plan->objects[o].parent) + "/" + std::to_string(sources[o].listIndex);
}

std::string SceneDraft::componentPointer(int object, int slot) const {
  const ComponentSource& c = component(object, slot);
  return c.json ? pointerOf(object) + "/components/" + std::to_string(c.listIndex) : pointerOf(object);
}

void TreeReader::read(const Json& list, int parent) {
  if (!list.is_array()) {
    issues_.error(draft_.listPointer(parent), ObjectPath(draft_, parent), "", "objects are given as a list");
    return;
  }
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Json& o = list[i];
    // A lambda, so the pointer text is built only when an issue needs it.
    const auto at = [&] { return draft_.listPointer(parent) + "/" + std::to_string(i); };
    if (!o.is_object()) {
      issues_.error(at(), ObjectPath(draft_, parent), "", "an object is a JSON object with a \"name\"");
      continue;
    }
    auto name = o.find("name");
    if (name == o.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
      issues_.error(name == o.end() ? at() : at() + "/name", ObjectPath(draft_, parent), "name",
                    "an object needs a non-empty name");
      // A rejected object is skipped with its whole subtree, so nothing below it is reported.
      continue;
    }
    const std::string& n = name->get_ref<const std::string&>();
    const auto pathHere = [&] {
      const std::string above = draft_.pathOf(parent);
      return above.empty() ? n : above + "/" + n;
    };
    if (n.find('/') != std::string::npos) {
      issues_.error(at() + "/name", pathHere(), "name",
                    "a name cannot hold '/', which joins the names of a path");
      continue;
    }
    const int index = static_cast<int>(draft_.plan->objects.size());
    {
      // These references must not outlive the block: reading children appends to the same vectors
      // and may move their elements.
      PlannedObject& po = draft_.plan->objects.emplace_back();
      po.name = n;
      po.parent = parent;
      ObjectSource& source = draft_.sources.emplace_back();
      source.listIndex = static_cast<int>(i);
      source.firstComponent = draft_.components.size();
    }
    // A duplicate stays in the plan and its contents are still checked, but a path lookup reaches
    // only the first sibling.
    if (!draft_.addChild(index))
      issues_.error(at() + "/name", pathHere(), "name",
                    fmt::format("two objects {} are named \"{}\"; paths must be unique",
                                parent < 0 ? "at the scene root" : "under " + draft_.pathOf(parent), n));
    const ObjectPath path(draft_, index);
    for (const auto& [key, value] : o.items()) {
      if (key == "name" || key == "children" || key == "components") continue;
      const auto kat = [&, &key = key] { return at() + "/" + pointerStep(key); };
      if (key == "shown") {
        if (value.is_boolean())
          draft_.plan->objects[index].shown = value.get<bool>();
        else
          issues_.error(kat(), path, "shown", "wants true or false, got " + describeJson(value));
      } else if (key == "layer") {
        // Compared as 64 bits before narrowing, so 4294967297 is refused instead of wrapping to
        // layer 1. A value written 3.0 is not an integer and is refused too.
        if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() < 32)
          draft_.plan->objects[index].layer = value.get<int>();
        else
          issues_.error(kat(), path, "layer",
                        "wants a layer number from 0 to 31, got " + describeJson(value));
      } else {
        issues_.error(
            kat(), path, key,
            fmt::format("unknown key '{}'; an object has name, shown, layer, components, children", key));
      }
    }
    // Must come before the children, whose slots would otherwise land between this object's
    // firstComponent and its own slots.
    readComponentTypes(o, index);
    if (auto children = o.find("children"); children != o.end()) read(*children, index);
  }
}

// Slots and file positions can differ: for the list A, Transform, B, the Transform takes slot 0, A
// slot 1 and B slot 2. The reference to the object holds throughout because nothing here adds
// objects to the plan.
void TreeReader::readComponentTypes(const Json& o, int index) {
  PlannedObject& object = draft_.plan->objects[index];
  // Slot 0 is the transform every object has; a "Transform" entry sets its fields.
  object.components.emplace_back();
  // Grows in step with object.components, so one slot number serves both lists.
  draft_.components.emplace_back();
  auto list = o.find("components");
  if (list == o.end()) return;
  const ObjectPath path(draft_, index);
  if (!list->is_array()) {
    issues_.error(draft_.pointerOf(index) + "/components", path, "", "components are given as a list");
    return;
  }
  object.components.reserve(list->size() + 1);
  for (std::size_t i = 0; i < list->size(); ++i) {
    const Json& c = (*list)[i];
    const auto cat = [&] { return draft_.pointerOf(index) + "/components/" + std::to_string(i); };
    auto type = c.is_object() ? c.find("type") : c.end();
    if (!c.is_object() || type == c.end() || !type->is_string()) {
      issues_.error(cat(), path, "", "a component is a JSON object with a \"type\"");
      draft_.sources[index].incomplete = true;
      continue;
    }
    const std::string& typeName = type->get_ref<const std::string&>();
    const TypeInfo* info = types_.find(typeName);
    if (!info) {
      issues_.error(cat() + "/type", path, "", unknownType("component or script type", typeName, types_));
      draft_.sources[index].incomplete = true;
      continue;
    }
    const ComponentSource here{&c, static_cast<int>(i)};
    if (info->type == typeid(Transform)) {
      ComponentSource& own = draft_.component(index, 0);
      // A set json means an earlier entry already claimed slot 0.
      if (own.json) {
        issues_.error(cat(), path, "", "an object has one Transform");
        continue;
      }
      object.components[0].type = info;
      own = here;
      continue;
    }
    PlannedComponent& pc = object.components.emplace_back();
    pc.type = info;
    draft_.components.push_back(here);
  }
}

}  // namespace trainer::content::detail
