#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/ComponentKind.h"
#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/Routine.h"

namespace trainer {

class Host;
class SceneObject;
class Transform;

// Anything that sits on a scene object: the platform's own components and scripts.
class Component : public Tracked {
 public:
  ~Component() override = default;

  // Components come from a pool so that the scripts a frame walks lie close together in memory.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  SceneObject& object() const { return *object_; }
  Host& host() const;
  Transform& transform() const;

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled);
  // Enabled, and its object is active in the hierarchy.
  bool isActiveAndEnabled() const;

  template <class T>
  T* getComponent() const;

  // Its class, given when it joins its object (0 before): see kindIs and kindCast.
  ComponentKind kind() const { return kind_; }

  // Starts a routine owned by this component; it is dropped, without running further, when the
  // object stops being active in the hierarchy, is destroyed, or the scene changes.
  void startRoutine(Routine routine);
  // Keeps a connection until this component is destroyed.
  void own(Connection connection) {
    if (!owned_) owned_ = std::make_unique<std::vector<Connection>>();
    owned_->push_back(std::move(connection));
  }
  // Connects `handler` to an event's sink until this component is destroyed.
  template <class EventSink, class F>
  void listen(const EventSink& sink, F&& handler) {
    own(sink.connect(std::forward<F>(handler)));
  }

  // Bumped whenever the routines of this component must be dropped.
  std::uint32_t routineEpoch() const { return epoch_; }

 private:
  friend class SceneObject;
  friend class Host;
  friend void* detail::allocateRoutineFrame(std::size_t, const Component&);
  // The small fields first: they fill the tail of Tracked, beside its liveness flag.
  bool enabled_ = true;
  ComponentKind kind_ = 0;
  std::uint32_t epoch_ = 0;
  SceneObject* object_ = nullptr;
  std::unique_ptr<std::vector<Connection>>
      owned_;  // a pointer keeps a script's hot flags in its first cache line
};

// Whether `c` is a T, in constant time once the answer for its class is known.
template <class T>
bool kindIs(const Component& c) {
  static_assert(std::is_base_of_v<Component, T>);
  if constexpr (std::is_same_v<T, Component>) {
    return true;
  } else {
    const ComponentKind kind = c.kind();
    if (kind != 0 && kind == componentKind<T>()) return true;
    if constexpr (std::is_final_v<T>) {
      if (kind != 0) return false;
    }
    if (kind == 0 || kind >= detail::kKeptKinds) return dynamic_cast<const T*>(&c) != nullptr;
    std::atomic<std::uint8_t>& answer = detail::KindAnswers<T>::answers[kind];
    std::uint8_t known = answer.load(std::memory_order_relaxed);
    if (!known) {
      known = dynamic_cast<const T*>(&c) != nullptr ? 2 : 1;
      answer.store(known, std::memory_order_relaxed);
    }
    return known == 2;
  }
}

// Whether `c` is a T itself, not of a class derived from T.
template <class T>
bool kindIsExactly(const Component& c) {
  return c.kind() != 0 ? c.kind() == componentKind<T>() : typeid(c) == typeid(T);
}

// `c` as a T, or null when it is none; the constant-time kindIs in place of dynamic_cast.
template <class T>
T* kindCast(Component* c) {
  return c && kindIs<T>(*c) ? static_cast<T*>(c) : nullptr;
}
template <class T>
const T* kindCast(const Component* c) {
  return c && kindIs<T>(*c) ? static_cast<const T*>(c) : nullptr;
}

}  // namespace trainer
