#pragma once
// Scripts wired and bound the way a scene file wires them: through the type registry, by the
// names the scripts register, so that a field or handler that is not registered fails the test.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "content/BundledTypes.h"
#include "platform/Button.h"
#include "platform/Toggle.h"
#include "platform/TypeRegistry.h"

namespace trainer::testing {

// The registered type; one that is not registered throws, since nothing can be wired then.
inline const TypeInfo& registeredType(const std::string& name) {
  const TypeInfo* info = content::bundledTypes().find(name);
  if (!info) throw std::runtime_error(name + " is not registered");
  return *info;
}

// By the script's own type.
inline const TypeInfo& registeredType(const Component& script) {
  const TypeInfo* info = content::bundledTypes().find(std::type_index(typeid(script)));
  if (!info) throw std::runtime_error(std::string(typeid(script).name()) + " is not registered");
  return *info;
}

// Sets the registered field `field` of `script`; false when it has none.
inline bool wire(Component& script, const std::string& field, const Value& value) {
  const TypeInfo& info = registeredType(script);
  const FieldInfo* f = info.field(field);
  if (!f) {
    ADD_FAILURE() << info.name << " has no field " << field;
    return false;
  }
  f->set(script, value);
  return true;
}
template <class V>
bool wire(Component& script, const std::string& field, const V& value) {
  return wire(script, field, detail::toValue(value));
}

// Adds the script registered as `type` to `on` and wires `fields`, as a scene file's entry does.
inline Component& addScript(SceneObject& on, const std::string& type,
                            const std::vector<std::pair<std::string, Value>>& fields = {}) {
  Component& c = registeredType(type).create(on);
  for (const auto& [name, value] : fields) wire(c, name, value);
  return c;
}

// Calls the registered method `method` of `script` with `arg`, as a binding does.
inline void call(Component& script, const std::string& method, const Value& arg = {}) {
  const TypeInfo& info = registeredType(script);
  const MethodInfo* m = info.method(method);
  if (!m) {
    ADD_FAILURE() << info.name << " has no method " << method;
    return;
  }
  m->invoke(script, arg);
}

// The registered handler `method` of `script`, called with `arg` (the control itself, or none).
inline std::function<void()> handler(Component& script, const std::string& method, Component* arg) {
  const MethodInfo* m = registeredType(script).method(method);
  if (!m) {
    ADD_FAILURE() << method << " is not a registered handler";
    return [] {};
  }
  Value v;
  if (m->arg.kind == ValueKind::Component) v.data = arg;
  return [m, &script, v] { m->invoke(script, v); };
}

inline void bindClick(Button& button, Component& script, const std::string& method) {
  button.onClick().bind(handler(script, method, &button));
}
inline void bindSwitch(Toggle& toggle, Component& script, const std::string& method) {
  toggle.onValueChanged().bind([h = handler(script, method, &toggle)](bool) { h(); });
}

}  // namespace trainer::testing
