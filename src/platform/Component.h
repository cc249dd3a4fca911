#pragma once
#include <cstdint>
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

  SceneObject& object() const { return *object_; }
  Host& host() const;
  Transform& transform() const;

  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // Enabled, and its object is active in the hierarchy.
  bool isActiveAndEnabled() const;

  template <class T>
  T* getComponent() const;

  // Starts a routine owned by this component; it is dropped, without running further, when the
  // object stops being active in the hierarchy, is destroyed, or the scene changes.
  void startRoutine(Routine routine);
  // Keeps a subscription until this component is destroyed.
  void own(Subscription subscription) { owned_.push_back(std::move(subscription)); }

  // Bumped whenever the routines of this component must be dropped.
  std::uint32_t routineEpoch() const { return epoch_; }

 private:
  friend class SceneObject;
  friend class Host;
  SceneObject* object_ = nullptr;
  bool enabled_ = true;
  std::uint32_t epoch_ = 0;
  std::vector<Subscription> owned_;
};

}  // namespace trainer
