#pragma once
// Binding helpers for the answer tests: handlers are bound the way a scene file binds them,
// through the type registry, so a handler that is not registered fails the test.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <typeindex>

#include "platform/TypeRegistry.h"
#include "support/TestHost.h"

namespace trainer::testing {

inline const MethodInfo* registeredMethod(const Component& script, const std::string& method) {
  const TypeInfo* info = TypeRegistry::global().find(std::type_index(typeid(script)));
  if (!info) return nullptr;
  return info->method(method);
}

// The registered handler `method` of `script`, called with `arg` (the control itself, or none).
inline std::function<void()> handler(Component& script, const std::string& method, Component* arg) {
  const MethodInfo* m = registeredMethod(script, method);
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

// The time of the first frame after which `done` holds; -1 if it did not within `maxSeconds`.
inline double firstFrameTimeWhen(TestHost& t, const std::function<bool()>& done, double maxSeconds) {
  const double end = t.host.time() + maxSeconds;
  while (t.host.time() <= end) {
    const double frameTime = t.host.time();
    t.frame();
    if (done()) return frameTime;
  }
  return -1;
}

}  // namespace trainer::testing
