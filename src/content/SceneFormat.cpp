/*
 * Reads content files, turns their JSON into a checked plan and builds live scenes from such
 * plans. `parse` makes the document; `planScene` then reads the whole object tree, and after that
 * the fields and bindings, gathering problems in an issue list and returning a plan only if there
 * are no errors. `buildScene` creates all objects and components before it sets values and binds
 * events. Plan and live scene share one addressing scheme, object index and component slot, with
 * slot 0 for the Transform. Both work in two passes because a reference may name an object that
 * comes later.
 */
#include "content/SceneFormat.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <fstream>
#include <unordered_map>

#include "content/JsonPosition.h"
#include "content/SceneReaders.h"
#include "platform/Button.h"
#include "platform/Host.h"
#include "platform/Toggle.h"
#include "platform/Transform.h"

namespace trainer::content::detail {

// ---------------------------------------------------------------- files

namespace {

// The path of the scene object a pointer leads into ("Canvas/1"), from the names on the way.
std::string objectPathAt(const Json& doc, const std::string& pointer) {
  // For /objects/0/children/1/layer this joins the names of the two objects. At the first step the
  // document lacks it stops and returns the path so far.
  std::string path;
  const Json* at = &doc;
  bool tree = false;  // `at` is the "objects" or a "children" list
  for (const std::string& step : pointerSteps(pointer)) {
    if (at->is_object()) {
      auto it = at->find(step);
      if (it == at->end()) break;
      // Worked out before `at` moves on, since it asks what the current container is. Only entries
      // of object lists add a name; a "name" inside some other list does not.
      tree = (at == &doc && step == "objects") || step == "children";
      at = &*it;
    } else if (at->is_array()) {
      std::size_t i = 0;
      if (std::from_chars(step.data(), step.data() + step.size(), i).ec != std::errc() || i >= at->size())
        break;
      at = &(*at)[i];
      if (auto name = at->is_object() ? at->find("name") : at->end();
          tree && name != at->end() && name->is_string())
        path += (path.empty() ? "" : "/") + name->get<std::string>();
      tree = false;
    } else {
      break;
    }
  }
  return path;
}

}  // namespace

namespace {

// Builds the document as the library's own parser would, and sees on the way what that parser lets
// through: a key given twice in one object (it keeps the last, so the object ends up with fewer
// members than keys were read) and nesting deeper than the readers, which recurse, should meet.
// Only then is the text walked again, for the place and the words of the first such problem.
class DocumentBuilder {
 public:
  // Values are written straight into `root`, which must outlive the builder and may be left half
  // filled after an error.
  explicit DocumentBuilder(Json& root) : root_(root) {}

