#pragma once
// What the scripts publish of the player for whoever drives the host: the objects a tracked hand
// or the head moves, and where the pointer's ray leaves from. A driver reads these instead of
// knowing any script or field by name.
#include "platform/Component.h"
#include "platform/Handle.h"
#include "platform/SceneObject.h"

namespace trainer {

class Rig {
 public:
  // The anchors of the hands and the head, by the script that turns the headset's input sources
  // into events; any may be null. The latest publisher wins.
  void publishAnchors(Component& by, SceneObject* left, SceneObject* right, SceneObject* head) {
    anchorsBy_ = &by;
    left_ = left;
    right_ = right;
    head_ = head;
  }
  // The object the pointer's ray leaves from now, by the pointer.
  void publishPointerOrigin(Component& by, SceneObject* origin) {
    pointerBy_ = &by;
    origin_ = origin;
  }

  // Each reads null once it or its publisher is gone, and while the publisher's object is not
  // active in the hierarchy: a hidden script tracks nothing.
  SceneObject* leftAnchor() const { return published(anchorsBy_, left_); }
  SceneObject* rightAnchor() const { return published(anchorsBy_, right_); }
  SceneObject* headAnchor() const { return published(anchorsBy_, head_); }
  SceneObject* pointerOrigin() const { return published(pointerBy_, origin_); }

 private:
  static SceneObject* published(const Ref<Component>& by, const Ref<SceneObject>& what) {
    return by && by->object().activeInHierarchy() ? what.get() : nullptr;
  }

  Ref<Component> anchorsBy_;
  Ref<Component> pointerBy_;
  Ref<SceneObject> left_, right_, head_, origin_;
};

}  // namespace trainer
