#include "content/SceneFormat.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "content/JsonPosition.h"
#include "platform/Host.h"
#include "platform/Selectable.h"

namespace trainer::content::detail {

// ---------------------------------------------------------------- files

bool readFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = std::move(buffer).str();
  return !in.bad();
}

bool parse(SourceFile& src, std::vector<Issue>& issues) {
  try {
    src.doc = Json::parse(src.text);
    src.parsed = true;
    return true;
  } catch (const Json::parse_error& e) {
    Issue issue;
    issue.file = src.file;
    // `byte` counts from 1 and names the last character read.
    const TextPosition at = positionOf(src.text, e.byte > 0 ? e.byte - 1 : 0);
    issue.line = at.line;
    issue.column = at.column;
    std::string what = e.what();
    // Drop the library's own prefix and position; ours stand in front.
    if (auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
    issue.message = "malformed JSON: " + what;
    issues.push_back(std::move(issue));
    return false;
  }
}

std::string pathProblem(const std::string& path) {
  if (path.empty()) return "an empty path";
  if (path.front() == '/' || path.front() == '\\' || (path.size() > 1 && path[1] == ':'))
    return "an absolute path; it must be relative to the content folder";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find_first_of("/\\", start);
    if (path.substr(start, end == std::string::npos ? std::string::npos : end - start) == "..")
      return "a path that leaves the content folder";
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

// ---------------------------------------------------------------- issues

void IssueList::error(const std::string& pointer, std::string objectPath, std::string field,
                      std::string message) {
  ++errors_;
  add(Issue::Severity::Error, pointer, std::move(objectPath), std::move(field), std::move(message));
}

void IssueList::warning(const std::string& pointer, std::string objectPath, std::string field,
                        std::string message) {
  add(Issue::Severity::Warning, pointer, std::move(objectPath), std::move(field), std::move(message));
}

void IssueList::add(Issue::Severity severity, const std::string& pointer, std::string objectPath,
                    std::string field, std::string message) {
  Issue issue;
  issue.severity = severity;
  issue.file = src_.file;
  issue.objectPath = std::move(objectPath);
  issue.field = std::move(field);
  issue.message = std::move(message);
  if (severity == Issue::Severity::Error || warningPositions_) {
    const TextPosition at = locate(src_.text, pointer);
    issue.line = at.line;
    issue.column = at.column;
  }
  issues_.push_back(std::move(issue));
}

std::vector<Issue> IssueList::take() {
  // Checking runs in passes; the reader wants the file's order. Unknown positions go last.
  std::stable_sort(issues_.begin(), issues_.end(), [](const Issue& a, const Issue& b) {
    const auto key = [](const Issue& i) { return std::pair(i.line ? i.line : INT_MAX, i.column); };
    return key(a) < key(b);
  });
  return std::move(issues_);
}

// ---------------------------------------------------------------- prototypes

Prototypes::Prototypes() : scratch_(std::make_unique<Host>()) {
  holder_ = &scratch_->createObject("prototypes");
  holder_->setActive(false);
}

Prototypes::~Prototypes() = default;

bool Prototypes::fits(const ValueType& wanted, const TypeInfo& actual) {
  if (wanted.kind != ValueKind::Component || !wanted.accepts) return false;
  if (wanted.target == actual.type) return true;
  const auto key = std::pair(wanted.target, actual.type);
  if (auto it = answers_.find(key); it != answers_.end()) return it->second;
  Component*& proto = made_[actual.type];
  if (!proto) proto = actual.type == typeid(Transform) ? &holder_->transform() : &actual.create(*holder_);
  const bool fit = wanted.accepts(proto);
  answers_.emplace(key, fit);
  return fit;
}

// ---------------------------------------------------------------- planning

namespace {

std::string jsonKind(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("a flag ({})", v.dump());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return fmt::format("a number ({})", v.dump());
    case Json::value_t::string: {
      std::string s = v.get<std::string>();
      if (s.size() > 40) s = s.substr(0, 40) + "...";
      return fmt::format("a string (\"{}\")", s);
    }
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    default:
      return "an unusable value";
  }
}

std::string article(const std::string& noun) {
  if (noun.empty()) return noun;
  const char c = noun.front();
  const bool vowel = c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u' || c == 'A' || c == 'E' ||
                     c == 'I' || c == 'O' || c == 'U';
  return (vowel ? "an " : "a ") + noun;
}

std::string joinKeys(const std::vector<std::string>& keys) {
  std::string out;
  for (const auto& k : keys) out += (out.empty() ? "" : ", ") + k;
  return out;
}

// How a value of a kind is written, for messages.
std::string spelling(const ValueType& type) {
  switch (type.kind) {
    case ValueKind::Int:
      return "an integer";
    case ValueKind::Float:
    case ValueKind::Double:
      return "a number";
    case ValueKind::Bool:
      return "true or false";
    case ValueKind::String:
      return "a string";
    case ValueKind::Color:
      return "a colour [r, g, b, a] of numbers from 0 to 1";
    case ValueKind::Color32:
      return "a colour {\"bytes\": [r, g, b, a]} of integers from 0 to 255";
    case ValueKind::Vec3:
      return "a vector [x, y, z]";
    case ValueKind::Object:
      return "an object path";
    case ValueKind::Component:
      return "the path of an object with " + article(describe(type));
    case ValueKind::Clip:
      return "a clip name";
    case ValueKind::Sprite:
      return "a sprite name";
    case ValueKind::LayerMask:
      return "a list of layer numbers from 0 to 31";
    case ValueKind::List:
      return "a list of " + (type.element ? describe(*type.element) : std::string("values"));
    case ValueKind::None:
      break;
  }
  return "nothing";
}

bool isReferenceKind(ValueKind kind) {
  return kind == ValueKind::Object || kind == ValueKind::Component || kind == ValueKind::Clip;
}

struct Node {
  std::string path;
  std::string pointer;
  // Per component slot: its JSON and pointer (slot 0, the transform, may have none).
  std::vector<const Json*> componentJson;
  std::vector<std::string> componentPointer;
  // A component of it was rejected: a reference that finds nothing there says no more.
  bool incomplete = false;
};

class Planner {
 public:
  Planner(const SourceFile& src, const ClipLookup& clips, Prototypes& prototypes, IssueList& issues)
      : src_(src),
        clips_(clips),
        prototypes_(prototypes),
        issues_(issues),
        plan_(std::make_shared<ScenePlan>()) {}

  std::shared_ptr<const ScenePlan> run() {
    const Json& doc = src_.doc;
    if (!doc.is_object()) {
      issues_.error("", "", "", "a scene file is a JSON object with a list \"objects\"");
      return nullptr;
    }
    for (const auto& [key, value] : doc.items())
      if (key != "objects")
        issues_.error("/" + pointerStep(key), "", "", fmt::format("unknown key '{}'", key));
    auto objects = doc.find("objects");
    if (objects == doc.end()) {
      issues_.error("", "", "", "a scene file needs a list \"objects\"");
      return nullptr;
    }
    collect(*objects, "/objects", -1, "");
    for (std::size_t i = 0; i < nodes_.size(); ++i) resolveObject(static_cast<int>(i));
    if (issues_.hasErrors()) return nullptr;
    return plan_;
  }

 private:
  // ---- pass one: the tree, its names and its component types

  void collect(const Json& list, const std::string& pointer, int parent, const std::string& parentPath) {
    if (!list.is_array()) {
      issues_.error(pointer, parentPath, "", "objects are given as a list");
      return;
    }
    std::unordered_set<std::string> siblings;
    for (std::size_t i = 0; i < list.size(); ++i) {
      const Json& o = list[i];
      const std::string at = pointer + "/" + std::to_string(i);
      if (!o.is_object()) {
        issues_.error(at, parentPath, "", "an object is a JSON object with a \"name\"");
        continue;
      }
      auto name = o.find("name");
      if (name == o.end() || !name->is_string() || name->get_ref<const std::string&>().empty()) {
        issues_.error(name == o.end() ? at : at + "/name", parentPath, "name",
                      "an object needs a non-empty name");
        continue;
      }
      const std::string& n = name->get_ref<const std::string&>();
      const std::string path = parentPath.empty() ? n : parentPath + "/" + n;
      if (n.find('/') != std::string::npos) {
        issues_.error(at + "/name", path, "name", "a name cannot hold '/', which joins the names of a path");
        continue;
      }
      if (!siblings.insert(n).second)
        issues_.error(at + "/name", path, "name",
                      fmt::format("two objects {} are named \"{}\"; paths must be unique",
                                  parentPath.empty() ? "at the scene root" : "under " + parentPath, n));

      const int index = static_cast<int>(plan_->objects.size());
      plan_->objects.emplace_back();
      nodes_.emplace_back();
      {
        PlannedObject& po = plan_->objects.back();
        Node& node = nodes_.back();
        po.name = n;
        po.parent = parent;
        node.path = path;
        node.pointer = at;
        byPath_.emplace(path, index);
      }
      for (const auto& [key, value] : o.items()) {
        const std::string kat = at + "/" + pointerStep(key);
        if (key == "name" || key == "children" || key == "components") continue;
        if (key == "shown") {
          if (value.is_boolean())
            plan_->objects[index].shown = value.get<bool>();
          else
            issues_.error(kat, path, "shown", "wants true or false, got " + jsonKind(value));
        } else if (key == "layer") {
          if (value.is_number_integer() && value.get<std::int64_t>() >= 0 && value.get<std::int64_t>() < 32)
            plan_->objects[index].layer = value.get<int>();
          else
            issues_.error(kat, path, "layer", "wants a layer number from 0 to 31, got " + jsonKind(value));
        } else {
          issues_.error(
              kat, path, key,
              fmt::format("unknown key '{}'; an object has name, shown, layer, components, children", key));
        }
      }
      collectComponents(o, at, index);
      if (auto children = o.find("children"); children != o.end())
        collect(*children, at + "/children", index, path);
    }
  }

  void collectComponents(const Json& o, const std::string& at, int index) {
    // Slot 0 is the transform every object has; a "Transform" entry sets its fields.
    plan_->objects[index].components.emplace_back();
    nodes_[index].componentJson.push_back(nullptr);
    nodes_[index].componentPointer.push_back(at);
    auto list = o.find("components");
    if (list == o.end()) return;
    const std::string& path = nodes_[index].path;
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
        nodes_[index].incomplete = true;
        continue;
      }
      const std::string& typeName = type->get_ref<const std::string&>();
      const TypeInfo* info = TypeRegistry::global().find(typeName);
      if (!info) {
        issues_.error(cat + "/type", path, "",
                      fmt::format("unknown component or script type \"{}\"", typeName));
        nodes_[index].incomplete = true;
        continue;
      }
      if (info->type == typeid(Transform)) {
        if (nodes_[index].componentJson[0]) {
          issues_.error(cat, path, "", "an object has one Transform");
          continue;
        }
        plan_->objects[index].components[0].type = info;
        nodes_[index].componentJson[0] = &c;
        nodes_[index].componentPointer[0] = cat;
        continue;
      }
      PlannedComponent pc;
      pc.type = info;
      plan_->objects[index].components.push_back(std::move(pc));
      nodes_[index].componentJson.push_back(&c);
      nodes_[index].componentPointer.push_back(cat);
    }
  }

  // ---- pass two: values, references and bindings

  void resolveObject(int index) {
    const Node& node = nodes_[index];
    for (std::size_t slot = 0; slot < node.componentJson.size(); ++slot) {
      const Json* c = node.componentJson[slot];
      if (!c) continue;
      resolveComponent(index, static_cast<int>(slot), *c, node.componentPointer[slot]);
    }
  }

  void resolveComponent(int index, int slot, const Json& c, const std::string& at) {
    PlannedComponent& pc = plan_->objects[index].components[slot];
    const TypeInfo& type = *pc.type;
    const std::string& path = nodes_[index].path;
    std::unordered_set<std::string> given;
    for (const auto& [key, value] : c.items()) {
      const std::string kat = at + "/" + pointerStep(key);
      if (key == "type") continue;
      if (key == "fields") {
        if (!value.is_object()) {
          issues_.error(kat, path, "", "fields are given as a JSON object of name and value");
          continue;
        }
        for (const auto& [name, v] : value.items()) {
          const std::string fat = kat + "/" + pointerStep(name);
          const FieldInfo* field = type.field(name);
          if (!field) {
            issues_.error(fat, path, name, unknownField(type, name));
            continue;
          }
          if (v.is_null() && isReferenceKind(field->type.kind)) continue;  // left unset on purpose
          given.insert(name);
          PlannedValue pv;
          std::string why;
          if (!convert(field->type, v, pv, why)) {
            // An empty reason: the error lies elsewhere and is reported there.
            if (!why.empty()) issues_.error(fat, path, name, fmt::format("{}: {}", type.name, why));
            continue;
          }
          pc.fields.push_back(PlannedField{field, std::move(pv)});
        }
      } else if (key == "onClick" || key == "onValueChanged") {
        const bool valueChanged = key == "onValueChanged";
        static const ValueType button = trainer::detail::componentType<Button>();
        static const ValueType toggle = trainer::detail::componentType<Toggle>();
        if (!prototypes_.fits(valueChanged ? toggle : button, type)) {
          issues_.error(
              kat, path, key,
              fmt::format("{} is not a {}; only {} have {}", type.name, valueChanged ? "Toggle" : "Button",
                          valueChanged ? "toggles" : "buttons", key));
          continue;
        }
        if (!value.is_array()) {
          issues_.error(kat, path, key, "bindings are given as a list");
          continue;
        }
        for (std::size_t i = 0; i < value.size(); ++i)
          resolveBinding(pc, path, key, i, value[i], kat + "/" + std::to_string(i), valueChanged);
      } else {
        issues_.error(
            kat, path, key,
            fmt::format("unknown key '{}'; a component has type, fields, onClick (buttons), onValueChanged "
                        "(toggles)",
                        key));
      }
    }
    if (!type.isScript) return;
    for (const FieldInfo& f : type.fields)
      if (isReferenceKind(f.type.kind) && !given.count(f.name))
        issues_.warning(at, path, f.name,
                        fmt::format("{}: {} reference is not set", type.name, describe(f.type)));
  }

  static std::string unknownField(const TypeInfo& type, const std::string& name) {
    std::vector<std::string> names;
    for (const auto& f : type.fields) names.push_back(f.name);
    if (names.empty()) return fmt::format("{} has no field '{}', nor any wired field", type.name, name);
    return fmt::format("{} has no field '{}' (its fields: {})", type.name, name, joinKeys(names));
  }

  int findObject(const std::string& path) const {
    auto it = byPath_.find(path);
    return it == byPath_.end() ? -1 : it->second;
  }

  // The first component on the object that fits; -1 when none does.
  int findSlot(int object, const ValueType& wanted) {
    const auto& comps = plan_->objects[object].components;
    for (std::size_t s = 0; s < comps.size(); ++s) {
      const TypeInfo* t = s == 0 ? TypeRegistry::global().find(typeid(Transform)) : comps[s].type;
      if (t && prototypes_.fits(wanted, *t)) return static_cast<int>(s);
    }
    return -1;
  }

  bool resolveReference(const ValueType& type, const Json& v, PlannedValue& out, std::string& why) {
    if (!v.is_string()) {
      why = fmt::format("wants {}, got {}", spelling(type), jsonKind(v));
      return false;
    }
    const std::string& text = v.get_ref<const std::string&>();
    if (type.kind == ValueKind::Clip) {
      ClipRef clip = clips_(text);
      if (!clip) {
        why = fmt::format("no clip named \"{}\"", text);
        return false;
      }
      out.literal.data = clip;
      return true;
    }
    const int object = findObject(text);
    if (object < 0) {
      why = fmt::format("no object at path \"{}\"", text);
      return false;
    }
    out.object = object;
    if (type.kind == ValueKind::Object) return true;
    out.slot = findSlot(object, type);
    if (out.slot < 0) {
      if (!nodes_[object].incomplete) why = fmt::format("\"{}\" has no {}", text, describe(type));
      return false;
    }
    return true;
  }

  bool numbers(const Json& v, std::size_t count, float* out) {
    if (!v.is_array() || v.size() != count) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (!v[i].is_number()) return false;
      out[i] = v[i].get<float>();
    }
    return true;
  }

  bool convert(const ValueType& type, const Json& v, PlannedValue& out, std::string& why) {
    out.kind = type.kind;
    const auto wrong = [&] {
      why = fmt::format("wants {}, got {}", spelling(type), jsonKind(v));
      return false;
    };
    switch (type.kind) {
      case ValueKind::Int:
        if (!v.is_number_integer()) return wrong();
        if (v.is_number_unsigned()
                ? v.get<std::uint64_t>() > INT32_MAX
                : (v.get<std::int64_t>() < INT32_MIN || v.get<std::int64_t>() > INT32_MAX)) {
          why = fmt::format("{} is out of range for an integer", v.dump());
          return false;
        }
        out.literal.data = v.get<std::int64_t>();
        return true;
      case ValueKind::Float:
      case ValueKind::Double:
        if (!v.is_number()) return wrong();
        out.literal.data = v.get<double>();
        return true;
      case ValueKind::Bool:
        if (!v.is_boolean()) return wrong();
        out.literal.data = v.get<bool>();
        return true;
      case ValueKind::String:
        if (!v.is_string()) return wrong();
        out.literal.data = v.get<std::string>();
        return true;
      case ValueKind::Sprite:
        if (!v.is_string()) return wrong();
        out.literal.data = Sprite{v.get<std::string>()};
        return true;
      case ValueKind::Color: {
        float c[4];
        if (!numbers(v, 4, c)) return wrong();
        out.literal.data = Color{c[0], c[1], c[2], c[3]};
        return true;
      }
      case ValueKind::Color32: {
        auto bytes = v.is_object() && v.size() == 1 ? v.find("bytes") : v.end();
        if (bytes == v.end() || !bytes->is_array() || bytes->size() != 4) return wrong();
        std::uint8_t b[4];
        for (std::size_t i = 0; i < 4; ++i) {
          const Json& x = (*bytes)[i];
          if (!x.is_number_integer() || x.get<std::int64_t>() < 0 || x.get<std::int64_t>() > 255)
            return wrong();
          b[i] = static_cast<std::uint8_t>(x.get<int>());
        }
        out.literal.data = Color32{b[0], b[1], b[2], b[3]};
        return true;
      }
      case ValueKind::Vec3: {
        float c[3];
        if (!numbers(v, 3, c)) return wrong();
        out.literal.data = glm::vec3(c[0], c[1], c[2]);
        return true;
      }
      case ValueKind::LayerMask: {
        if (!v.is_array()) return wrong();
        LayerMask mask;
        for (const Json& layer : v) {
          if (!layer.is_number_integer() || layer.get<std::int64_t>() < 0 || layer.get<std::int64_t>() > 31)
            return wrong();
          mask.bits |= 1u << layer.get<int>();
        }
        out.literal.data = mask;
        return true;
      }
      case ValueKind::Object:
      case ValueKind::Component:
      case ValueKind::Clip:
        return resolveReference(type, v, out, why);
      case ValueKind::List: {
        if (!v.is_array() || !type.element) return wrong();
        out.items.resize(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
          std::string itemWhy;
          if (!convert(*type.element, v[i], out.items[i], itemWhy)) {
            if (!itemWhy.empty()) why = fmt::format("item {}: {}", i + 1, itemWhy);
            return false;
          }
        }
        return true;
      }
      case ValueKind::None:
        break;
    }
    why = "this field cannot be set from a file";
    return false;
  }

  void resolveBinding(PlannedComponent& control, const std::string& path, const std::string& event,
                      std::size_t i, const Json& b, const std::string& at, bool valueChanged) {
    const std::string field = fmt::format("{} #{}", event, i + 1);
    if (!b.is_object()) {
      issues_.error(at, path, field, "a binding is a JSON object with target, script and method");
      return;
    }
    static const std::vector<std::string> argKeys{"clip", "control", "object", "number", "string", "flag"};
    std::vector<std::string> args;
    for (const auto& [key, value] : b.items()) {
      if (key == "target" || key == "script" || key == "method") continue;
      if (std::find(argKeys.begin(), argKeys.end(), key) != argKeys.end()) {
        args.push_back(key);
        continue;
      }
      issues_.error(
          at + "/" + pointerStep(key), path, field,
          fmt::format("unknown key '{}'; a binding has target, script, method and at most one argument "
                      "(clip, control, object, number, string, flag)",
                      key));
    }
    auto text = [&](const char* key, std::string& out) {
      auto it = b.find(key);
      if (it == b.end() || !it->is_string()) {
        issues_.error(it == b.end() ? at : at + "/" + key, path, field,
                      fmt::format("a binding needs a \"{}\" string", key));
        return false;
      }
      out = it->get<std::string>();
      return true;
    };
    PlannedBinding pb;
    pb.valueChanged = valueChanged;
    pb.record.event = event;
    if (!text("target", pb.record.target) || !text("script", pb.record.script) ||
        !text("method", pb.record.method))
      return;
    pb.object = findObject(pb.record.target);
    if (pb.object < 0) {
      issues_.error(at + "/target", path, field, fmt::format("no object at path \"{}\"", pb.record.target));
      return;
    }
    const TypeInfo* script = TypeRegistry::global().find(pb.record.script);
    if (!script) {
      issues_.error(at + "/script", path, field, fmt::format("unknown script type \"{}\"", pb.record.script));
      return;
    }
    const auto& comps = plan_->objects[pb.object].components;
    for (std::size_t s = 1; s < comps.size() && pb.slot < 0; ++s)
      if (comps[s].type == script) pb.slot = static_cast<int>(s);
    if (pb.slot < 0) {
      if (!nodes_[pb.object].incomplete)
        issues_.error(at + "/target", path, field,
                      fmt::format("\"{}\" has no {}", pb.record.target, script->name));
      return;
    }
    pb.method = script->method(pb.record.method);
    if (!pb.method) {
      std::vector<std::string> names;
      for (const auto& m : script->methods) names.push_back(m.name);
      issues_.error(at + "/method", path, field,
                    fmt::format("{} has no bindable method '{}'{}", script->name, pb.record.method,
                                names.empty() ? "" : " (its methods: " + joinKeys(names) + ")"));
      return;
    }
    if (args.size() > 1) {
      issues_.error(at + "/" + args[1], path, field,
                    fmt::format("a binding passes one argument, got {}", joinKeys(args)));
      return;
    }
    const std::string call = script->name + "." + pb.method->name;
    const ValueType& want = pb.method->arg;
    std::string key;
    switch (want.kind) {
      case ValueKind::None:
        break;
      case ValueKind::Clip:
        key = "clip";
        break;
      case ValueKind::Component:
        key = "control";
        break;
      case ValueKind::Object:
        key = "object";
        break;
      case ValueKind::Int:
      case ValueKind::Float:
      case ValueKind::Double:
        key = "number";
        break;
      case ValueKind::String:
        key = "string";
        break;
      case ValueKind::Bool:
        key = "flag";
        break;
      default:
        issues_.error(at + "/method", path, field,
                      fmt::format("{} takes {}, which a binding cannot pass", call, article(describe(want))));
        return;
    }
    const std::string given = args.empty() ? std::string() : args.front();
    if (key != given) {
      const std::string wants =
          key.empty() ? "no argument" : fmt::format("{} (\"{}\")", article(describe(want)), key);
      const std::string got = given.empty() ? "none" : fmt::format("\"{}\"", given);
      issues_.error(given.empty() ? at : at + "/" + given, path, field,
                    fmt::format("{} takes {}, got {}", call, wants, got));
      return;
    }
    if (!key.empty()) {
      const Json& v = b[key];
      std::string why;
      if (!convert(want, v, pb.arg, why)) {
        if (!why.empty()) issues_.error(at + "/" + key, path, field, fmt::format("{}: {}", call, why));
        return;
      }
      pb.record.argKind = key;
      pb.record.argValue = v.is_string() ? v.get<std::string>() : v.dump();
    }
    control.bindings.push_back(std::move(pb));
  }

  const SourceFile& src_;
  const ClipLookup& clips_;
  Prototypes& prototypes_;
  IssueList& issues_;
  std::shared_ptr<ScenePlan> plan_;
  std::vector<Node> nodes_;
  std::unordered_map<std::string, int> byPath_;
};

}  // namespace