  bool null() { return add(nullptr); }
  bool boolean(bool v) { return add(v); }
  bool number_integer(Json::number_integer_t v) { return add(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return add(v); }
  bool number_float(Json::number_float_t v, const Json::string_t&) { return add(v); }
  bool string(Json::string_t& v) { return add(std::move(v)); }
  bool binary(Json::binary_t& v) { return add(std::move(v)); }
  bool start_object(std::size_t) { return open(Json::value_t::object); }
  // Counts the key even if the object has it already; operator[] then returns the existing member
  // and the later value overwrites it.
  bool key(Json::string_t& k) {
    ++keys_.back();
    member_ = &(*open_.back())[k];
    return true;
  }
  bool end_object() {
    // For {"a":1,"a":2} two keys were read but the object has one member.
    if (open_.back()->size() != keys_.back()) structureProblem_ = true;
    keys_.pop_back();
    open_.pop_back();
    return true;
  }
  bool start_array(std::size_t) { return open(Json::value_t::array); }
  bool end_array() {
    // Lists have an entry in keys_ too, unused, so that both stacks stay the same height.
    keys_.pop_back();
    open_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    // Only a parse_error carries a byte position; other library exceptions, such as out_of_range,
    // have just a message.
    if (const auto* placed = dynamic_cast<const Json::parse_error*>(&e)) {
      error_ = placed->what();
      errorByte_ = placed->byte;
    } else {
      // Without a place, as for a number out of range: the walk over the text finds it.
      error_ = e.what();
      structureProblem_ = true;
      unplaced_ = true;
    }
    // Stops the parser; the other handlers return true to go on.
    return false;
  }

  bool structureProblem() const { return structureProblem_; }
  // A syntax error with its place (byte counts from 1 and names the last character read).
  bool placedError() const { return !error_.empty() && !unplaced_; }
  bool unplacedError() const { return unplaced_; }
  const std::string& error() const { return error_; }
  std::size_t errorByte() const { return errorByte_; }

 private:
  template <class V>
  Json* place(V&& v) {
    // With nothing open the value is the document itself.
    if (open_.empty()) {
      root_ = Json(std::forward<V>(v));
      return &root_;
    }
    // Only the innermost container grows, so the pointers in open_ to the containers around it
    // stay valid.
    Json& top = *open_.back();
    if (top.is_array()) {
      top.get_ref<Json::array_t&>().emplace_back(std::forward<V>(v));
      return &top.get_ref<Json::array_t&>().back();
    }
    *member_ = Json(std::forward<V>(v));
    // key() set this just before, and each value uses it at once.
    return member_;
  }
  template <class V>
  bool add(V&& v) {
    place(std::forward<V>(v));
    return true;
  }
  bool open(Json::value_t kind) {
    // With kMaxNesting containers open already, this one is too many. It is only flagged;
    // `structureProblem`, which uses the same limit, finds the place later.
    if (open_.size() >= kMaxNesting) structureProblem_ = true;
    // A Json made from a value_t is an empty container of that kind, and its final place in the
    // tree goes on the stack.
    open_.push_back(place(kind));
    keys_.push_back(0);
    return true;
  }

  Json& root_;
  std::vector<Json*> open_;        // the objects and lists being read, outermost first
  std::vector<std::size_t> keys_;  // keys read so far in each
  Json* member_ = nullptr;         // where the value of the last key goes
  // Says only that a walk over the text is worthwhile; the walk decides what the problem is.
  bool structureProblem_ = false;
  bool unplaced_ = false;
  std::string error_;
  std::size_t errorByte_ = 0;
};

}  // namespace

// On success the document is in src.doc and src.parsed is set. On failure exactly one issue is
// added and the document is reset to null.
bool parse(SourceFile& src, std::vector<Issue>& issues) {
  // The object path comes in as a finished string, because the caller takes it from src.doc, which
  // is reset here.
  const auto report = [&](const StructureProblem& problem, std::string objectPath) {
    Issue issue;
    issue.file = src.file;
    const TextPosition at = positionOf(src.text, problem.offset);
    issue.line = at.line;
    issue.column = at.column;
    issue.objectPath = std::move(objectPath);
    issue.message = problem.message;
    issues.push_back(std::move(issue));
    src.doc = Json();
    return false;
  };
  src.doc = Json();
  DocumentBuilder builder(src.doc);
  // The result is ignored, since the builder remembers how the parse ended.
  Json::sax_parse(src.text, &builder);
  // Syntax errors go first: the walk for structure problems expects text that otherwise parses.
  if (builder.placedError()) {
    src.doc = Json();
    Issue issue;
    issue.file = src.file;
    // The library counts bytes from 1 and `positionOf` from 0; the test keeps a 0 from wrapping
    // around.
    const TextPosition at = positionOf(src.text, builder.errorByte() > 0 ? builder.errorByte() - 1 : 0);
    issue.line = at.line;
    issue.column = at.column;
    std::string what = builder.error();
    // Drop the library's own prefix and position; ours stand in front.
    if (auto colon = what.find(": "); colon != std::string::npos) what = what.substr(colon + 2);
    issue.message = "malformed JSON: " + what;
    issues.push_back(std::move(issue));
    return false;
  }
  if (builder.structureProblem()) {
    // After an unplaced error the document is incomplete, so no object path is taken from it.
    if (auto problem = structureProblem(src.text, kMaxNesting))
      return report(*problem, builder.unplacedError() ? "" : objectPathAt(src.doc, problem->pointer));
    // The walk found no place either, so the library's message is passed on without a line.
    if (builder.unplacedError()) {
      src.doc = Json();
      Issue issue;
      issue.file = src.file;
      issue.message = "malformed JSON: " + builder.error();
      issues.push_back(std::move(issue));
      return false;
    }
  }
  src.parsed = true;
  return true;
}

// Judges the text alone and never looks at the disk. The result completes a sentence of the form
// "x is ..." and is empty when there is nothing to object to.
std::string pathProblem(const std::string& path) {
  if (path.empty()) return "an empty path";
  // Backslashes and drive letters such as C: are refused on every platform.
  if (path.front() == '/' || path.front() == '\\' || (path.size() > 1 && path[1] == ':'))
    return "an absolute path; it must be relative to the content folder";
  std::size_t start = 0;
  for (;;) {
    // Whole parts are compared, split at either slash: "a..b/c" passes, while "a/../b" is refused
    // even though it would end up inside the folder.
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
  // Errors are counted as well as stored; warnings are stored only.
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
  // `locate` walks the text from its start for each issue, so for warnings that work is done only
  // when warningPositions_ asks for it.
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
  // Moves the issues out, so this is for when checking with the list is over.
  return std::move(issues_);
}

// ---------------------------------------------------------------- messages

std::string describeJson(const Json& v) {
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
      // Keeps the first 40 bytes, so that a long text in the file does not swamp the message.
      if (s.size() > 40) s = s.substr(0, 40) + "...";
      return fmt::format("a string (\"{}\")", s);
    }
    case Json::value_t::array:
      return "a list";
    case Json::value_t::object:
      return "an object";
    // Covers the library's kinds that plain JSON text does not produce, such as binary.
    default:
      return "an unusable value";
  }
}

// Goes by the first letter, not the sound: "a Button", "an object".
std::string withArticle(const std::string& noun) {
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

namespace {

// Changes ASCII letters only and does not depend on the locale.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Edits (insert, delete, replace) between the two names, case aside.
std::size_t editDistance(const std::string& a, const std::string& b) {
  // One row of the usual table is enough. Before round i, row[j] is the distance between the first
  // i - 1 letters of `a` and the first j of `b`; the starting row is j inserts.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Saved before it is overwritten, because the next column needs it as its diagonal.
      const std::size_t above = row[j];
      // The three choices are a delete, an insert, and a replace that costs nothing when the
      // letters match. "Buton" and "Button" end at 1.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (lower(a[i - 1]) != lower(b[j - 1]))});
      diagonal = above;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string unknownType(const std::string& what, const std::string& name, const TypeRegistry& types) {
  std::string message = fmt::format("unknown {} \"{}\"", what, name);
  // The work grows with the product of both lengths, so a very long name gets no suggestion.
  if (name.size() > 64) return message;
  const TypeInfo* best = nullptr;
  std::size_t bestDistance = 3;  // more than two edits is another name, not a slip
  // Each better match lowers the limit, so among equally close names the first one is kept.
  for (const TypeInfo* t : types.all())
    if (const std::size_t d = editDistance(name, t->name); d < bestDistance) {
      best = t;
      bestDistance = d;
    }
  if (best) message += fmt::format(" (did you mean \"{}\"?)", best->name);
  return message;
}

// ---------------------------------------------------------------- planning

namespace {

std::string unknownField(const TypeInfo& type, const std::string& name) {
  std::vector<std::string> names;
  for (const auto& f : type.fields) names.push_back(f.name);
  if (names.empty()) return fmt::format("{} has no field '{}', nor any wired field", type.name, name);
  return fmt::format("{} has no field '{}' (its fields: {})", type.name, name, joinKeys(names));
}

// Pass two, for one component: its field values, its bindings, and a script's references left
// unset.
void readComponent(SceneDraft& draft, ValueReader& values, BindingReader& bindings, IssueList& issues,
                   int index, int slot) {
  // `planScene` calls this only for slots that have JSON, so the pointer is not null.
  const Json& c = *draft.component(index, slot).json;
  // This and the two lambdas like it build the pointer only when a message needs it, which saves
  // string work for components without problems.
  const auto at = [&] { return draft.componentPointer(index, slot); };
  PlannedComponent& pc = draft.plan->objects[index].components[slot];
  const TypeInfo& type = *pc.type;
  const ObjectPath path(draft, index);
  // The fields the file gives a value for, used at the end to find references that were left out.
  std::vector<const FieldInfo*> given;
  for (const auto& [key, value] : c.items()) {
    if (key == "type") continue;
    // The init-capture is there because C++17 does not let a lambda capture a structured binding
    // by name.
    const auto kat = [&, &key = key] { return at() + "/" + pointerStep(key); };
    if (key == "fields") {
      if (!value.is_object()) {
        issues.error(kat(), path, "", "fields are given as a JSON object of name and value");
        continue;
      }
      pc.fields.reserve(value.size());
      for (const auto& [name, v] : value.items()) {
        const auto fat = [&, &name = name] { return kat() + "/" + pointerStep(name); };
        const FieldInfo* field = type.field(name);
        if (!field) {
          issues.error(fat(), path, name, unknownField(type, name));
          continue;
        }
        // Skipped before the field enters `given`, so on a script a null reference still draws the
        // "not set" warning below.
        if (v.is_null() && kindRow(field->type.kind).reference) continue;  // left unset on purpose
        // Noted before the value is read, so a reference with a rejected value is not reported as
        // unset as well.
        given.push_back(field);
        PlannedValue pv;
        std::string why;
        if (!values.read(field->type, v, pv, why)) {
          // An empty reason: the error lies elsewhere and is reported there.
          if (!why.empty()) issues.error(fat(), path, name, fmt::format("{}: {}", type.name, why));
          continue;
        }
        pc.fields.push_back(PlannedField{field, std::move(pv)});
      }
    } else if (key == "onClick" || key == "onValueChanged") {
      const bool valueChanged = key == "onValueChanged";
      // Static, so these two types are worked out once and not per component.
      static const ValueType button = trainer::detail::componentType<Button>();
      static const ValueType toggle = trainer::detail::componentType<Toggle>();
      // `buildScene` relies on this: it casts the control to Toggle or Button and binds nothing if
      // the cast fails.
      if (!values.fits(valueChanged ? toggle : button, type)) {
        issues.error(
            kat(), path, key,
            fmt::format("{} is not a {}; only {} have {}", type.name, valueChanged ? "Toggle" : "Button",
                        valueChanged ? "toggles" : "buttons", key));
        continue;
      }
      if (!value.is_array()) {
        issues.error(kat(), path, key, "bindings are given as a list");
        continue;
      }
      pc.bindings.reserve(pc.bindings.size() + value.size());
      for (std::size_t i = 0; i < value.size(); ++i)
        bindings.read(pc, index, slot, key, i, value[i], valueChanged);
    } else {
      issues.error(
          kat(), path, key,
          fmt::format("unknown key '{}'; a component has type, fields, onClick (buttons), onValueChanged "
                      "(toggles)",
                      key));
    }
  }
  if (!type.isScript) return;
  // Fields are compared by address, so `given` must hold pointers into this same type.fields.
  for (const FieldInfo& f : type.fields)
    if (kindRow(f.type.kind).reference && std::find(given.begin(), given.end(), &f) == given.end())
      issues.warning(at(), path, f.name,
                     fmt::format("{}: {} reference is not set", type.name, describe(f.type, values.types())));
}

// Whether object `o` lies below object `above` (objects come depth first, parents before children).
bool isBelow(const SceneDraft& draft, int o, int above) {
  // Parents have smaller indices than their children, so the climb can stop once it passes
  // `above`; a root's parent of -1 stops it too. With parents {-1, 0, 1, 0}, object 2 climbs to 1
  // and then 0, so it lies below 0, whereas object 3 is not below 1.
  for (int p = draft.plan->objects[o].parent; p >= above; p = draft.plan->objects[p].parent)
    if (p == above) return true;
  return false;
}

// What a component's type needs on its own object, or on it or below it.
void checkNeeds(const SceneDraft& draft, ValueReader& values, IssueList& issues, int index, int slot) {
  const TypeInfo* type = draft.plan->objects[index].components[slot].type;
  if (!type || type->needs.empty()) return;
  const TypeInfo* transform = values.types().find(typeid(Transform));
  const int count = static_cast<int>(draft.plan->objects.size());
  for (const ObjectNeed& need : type->needs) {
    bool found = false;
    for (int o = index; o < count && !found; ++o) {
      // In depth-first order the objects below `index` follow it without a gap, so the first one
      // outside ends the search. Without orBelow that is already the next object.
      if (o != index && !(need.orBelow && isBelow(draft, o, index))) break;
      // A rejected component may have been the one needed; its own error says enough.
      if (draft.sources[o].incomplete) found = true;
      const auto& comps = draft.plan->objects[o].components;
      for (std::size_t s = 0; s < comps.size() && !found; ++s) {
        // Slot 0 is the Transform that each object has, so its type is taken from the registry and
        // not from the plan.
        const TypeInfo* t = s == 0 ? transform : comps[s].type;
        found = t && values.fits(need.type, *t);
      }
    }
    if (!found)
      issues.error(draft.componentPointer(index, slot), draft.pathOf(index), "",
                   fmt::format("{} needs {} on its own object{}", type->name,
                               withArticle(describe(need.type, values.types())),
                               need.orBelow ? " or on an object below it" : ""));
  }
}

}  // namespace

std::shared_ptr<const ScenePlan> planScene(const SourceFile& src, const ClipLookup& clips,
                                           const TypeRegistry& types, IssueList& issues, bool layout) {
  // The text did not parse, and `parse` has reported why.
  if (!src.parsed) return nullptr;
  const Json& doc = src.doc;
  if (!doc.is_object()) {
    issues.error("", "", "", "a scene file is a JSON object with a list \"objects\"");
    return nullptr;
  }
  // An unknown key does not end the reading, so one run can show the author further problems too.
  for (const auto& [key, value] : doc.items())
    if (key != "objects") issues.error("/" + pointerStep(key), "", "", fmt::format("unknown key '{}'", key));
  auto objects = doc.find("objects");
  if (objects == doc.end()) {
    issues.error("", "", "", "a scene file needs a list \"objects\"");
    return nullptr;
  }
  SceneDraft draft;
  // The whole tree must be known before fields are read, since a reference or binding may name an
  // object further down.
  TreeReader(draft, types, issues).read(*objects, -1);
  ValueReader values(draft, clips, types);
  BindingReader bindings(draft, values, issues);
  for (int i = 0; i < static_cast<int>(draft.sources.size()); ++i) {
    const int slots = static_cast<int>(draft.plan->objects[static_cast<std::size_t>(i)].components.size());
    for (int slot = 0; slot < slots; ++slot)
      if (draft.component(i, slot).json) {
        readComponent(draft, values, bindings, issues, i, slot);
        checkNeeds(draft, values, issues, i, slot);
      }
  }
  // Comes last and only without errors, because the layout check fills its components from the
  // values in the plan.
  if (layout && !issues.hasErrors()) checkLayout(draft, values, issues);
  // Warnings alone do not hold the plan back.
  if (issues.hasErrors()) return nullptr;
  return draft.plan;
}

// ---------------------------------------------------------------- building

namespace {

// The live objects and components of a plan, by the plan's positions: components in one list,
// each object's starting where the one before it ends, so a large scene costs no list per object.
struct Live {
  std::vector<SceneObject*> objects;
  std::vector<Component*> components;
  std::vector<std::size_t> firstComponent;  // per object, into `components`
  Component* component(int object, int slot) const {
    // If the first object has 2 components and the second has 3, firstComponent is {0, 2}, and
    // slot 1 of object 1 is components[3].
    return components[firstComponent[static_cast<std::size_t>(object)] + static_cast<std::size_t>(slot)];
  }
};

// Turns positions in the plan into live pointers, so the objects and components must all exist by
// then. Lists are converted item by item, because they may hold references.
Value materialize(const PlannedValue& v, const Live& live) {
  switch (v.kind) {
    case ValueKind::Object:
      return Value{live.objects[v.object]};
    case ValueKind::Component:
      return Value{live.component(v.object, v.slot)};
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
  // Called at each event, not when binding, so the argument reflects what still exists at that
  // moment.
  Value now() const {
    if (kind == ValueKind::Component) return Value{component.get()};
    if (kind == ValueKind::Object) return Value{object.get()};
    return literal;
  }
};

}  // namespace

// Trusts the indices, slots and types of the plan without checking them, so it takes only plans
// that `planScene` has returned.
void buildScene(const ScenePlan& plan, Host& host) {
  Live live;
  live.objects.reserve(plan.objects.size());
  live.firstComponent.reserve(plan.objects.size());
  for (std::size_t i = 0; i < plan.objects.size(); ++i) {
    const PlannedObject& po = plan.objects[i];
    // A parent comes before its children in the plan, so its live object is already in the list.
    SceneObject& o =
        po.parent < 0 ? host.createObject(po.name) : live.objects[po.parent]->createChild(po.name);
    o.layer = po.layer;
    o.reserveComponents(po.components.size());
    // Done before the components are created, so they join an object that is already inactive.
    if (!po.shown) o.setActive(false);
    live.objects.push_back(&o);
    // Recorded before the Transform is added, which makes the Transform slot 0.
    live.firstComponent.push_back(live.components.size());
    live.components.push_back(&o.transform());
    // The Transform comes with the object; only the other slots are created.
    for (std::size_t s = 1; s < po.components.size(); ++s)
      live.components.push_back(&po.components[s].type->create(o));
  }

  auto& table = host.classWide<BindingTable>();
  table.prune();
  // The second pass starts once everything exists, so fields and bindings can point to later
  // objects as well as earlier ones.
  for (std::size_t i = 0; i < plan.objects.size(); ++i) {
    const PlannedObject& po = plan.objects[i];
    for (std::size_t s = 0; s < po.components.size(); ++s) {
      const PlannedComponent& pc = po.components[s];
      Component& c = *live.component(static_cast<int>(i), static_cast<int>(s));
      for (const PlannedField& f : pc.fields) {
        const ValueKind kind = f.value.kind;
        // A value that names nothing is set as the plan holds it, without a copy.
        if (kind == ValueKind::Object || kind == ValueKind::Component || kind == ValueKind::List)
          f.field->set(c, materialize(f.value, live));
        else
          f.field->set(c, f.value.literal);
      }
      for (const PlannedBinding& b : pc.bindings) {
        // Argument and target are copied into the callback, which therefore does not need the
        // plan's binding afterwards. The method is kept as a plain pointer, so the MethodInfo must
        // live as long as the control can fire.
        BoundArg arg;
        arg.kind = b.arg.kind;
        if (arg.kind == ValueKind::Component)
          arg.component = Ref<Component>(live.component(b.arg.object, b.arg.slot));
        else if (arg.kind == ValueKind::Object)
          arg.object = Ref<SceneObject>(live.objects[b.arg.object]);
        else
          arg.literal = b.arg.literal;
        // Held as a Ref so that an event does nothing once the target is destroyed.
        Ref<Component> target(live.component(b.object, b.slot));
        const MethodInfo* method = b.method;
        auto call = [target, method, arg] {
          if (Component* t = target.get()) method->invoke(*t, arg.now());
        };
        // Planning made sure the control is of the event's kind.
        if (b.valueChanged) {
          // The toggle's new state is dropped; the method gets the argument written in the file.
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

namespace trainer::content {

bool readContentFile(const std::string& dir, const std::string& relative, std::string& out,
                     std::string& why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // An empty `dir` means the current folder. The root is made canonical so that it can be compared
  // with the file's resolved path.
  const fs::path root = fs::canonical(dir.empty() ? fs::path(".") : fs::path(dir), ec);
  if (ec) {
    why = ec == std::errc::no_such_file_or_directory ? "there is no content folder there"
                                                     : "the content folder cannot be read";
    return false;
  }
  // Links are followed, and then the file must still lie in the folder: a link that leads out
  // of it would show another file's bytes in the messages.
  const fs::path file = fs::canonical(root / relative, ec);
  if (ec) {
    why = ec == std::errc::no_such_file_or_directory ? "there is no such file" : "it cannot be read";
    return false;
  }
  // Compares whole path parts: for root /data/c the file /data/c/a/b gives a/b, and /data/x gives
  // ../x, whose first part shows that it lies outside.
  const fs::path inside = file.lexically_relative(root);
  if (inside.empty() || *inside.begin() == "..") {
    why = "it leads outside the content folder";
    return false;
  }
  // Not a FIFO, which would block, nor a device, which may never end.
  if (!fs::is_regular_file(file, ec)) {
    why = "it is not a plain file";
    return false;
  }
  // The size is tested before any memory is taken for the contents.
  const std::uintmax_t size = fs::file_size(file, ec);
  if (ec || size > kMaxContentFileBytes) {
    why = ec ? "it cannot be read" : fmt::format("it is larger than {} MB", kMaxContentFileBytes >> 20);
    return false;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    why = "it cannot be read";
    return false;
  }
  out.assign(static_cast<std::size_t>(size), '\0');
  in.read(out.data(), static_cast<std::streamsize>(size));
  // If the file has become shorter since its size was taken, only the bytes actually read are
  // kept.
  out.resize(static_cast<std::size_t>(in.gcount()));
  // A short read sets the fail and end-of-file bits, which is accepted here; bad() reports a real
  // read error.
  if (in.bad()) {
    why = "it cannot be read";
    return false;
  }
  return true;
}

}  // namespace trainer::content
