#pragma once
#include "platform/Component.h"

namespace trainer {

// A UI group: alpha, interactable (off: no control inside responds) and blocks-raycasts (off:
// pointing passes through).
class PanelGroup : public Component {
 public:
  float alpha = 1.0f;
  bool interactable = true;
  bool blocksRaycasts = true;

  // Linear tween of alpha to `target` over `seconds`, owned by this group's object. A new tween
  // replaces a running one.
  void tweenAlpha(float target, float seconds);
  bool isTweening() const;

 private:
  Routine tween(float from, float target, float seconds, unsigned id);
  unsigned tweenId_ = 0;
  bool tweening_ = false;
};

}  // namespace trainer