std::shared_ptr<const ScenePlan> planScene(const SourceFile& src, const ClipLookup& clips,
                                           Prototypes& prototypes, IssueList& issues) {
  if (!src.parsed) return nullptr;
  return Planner(src, clips, prototypes, issues).run();
}

// ---------------------------------------------------------------- building

namespace {

struct Live {
  std::vector<SceneObject*> objects;
  std::vector<std::vector<Component*>> components;
};

Value materialize(const PlannedValue& v, const Live& live) {
  switch (v.kind) {
    case ValueKind::Object:
      return Value{live.objects[v.object]};
    case ValueKind::Component:
      return Value{live.components[v.object][v.slot]};
    case ValueKind::List: {
      ValueList items;
      items.reserve(v.items.size());
      for (const auto& item : v.items) items.push_back(materialize(item, live));
      return Value{std::move(items)};
    }
    default:
      return v.literal;
  }
}

// A binding's argument, held so that a destroyed control or object reads as empty.
struct BoundArg {
  ValueKind kind = ValueKind::None;
  Value literal;
  Ref<Component> component;
  Ref<SceneObject> object;
  Value now() const {
    if (kind == ValueKind::Component) return Value{component.get()};
    if (kind == ValueKind::Object) return Value{object.get()};
    return literal;
  }
};

}  // namespace

