#pragma once
#include "platform/Handle.h"
#include "platform/PanelGroup.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// Shows or hides a hit box each frame by the visibility of a menu.
class BlockOnOff : public Script {
 public:
  Ref<PanelGroup> menu;
  Ref<SceneObject> hitbox;
  bool turnOnHitboxIfMenuIsVisible = false;
  bool turnOffHitboxIfMenuIsVisible = false;

  void update() override;
};

}  // namespace trainer
