#pragma once
// A registry of component and script types: each type's name, the class it derives from, its
// wired fields and its bindable methods. The content loader wires scenes through the one it is
// handed and nothing else. Each type describes itself in its own source (TRAINER_REGISTER), and
// each folder adds its types in one function, called from one list (content/BundledTypes.cpp).
#include <cstdint>
#include <functional>
#include <glm/glm.hpp>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <typeindex>
#include <variant>
#include <vector>

#include "platform/ClipPlayer.h"
#include "platform/Collider.h"
#include "platform/Color.h"
#include "platform/Component.h"
#include "platform/Handle.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"
#include "platform/SpriteRenderer.h"

namespace trainer {

class SceneObject;

// The kinds of wired values. What the scene files make of each kind (its name in messages, how it
// is written, how it is read) is the content format's table, src/content/ValueKinds.cpp.
enum class ValueKind {
  None,
  Int,
  Float,
  Double,
  Bool,
  String,
  Color,
  Color32,
  Vec3,
  Vec2,
  Object,
  Component,
  Clip,
  Sprite,
  LayerMask,
  List
};

// A field value or a method argument, as the loader resolved it.
struct Value;
using ValueList = std::vector<Value>;
struct Value {
  std::variant<std::monostate, std::int64_t, double, bool, std::string, Color, Color32, glm::vec3, glm::vec2,
               SceneObject*, Component*, ClipRef, Sprite, LayerMask, ValueList>
      data;
};

// What a field or an argument takes. For Component, `target` is the wanted class (a registry
// tells what fits it); for List, `element` describes the items.
struct ValueType {
  ValueKind kind = ValueKind::None;
  std::type_index target = typeid(void);
  std::shared_ptr<ValueType> element;
};

struct FieldInfo {
  std::string name;
  ValueType type;
  std::function<void(Component&, const Value&)> set;
  std::function<Value(const Component&)> get;
};

struct MethodInfo {
  std::string name;
  ValueType arg;  // kind None: no argument
  std::function<void(Component&, const Value&)> invoke;
};

// A component a type needs on its own object (with `orBelow`: on it or on an object below it).
// The content checker refuses a scene that lacks it, and the script still copes without it.
struct ObjectNeed {
  ValueType type;
  bool orBelow = false;
};

struct TypeInfo {
  std::string name;
  bool isScript = false;
  std::type_index type = typeid(void);
  // The class it derives from directly, as its registration declares it.
  std::type_index base = typeid(Component);
  std::function<Component&(SceneObject&)> create;
  std::function<Component*(const SceneObject&)> find;
  std::vector<FieldInfo> fields;
  std::vector<MethodInfo> methods;
  std::vector<ObjectNeed> needs;

  const FieldInfo* field(const std::string& n) const;
  const MethodInfo* method(const std::string& n) const;
};

template <class T>
class TypeBuilder;

// The class a type derives from when its registration names none.
template <class T>
using DefaultBase =
    std::conditional_t<std::is_base_of_v<Script, T> && !std::is_same_v<T, Script>, Script, Component>;

class TypeRegistry {
 public:
  // Adds T under `name`, derived directly from Base, and describes it with the describe(TypeBuilder<T>&)
  // that its source defines.
  template <class T, class Base = DefaultBase<T>>
  TypeInfo& add(std::string name);
  TypeInfo& add(TypeInfo info);

  const TypeInfo* find(const std::string& name) const;
  const TypeInfo* find(std::type_index type) const;
  // By name.
  std::vector<const TypeInfo*> all() const;

  // Whether a component of type `actual` fits where `wanted` (a Component value type) is asked
  // for: it is the wanted class or derives from it, by the bases the registrations declare.
  bool fits(const ValueType& wanted, const TypeInfo& actual) const;
  // The registered name of the wanted class of a Component value type; "component" if none.
  std::string nameOf(const ValueType& wanted) const;

