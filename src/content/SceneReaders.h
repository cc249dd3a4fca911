#pragma once
// The readers that turn a parsed scene file into a plan: the tree pass (objects, names, component
// types), the value reader (field values and what they refer to) and the binding reader.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "content/SceneFormat.h"
#include "content/ValueKinds.h"

namespace trainer::content::detail {

// Where an object of the plan and its components stand in the file. Its path is not kept: in a
// deep tree that would hold every name once for each object below it.
struct ObjectSource {
  std::string pointer;  // the JSON pointer of the object
  // Per component slot: its JSON and pointer (slot 0, the transform, may have none).
  std::vector<const Json*> componentJson;
  std::vector<std::string> componentPointer;
  // A component of it was rejected: a reference that finds nothing there says no more.
  bool incomplete = false;
};

// The plan as the tree pass leaves it, with what the later passes look up in it.
struct SceneDraft {
  std::shared_ptr<ScenePlan> plan = std::make_shared<ScenePlan>();
  std::vector<ObjectSource> sources;  // one per object of the plan, in the same order

  // Records the object `index` under `parent` (-1: the root) by its name, a view into the
  // parsed file; the first of two equal siblings is the one found.
  void addChild(int parent, std::string_view name, int index) {
    children_.try_emplace({parent, name}, index);
  }
  // The object at `path` ("Canvas/1/B"), found name by name; -1 when there is none.
  int find(std::string_view path) const;
  // "Canvas/1/B"; empty for -1.
  std::string pathOf(int index) const;

 private:
  struct ChildKey {
    int parent;
    std::string_view name;
    bool operator==(const ChildKey&) const = default;
  };
  struct ChildKeyHash {
    std::size_t operator()(const ChildKey& k) const noexcept {
      return std::hash<std::string_view>()(k.name) * 31 + static_cast<std::size_t>(k.parent);
    }
  };
  std::unordered_map<ChildKey, int, ChildKeyHash> children_;
};

// An object's path, written out only when an issue names it.
class ObjectPath {
 public:
  ObjectPath(const SceneDraft& draft, int index) : draft_(draft), index_(index) {}
  operator std::string() const { return draft_.pathOf(index_); }

 private:
  const SceneDraft& draft_;
  int index_;
};

// Pass one: every object with its name, shown flag, layer and the types of its components,
// depth first in file order; the values wait for the other readers, so references may point
// forward.
class TreeReader {
 public:
  TreeReader(SceneDraft& draft, const TypeRegistry& types, IssueList& issues)
      : draft_(draft), types_(types), issues_(issues) {}
  void read(const Json& list, const std::string& pointer, int parent);

 private:
  void readComponentTypes(const Json& o, const std::string& at, int index);
  SceneDraft& draft_;
  const TypeRegistry& types_;
  IssueList& issues_;
};

// Reads field values and binding arguments through the kinds' table, resolving references
// against the draft.
class ValueReader {
 public:
  ValueReader(const SceneDraft& draft, const ClipLookup& clips, const TypeRegistry& types)
      : draft_(draft), clips_(clips), types_(types) {}

  // False with the reason in `why`; an empty reason means the error lies elsewhere and is
  // reported there.
  bool read(const ValueType& type, const Json& v, PlannedValue& out, std::string& why);

  // For the readers of the reference kinds.
  ReadResult object(const Json& v, PlannedValue& out, std::string& why);
  ReadResult component(const ValueType& type, const Json& v, PlannedValue& out, std::string& why);
  ReadResult clip(const Json& v, PlannedValue& out, std::string& why);
  // Whether a component of type `actual` fits where `wanted` is asked for.
  bool fits(const ValueType& wanted, const TypeInfo& actual) const { return types_.fits(wanted, actual); }
  const TypeRegistry& types() const { return types_; }

 private:
  // The first component on the object that fits; -1 when none does.
  int findSlot(int object, const ValueType& wanted);
  const SceneDraft& draft_;
  const ClipLookup& clips_;
  const TypeRegistry& types_;
};

// Reads a control's bindings: the script method each one calls and its argument.
class BindingReader {
 public:
  BindingReader(const SceneDraft& draft, ValueReader& values, IssueList& issues)
      : draft_(draft), values_(values), issues_(issues) {}
  // Binding `i` of `event` ("onClick") of the control at `path`, at pointer `at`.
  void read(PlannedComponent& control, const ObjectPath& path, const std::string& event, std::size_t i,
            const Json& b, const std::string& at, bool valueChanged);

 private:
  const SceneDraft& draft_;
  ValueReader& values_;
  IssueList& issues_;
};

// The layout of the UI as a person meets it: negative sizes, controls off every canvas, text that
// cannot fit. A full check reports it (`trainer check`, and the program before a run); loading a
// scene does not look, since nothing the scene does depends on it.
void checkLayout(const SceneDraft& draft, ValueReader& values, IssueList& issues);

}  // namespace trainer::content::detail
