#pragma once
#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/Transform.h"

namespace trainer {

// Turns its object towards the target's rotation by a fixed fraction each frame.
class CameraFollow : public Script {
 public:
  Ref<Transform> target;
  float smoothSpeed = 0;

  void update() override;
};

}  // namespace trainer