 private:
  std::map<std::string, std::unique_ptr<TypeInfo>> byName_;
  std::map<std::type_index, TypeInfo*> byType_;
};

namespace detail {
template <class T>
struct IsRef : std::false_type {};
template <class T>
struct IsRef<Ref<T>> : std::true_type {
  using Target = T;
};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {
  using Element = T;
};

template <class C>
ValueType componentType() {
  ValueType t;
  t.kind = ValueKind::Component;
  t.target = typeid(C);
  return t;
}

template <class M>
ValueType valueTypeOf() {
  using T = std::remove_cvref_t<M>;
  ValueType t;
  if constexpr (std::is_same_v<T, bool>)
    t.kind = ValueKind::Bool;
  else if constexpr (std::is_same_v<T, float>)
    t.kind = ValueKind::Float;
  else if constexpr (std::is_same_v<T, double>)
    t.kind = ValueKind::Double;
  else if constexpr (std::is_integral_v<T>)
    t.kind = ValueKind::Int;
  else if constexpr (std::is_same_v<T, std::string>)
    t.kind = ValueKind::String;
  else if constexpr (std::is_same_v<T, Color>)
    t.kind = ValueKind::Color;
  else if constexpr (std::is_same_v<T, Color32>)
    t.kind = ValueKind::Color32;
  else if constexpr (std::is_same_v<T, glm::vec3>)
    t.kind = ValueKind::Vec3;
  else if constexpr (std::is_same_v<T, glm::vec2>)
    t.kind = ValueKind::Vec2;
  else if constexpr (std::is_same_v<T, ClipRef>)
    t.kind = ValueKind::Clip;
  else if constexpr (std::is_same_v<T, Sprite>)
    t.kind = ValueKind::Sprite;
  else if constexpr (std::is_same_v<T, LayerMask>)
    t.kind = ValueKind::LayerMask;
  else if constexpr (std::is_same_v<T, Ref<SceneObject>> || std::is_same_v<T, SceneObject*>)
    t.kind = ValueKind::Object;
  else if constexpr (IsRef<T>::value)
    return componentType<typename IsRef<T>::Target>();
  else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<Component, std::remove_pointer_t<T>>)
    return componentType<std::remove_const_t<std::remove_pointer_t<T>>>();
  else if constexpr (IsVector<T>::value) {
    t.kind = ValueKind::List;
    t.element = std::make_shared<ValueType>(valueTypeOf<typename IsVector<T>::Element>());
  } else
    static_assert(sizeof(T) == 0, "this type cannot be wired");
  return t;
}

template <class M>
M valueAs(const Value& v);

template <class M>
M valueAs(const Value& v) {
  using T = std::remove_cvref_t<M>;
  if constexpr (std::is_same_v<T, bool>)
    return std::get<bool>(v.data);
  else if constexpr (std::is_same_v<T, float>)
    return static_cast<float>(std::get<double>(v.data));
  else if constexpr (std::is_same_v<T, double>)
    return std::get<double>(v.data);
  else if constexpr (std::is_integral_v<T>)
    return static_cast<T>(std::get<std::int64_t>(v.data));
  else if constexpr (std::is_same_v<T, Ref<SceneObject>> || std::is_same_v<T, SceneObject*>)
    return std::get<SceneObject*>(v.data);
  else if constexpr (IsRef<T>::value)
    return kindCast<typename IsRef<T>::Target>(std::get<Component*>(v.data));
  else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<Component, std::remove_pointer_t<T>>)
    return kindCast<std::remove_pointer_t<T>>(std::get<Component*>(v.data));
  else if constexpr (IsVector<T>::value) {
    T out;
    for (const auto& item : std::get<ValueList>(v.data))
      out.push_back(valueAs<typename IsVector<T>::Element>(item));
    return out;
  } else
    return std::get<T>(v.data);
}

