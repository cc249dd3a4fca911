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
  // Degrees the target's forward axis may swing away before the object turns after it; 0: it
  // turns every frame. Once it turns it goes on until it faces the target again, so a canvas that
  // follows the head lazily stays still under a gaze that moves across it.
  float recentreAngle = 0;

  void update() override;

 private:
  bool recentring_ = false;
};

}  // namespace trainer
