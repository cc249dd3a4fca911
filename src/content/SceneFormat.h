#pragma once
// The scene file format: reading, checking a file into a plan that names every object, component
// and reference by position, and building a live scene from a plan. Internal to src/content.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "content/BindingTable.h"
#include "content/Content.h"
#include "platform/TypeRegistry.h"

namespace trainer::content::detail {

// Objects keep their keys in file order, so fields are set and issues reported in that order.
using Json = nlohmann::ordered_json;

struct SourceFile {
  std::string file;  // relative to the content folder
  std::string text;
  Json doc;
  bool parsed = false;
};

// JSON objects and lists nest at most this deep (a scene's object tree about half as deep).
inline constexpr std::size_t kMaxNesting = 200;

// Parses src.text into src.doc; a malformed text adds an error with its line and column.
bool parse(SourceFile& src, std::vector<Issue>& issues);

// For messages: what a JSON value is ("a number (3)"), a noun with its article ("an object"),
// keys joined by commas.
std::string describeJson(const Json& v);
std::string withArticle(const std::string& noun);
std::string joinKeys(const std::vector<std::string>& keys);
// `unknown WHAT "name"`, with the registered type it most likely means (a slip of case or of a
// letter or two), when there is one.
std::string unknownType(const std::string& what, const std::string& name, const TypeRegistry& types);

// Empty when `path` is a relative path that stays inside the content folder; else why not.
std::string pathProblem(const std::string& path);

// Issues about one file. Each names a JSON pointer; its line and column are worked out from the
// text for errors always and for warnings only when asked, so a clean load scans nothing.
class IssueList {
 public:
  IssueList(const SourceFile& src, bool warningPositions) : src_(src), warningPositions_(warningPositions) {}
  void error(const std::string& pointer, std::string objectPath, std::string field, std::string message);
  void warning(const std::string& pointer, std::string objectPath, std::string field, std::string message);
  bool hasErrors() const { return errors_ > 0; }
  int errorCount() const { return errors_; }
  // In file order.
  std::vector<Issue> take();

 private:
  void add(Issue::Severity severity, const std::string& pointer, std::string objectPath, std::string field,
           std::string message);
  const SourceFile& src_;
  bool warningPositions_;
  int errors_ = 0;
  std::vector<Issue> issues_;
};

// A value resolved against the scene file, before any object exists: references are positions in
// the plan.
struct PlannedValue {
  ValueKind kind = ValueKind::None;
  Value literal;                    // everything but references and lists
  int object = -1;                  // Object, Component: index into ScenePlan::objects
  int slot = -1;                    // Component: index into that object's components
  std::vector<PlannedValue> items;  // List
};

struct PlannedField {
  const FieldInfo* field = nullptr;
  PlannedValue value;
};

struct PlannedBinding {
  bool valueChanged = false;   // a toggle's value change; else a button's click
  int object = -1, slot = -1;  // the script
  const MethodInfo* method = nullptr;
  PlannedValue arg;
  BindingRecord record;
};

struct PlannedComponent {
  const TypeInfo* type = nullptr;  // null for an object's own transform left as it is
  std::vector<PlannedField> fields;
  std::vector<PlannedBinding> bindings;
};

struct PlannedObject {
  std::string name;
  int parent = -1;
  bool shown = true;
  int layer = 0;
  std::vector<PlannedComponent> components;  // [0] is the object's transform
};

// Objects depth first, in file order.
struct ScenePlan {
  std::vector<PlannedObject> objects;
};

using ClipLookup = std::function<ClipRef(const std::string&)>;

// Checks a parsed scene file completely, with the layout of its UI when `layout` is set; null when
// it has errors.
std::shared_ptr<const ScenePlan> planScene(const SourceFile& src, const ClipLookup& clips,
                                           const TypeRegistry& types, IssueList& issues, bool layout = false);

// Creates every object and component, then sets every field and binding, so references may point
// forward. Called while the host builds a scene.
void buildScene(const ScenePlan& plan, Host& host);

}  // namespace trainer::content::detail
