/*
 * Stores type descriptions and looks them up by name or by C++ type. The name map owns the entries
 * and the type map points at them; add fills both, and fits climbs base classes through the type
 * map.
 */
#include "platform/TypeRegistry.h"

namespace trainer {

const FieldInfo* TypeInfo::field(const std::string& n) const {
  for (const auto& f : fields)
    if (f.name == n) return &f;
  return nullptr;
}

const MethodInfo* TypeInfo::method(const std::string& n) const {
  for (const auto& m : methods)
    if (m.name == n) return &m;
  return nullptr;
}

TypeInfo& TypeRegistry::add(TypeInfo info) {
  auto owned = std::make_unique<TypeInfo>(std::move(info));
  TypeInfo& ref = *owned;
  // The description sits on the heap, so this pointer and the returned reference stay good when
  // its unique_ptr moves into the name map.
  byType_[ref.type] = &ref;
  byName_[ref.name] = std::move(owned);
  return ref;
}

const TypeInfo* TypeRegistry::find(const std::string& name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second.get();
}

const TypeInfo* TypeRegistry::find(std::type_index type) const {
  auto it = byType_.find(type);
  return it == byType_.end() ? nullptr : it->second;
}

bool TypeRegistry::fits(const ValueType& wanted, const TypeInfo& actual) const {
  if (wanted.kind != ValueKind::Component) return false;
  if (wanted.target == typeid(Component)) return true;
  if (wanted.target == typeid(Script)) return actual.isScript;
  // Up the declared bases; a base that is not registered ends the walk after its own test.
  for (const TypeInfo* t = &actual; t;) {
    if (t->type == wanted.target || t->base == wanted.target) return true;
    const TypeInfo* base = find(t->base);
    // An entry that names itself as base, as Component would with the default base, must stop here
    // or the walk would never end.
    if (base == t) break;
    t = base;
  }
  return false;
}

std::string TypeRegistry::nameOf(const ValueType& wanted) const {
  const TypeInfo* info = find(wanted.target);
  return info ? info->name : std::string("component");
}

std::vector<const TypeInfo*> TypeRegistry::all() const {
  std::vector<const TypeInfo*> out;
  for (const auto& [name, info] : byName_) out.push_back(info.get());
  return out;
}

}  // namespace trainer
