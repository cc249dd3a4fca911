/*
 * Reads one JSON value through the reader its kind has in the table, and resolves values that name
 * clips, objects or components. Objects and components are stored as positions in the draft: an
 * index, and for components a slot as well. Messages for wrongly shaped values are worded in read
 * alone.
 */
#include <fmt/format.h>

#include "content/SceneReaders.h"
#include "platform/Transform.h"

namespace trainer::content::detail {

bool ValueReader::read(const ValueType& type, const Json& v, PlannedValue& out, std::string& why) {
  out.kind = type.kind;
  const ValueKindRow& row = kindRow(type.kind);
  if (!row.read) {
    why = "this field cannot be set from a file";
    return false;
  }
  switch (row.read(*this, type, v, out, why)) {
    case ReadResult::Done:
      return true;
    case ReadResult::Wrong:
      why = fmt::format("wants {}, got {}", spelling(type, types_), describeJson(v));
      return false;
    // why stays as the reader left it, possibly empty.
    case ReadResult::Failed:
      break;
  }
  return false;
}

ReadResult ValueReader::clip(const Json& v, PlannedValue& out, std::string& why) {
  if (!v.is_string()) return ReadResult::Wrong;
  const std::string& name = v.get_ref<const std::string&>();
  ClipRef clip = clips_(name);
  if (!clip) {
    why = fmt::format("no clip named \"{}\"", name);
    return ReadResult::Failed;
  }
  out.literal.data = clip;
  return ReadResult::Done;
}

ReadResult ValueReader::object(const Json& v, PlannedValue& out, std::string& why) {
  if (!v.is_string()) return ReadResult::Wrong;
  const std::string& path = v.get_ref<const std::string&>();
  out.object = draft_.find(path);
  if (out.object < 0) {
    why = fmt::format("no object at path \"{}\"", path);
    return ReadResult::Failed;
  }
  return ReadResult::Done;
}

ReadResult ValueReader::component(const ValueType& type, const Json& v, PlannedValue& out, std::string& why) {
  if (const ReadResult found = object(v, out, why); found != ReadResult::Done) return found;
  out.slot = findSlot(out.object, type);
  if (out.slot < 0) {
    // An object marked incomplete may lack the component because of another error, so the reason
    // stays empty.
    if (!draft_.sources[out.object].incomplete)
      why = fmt::format("\"{}\" has no {}", v.get_ref<const std::string&>(), describe(type, types_));
    return ReadResult::Failed;
  }
  return ReadResult::Done;
}

// Returns the first slot whose type fits, or -1. Slot 0 is taken as the Transform whatever its
// entry holds, and slots without a known type are skipped.
int ValueReader::findSlot(int object, const ValueType& wanted) {
  const auto& comps = draft_.plan->objects[object].components;
  for (std::size_t s = 0; s < comps.size(); ++s) {
    const TypeInfo* t = s == 0 ? types_.find(typeid(Transform)) : comps[s].type;
    if (t && types_.fits(wanted, *t)) return static_cast<int>(s);
  }
  return -1;
}

}  // namespace trainer::content::detail
