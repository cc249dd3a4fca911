#pragma once
// The readers that turn a parsed scene file into a plan: the tree pass (objects, names, component
// types), the value reader (field values and what they refer to) and the binding reader.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "content/SceneFormat.h"
#include "content/ValueKinds.h"

namespace trainer::content::detail {

// Where an object of the plan stands in the file. Neither its path nor its JSON pointer is kept:
// in a deep tree that would hold every name once for each object below it, and a scene checks
// clean far more often than not, so both are written out only when an issue names them.
struct ObjectSource {
  int listIndex = 0;               // its place in its parent's "children", or in "objects"
  std::size_t firstComponent = 0;  // its component slots, in SceneDraft::components
  // A component of it was rejected: a reference that finds nothing there says no more.
  bool incomplete = false;
};

// Where a component slot stands in the file.
struct ComponentSource {
  const Json* json = nullptr;  // null for an object's own transform that the file leaves out
  int listIndex = -1;          // its place in the object's "components"
};

// The plan as the tree pass leaves it, with what the later passes look up in it.
struct SceneDraft {
  std::shared_ptr<ScenePlan> plan = std::make_shared<ScenePlan>();
  std::vector<ObjectSource> sources;        // one per object of the plan, in the same order
  std::vector<ComponentSource> components;  // every object's slots, object after object

  const ComponentSource& component(int object, int slot) const {
    return components[sources[static_cast<std::size_t>(object)].firstComponent +
                      static_cast<std::size_t>(slot)];
  }
  ComponentSource& component(int object, int slot) {
    return components[sources[static_cast<std::size_t>(object)].firstComponent +
                      static_cast<std::size_t>(slot)];
  }
  // The JSON pointers of an object ("/objects/0/children/3"), of the list it is in (the root:
  // -1) and of a component slot (an object's own transform left out of the file: the object's).
  std::string pointerOf(int object) const;
  std::string listPointer(int parent) const;
  std::string componentPointer(int object, int slot) const;

  // Records the object `index`, whose name and parent the plan holds, for finding by path. False
  // when an earlier sibling has its name: the first of two equal siblings is the one found.
  bool addChild(int index);
  // The object at `path` ("Canvas/1/B"), found name by name; -1 when there is none.
  int find(std::string_view path) const;
  // "Canvas/1/B"; empty for -1.
  std::string pathOf(int index) const;

 private:
  // Objects by parent and name, in a flat table of open addressing that doubles as it fills. A
  // slot keeps its key's hash, so that growing reads no name again and a probe reads a name only
  // when the hashes agree: a scene of many objects costs the same per object as a small one.
  struct Slot {
    std::uint32_t hash = 0;
    int object = -1;
  };
  static std::uint32_t hashOf(int parent, std::string_view name);
  int findChild(int parent, std::string_view name, std::uint32_t hash) const;
  void grow();
  std::vector<Slot> slots_;
  std::size_t used_ = 0;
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
  // The objects of `list`, the scene's own (`parent` -1) or the children of `parent`.
  void read(const Json& list, int parent);

 private:
  void readComponentTypes(const Json& o, int index);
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
  // Binding `i` of `event` ("onClick") of the control in slot `slot` of object `object`.
  void read(PlannedComponent& control, int object, int slot, const std::string& event, std::size_t i,
            const Json& b, bool valueChanged);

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
