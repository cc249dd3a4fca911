#pragma once
#include "platform/Handle.h"
#include "platform/PanelGroup.h"
#include "platform/Script.h"

namespace trainer {

// Fades the panel group on its own object to opaque or transparent over one second. Ray
// blocking goes off when a fade-out starts and on when a fade-in ends; interactable is left alone.
class FadeInOut : public Script {
 public:
  void awake() override;

  void fadeIn();
  void fadeOut();

  // First step at once, then one step at the end of every frame, starting with this one.
  Routine FadeTwo(float TargetAlpha, float FadeTime, bool enable);

 private:
  Ref<PanelGroup> Group;
};

}  // namespace trainer
