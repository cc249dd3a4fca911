#pragma once
#include "platform/Handle.h"
#include "platform/PanelGroup.h"
#include "platform/Script.h"

namespace trainer {

// Forces its menu hidden every frame, whatever else shows it.
class MenuHide : public Script {
 public:
  Ref<PanelGroup> menu;

  void update() override;
};

}  // namespace trainer