void buildScene(const ScenePlan& plan, Host& host) {
  Live live;
  live.objects.reserve(plan.objects.size());
  live.components.resize(plan.objects.size());
  for (std::size_t i = 0; i < plan.objects.size(); ++i) {
    const PlannedObject& po = plan.objects[i];
    SceneObject& o =
        po.parent < 0 ? host.createObject(po.name) : live.objects[po.parent]->createChild(po.name);
    o.layer = po.layer;
    if (!po.shown) o.setActive(false);
    live.objects.push_back(&o);
    auto& comps = live.components[i];
    comps.reserve(po.components.size());
    comps.push_back(&o.transform());
    for (std::size_t s = 1; s < po.components.size(); ++s) comps.push_back(&po.components[s].type->create(o));
  }

  auto& table = host.classWide<BindingTable>();
  table.prune();
  for (std::size_t i = 0; i < plan.objects.size(); ++i) {
    const PlannedObject& po = plan.objects[i];
    for (std::size_t s = 0; s < po.components.size(); ++s) {
      const PlannedComponent& pc = po.components[s];
      Component& c = *live.components[i][s];
      for (const PlannedField& f : pc.fields) f.field->set(c, materialize(f.value, live));
      for (const PlannedBinding& b : pc.bindings) {
        BoundArg arg;
        arg.kind = b.arg.kind;
        if (arg.kind == ValueKind::Component)
          arg.component = Ref<Component>(live.components[b.arg.object][b.arg.slot]);
        else if (arg.kind == ValueKind::Object)
          arg.object = Ref<SceneObject>(live.objects[b.arg.object]);
        else
          arg.literal = b.arg.literal;
        Ref<Component> target(live.components[b.object][b.slot]);
        const MethodInfo* method = b.method;
        auto call = [target, method, arg] {
          if (Component* t = target.get()) method->invoke(*t, arg.now());
        };
        // Planning made sure the control is of the event's kind.
        if (b.valueChanged) {
          if (auto* toggle = dynamic_cast<Toggle*>(&c))
            toggle->onValueChanged().bind([call](bool) { call(); });
        } else if (auto* button = dynamic_cast<Button*>(&c)) {
          button->onClick().bind(call);
        }
        table.add(c, b.record);
      }
    }
  }
}

}  // namespace trainer::content::detail
