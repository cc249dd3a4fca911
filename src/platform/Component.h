#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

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
  SceneObject* object_ = nullptr;
  bool enabled_ = true;
  std::uint32_t epoch_ = 0;
  std::unique_ptr<std::vector<Connection>>
      owned_;  // a pointer keeps a script's hot flags in its first cache line
};

}  // namespace trainer