template <class M>
Value toValue(const M& m) {
  using T = std::remove_cvref_t<M>;
  if constexpr (std::is_same_v<T, bool>)
    return {m};
  else if constexpr (std::is_floating_point_v<T>)
    return {static_cast<double>(m)};
  else if constexpr (std::is_integral_v<T>)
    return {static_cast<std::int64_t>(m)};
  else if constexpr (std::is_same_v<T, Ref<SceneObject>>)
    return {m.get()};
  else if constexpr (IsRef<T>::value)
    return {static_cast<Component*>(m.get())};
  else if constexpr (std::is_pointer_v<T> && std::is_base_of_v<Component, std::remove_pointer_t<T>>)
    return {static_cast<Component*>(const_cast<std::remove_const_t<std::remove_pointer_t<T>>*>(m))};
  else if constexpr (IsVector<T>::value) {
    ValueList out;
    for (const auto& item : m) out.push_back(toValue(item));
    return {out};
  } else
    return {m};
}
}  // namespace detail

// Registration of one type: `field` for data members, `property` for anything else, `method`
// for bindable methods with no argument or one, `needs` for what it needs on its own object.
template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& info) : info_(info) {}

  template <class M, class B>
  TypeBuilder& field(std::string name, M B::*member) {
    static_assert(std::is_base_of_v<B, T>);
    info_.fields.push_back(FieldInfo{
        std::move(name), detail::valueTypeOf<M>(),
        [member](Component& c, const Value& v) { static_cast<T&>(c).*member = detail::valueAs<M>(v); },
        [member](const Component& c) { return detail::toValue(static_cast<const T&>(c).*member); }});
    return *this;
  }

  template <class M>
  TypeBuilder& property(std::string name, std::function<M(const T&)> get, std::function<void(T&, M)> set) {
    info_.fields.push_back(
        FieldInfo{std::move(name), detail::valueTypeOf<M>(),
                  [set](Component& c, const Value& v) { set(static_cast<T&>(c), detail::valueAs<M>(v)); },
                  [get](const Component& c) { return detail::toValue(get(static_cast<const T&>(c))); }});
    return *this;
  }

  template <class B>
  TypeBuilder& method(std::string name, void (B::*fn)()) {
    static_assert(std::is_base_of_v<B, T>);
    info_.methods.push_back(
        MethodInfo{std::move(name), {}, [fn](Component& c, const Value&) { (static_cast<T&>(c).*fn)(); }});
    return *this;
  }
  template <class A, class B>
  TypeBuilder& method(std::string name, void (B::*fn)(A)) {
    static_assert(std::is_base_of_v<B, T>);
    info_.methods.push_back(
        MethodInfo{std::move(name), detail::valueTypeOf<A>(), [fn](Component& c, const Value& v) {
                     (static_cast<T&>(c).*fn)(detail::valueAs<std::remove_cvref_t<A>>(v));
                   }});
    return *this;
  }

  template <class C>
  TypeBuilder& needs() {
    info_.needs.push_back(ObjectNeed{detail::componentType<C>(), false});
    return *this;
  }
  template <class C>
  TypeBuilder& needsOnOrBelow() {
    info_.needs.push_back(ObjectNeed{detail::componentType<C>(), true});
    return *this;
  }

 private:
  TypeInfo& info_;
};

template <class T, class Base>
TypeInfo& TypeRegistry::add(std::string name) {
  static_assert(std::is_base_of_v<Base, T> && !std::is_same_v<Base, T>, "a type derives from its base");
  TypeInfo info;
  info.name = std::move(name);
  info.isScript = std::is_base_of_v<Script, T>;
  info.type = typeid(T);
  info.base = typeid(Base);
  info.create = [](SceneObject& o) -> Component& { return o.template addComponent<T>(); };
  info.find = [](const SceneObject& o) -> Component* { return o.template getComponent<T>(); };
  TypeInfo& added = add(std::move(info));
  TypeBuilder<T> builder(added);
  describe(builder);
  return added;
}

// A type's description, in its own source, inside namespace trainer:
//   TRAINER_REGISTER(PanelGroup) { t.field("alpha", &PanelGroup::alpha); }
// Its folder's register function declares it and adds the type: types.add<PanelGroup>("PanelGroup").
#define TRAINER_REGISTER(Type) void describe([[maybe_unused]] ::trainer::TypeBuilder<Type>& t)

}  // namespace trainer
