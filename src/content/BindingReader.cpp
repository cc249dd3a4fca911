/*
 * Checks one event binding of a control, given as JSON, against the draft's objects and the known
 * types, and appends it to the control as a planned binding. The checks run from the JSON's shape
 * through target, script and method to the argument, and each lookup needs the one before it. A
 * failed step therefore ends the read with nothing appended, while an unknown key is reported and
 * reading goes on. Issues carry a JSON pointer, the control's object path and the binding's name,
 * so that the author of the content can find the place.
 */
#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "content/JsonPosition.h"
#include "content/SceneReaders.h"

namespace trainer::content::detail {

void BindingReader::read(PlannedComponent& control, int object, int slot, const std::string& event,
                         std::size_t i, const Json& b, bool valueChanged) {
  const ObjectPath path(draft_, object);
  // What an issue names: the binding's pointer and its name, "onClick #2".
  const auto at = [&] {
    return draft_.componentPointer(object, slot) + "/" + event + "/" + std::to_string(i);
  };
  // The pointer counts from 0 and the name from 1: the binding with i = 1 has a pointer ending in
  // /onClick/1 and is called "onClick #2".
  const auto field = [&] { return fmt::format("{} #{}", event, i + 1); };
  if (!b.is_object()) {
    issues_.error(at(), path, field(), "a binding is a JSON object with target, script and method");
    return;
  }
  const std::vector<std::string>& argKeys = bindingKeys();
  std::vector<std::string> args;
  // Collects the argument keys instead of judging them here, since which one is right depends on
  // the method, found further down.
  for (const auto& [key, value] : b.items()) {
    if (key == "target" || key == "script" || key == "method") continue;
    if (std::find(argKeys.begin(), argKeys.end(), key) != argKeys.end()) {
      args.push_back(key);
      continue;
    }
    issues_.error(
        at() + "/" + pointerStep(key), path, field(),
        fmt::format("unknown key '{}'; a binding has target, script, method and at most one argument ({})",
                    key, joinKeys(argKeys)));
  }
  auto text = [&](const char* key, std::string& out) {
    auto it = b.find(key);
    if (it == b.end() || !it->is_string()) {
      // An absent key has no place of its own, so the issue points at the binding; a value that is
      // not a string is pointed at directly.
      issues_.error(it == b.end() ? at() : at() + "/" + key, path, field(),
                    fmt::format("a binding needs a \"{}\" string", key));
      return false;
    }
    out = it->get<std::string>();
    return true;
  };
  PlannedBinding pb;
  pb.valueChanged = valueChanged;
  pb.record.event = event;
  // The || stops at the first failure, so a binding that lacks several of these strings gets one
  // issue at a time.
  if (!text("target", pb.record.target) || !text("script", pb.record.script) ||
      !text("method", pb.record.method))
    return;
  pb.object = draft_.find(pb.record.target);
  if (pb.object < 0) {
    issues_.error(at() + "/target", path, field(), fmt::format("no object at path \"{}\"", pb.record.target));
    return;
  }
  const TypeRegistry& types = values_.types();
  const TypeInfo* script = types.find(pb.record.script);
  if (!script) {
    issues_.error(at() + "/script", path, field(), unknownType("script type", pb.record.script, types));
    return;
  }
  const auto& comps = draft_.plan->objects[pb.object].components;
  // Slot 0 is not searched, and the first match wins when an object has the same script more than
  // once.
  for (std::size_t s = 1; s < comps.size() && pb.slot < 0; ++s)
    if (comps[s].type == script) pb.slot = static_cast<int>(s);
  if (pb.slot < 0) {
    // On an object marked incomplete, the script's absence may not be the binding's mistake, so no
    // issue is raised, but the binding is still dropped.
    if (!draft_.sources[pb.object].incomplete)
      issues_.error(at() + "/target", path, field(),
                    fmt::format("\"{}\" has no {}", pb.record.target, script->name));
    return;
  }
  pb.method = script->method(pb.record.method);
  if (!pb.method) {
    std::vector<std::string> names;
    for (const auto& m : script->methods) names.push_back(m.name);
    issues_.error(at() + "/method", path, field(),
                  fmt::format("{} has no bindable method '{}'{}", script->name, pb.record.method,
                              names.empty() ? "" : " (its methods: " + joinKeys(names) + ")"));
    return;
  }
  if (args.size() > 1) {
    // Points at the second argument key, the first one too many.
    issues_.error(at() + "/" + args[1], path, field(),
                  fmt::format("a binding passes one argument, got {}", joinKeys(args)));
    return;
  }
  const auto call = [&] { return script->name + "." + pb.method->name; };
  const ValueType& want = pb.method->arg;
  const char* bindingKey = kindRow(want.kind).bindingKey;
  // A kind with no binding key cannot be written in a binding at all, unlike None, where the
  // method simply takes no argument.
  if (want.kind != ValueKind::None && !bindingKey) {
    issues_.error(
        at() + "/method", path, field(),
        fmt::format("{} takes {}, which a binding cannot pass", call(), withArticle(describe(want, types))));
    return;
  }
  const std::string_view key = bindingKey ? bindingKey : "";
  const std::string_view given = args.empty() ? std::string_view() : std::string_view(args.front());
  // An empty string means "no argument" on both sides, so this one comparison catches a missing
  // argument, an unwanted one and one of the wrong kind.
  if (key != given) {
    const std::string wants =
        key.empty() ? "no argument" : fmt::format("{} (\"{}\")", withArticle(describe(want, types)), key);
    const std::string got = given.empty() ? "none" : fmt::format("\"{}\"", given);
    issues_.error(given.empty() ? at() : at() + "/" + std::string(given), path, field(),
                  fmt::format("{} takes {}, got {}", call(), wants, got));
    return;
  }
  if (!key.empty()) {
    // The key equals the one collected from b above, so find cannot come back empty-handed.
    const Json& v = *b.find(key);
    std::string why;
    if (!values_.read(want, v, pb.arg, why)) {
      // A failed read may leave `why` empty; the binding is then dropped without an issue from
      // here.
      if (!why.empty())
        issues_.error(at() + "/" + std::string(key), path, field(), fmt::format("{}: {}", call(), why));
      return;
    }
    pb.record.argKind = key;
    // A string is recorded without its JSON quotes and other values as JSON text, so true becomes
    // "true" and 3 becomes "3".
    pb.record.argValue = v.is_string() ? v.get<std::string>() : v.dump();
  }
  control.bindings.push_back(std::move(pb));
}

}  // namespace trainer::content::detail
