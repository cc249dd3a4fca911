#pragma once
#include "platform/Handle.h"
#include "platform/PanelGroup.h"
#include "platform/Script.h"

namespace trainer {

class SceneObject;

// Fades a text panel out 8 seconds after its scene starts, then switches its hit box off.
class StartTextFadeOut : public Script {
 public:
  Ref<PanelGroup> panel;
  Ref<SceneObject> planelHitBox;

  void start() override;
};

}  // namespace trainer
