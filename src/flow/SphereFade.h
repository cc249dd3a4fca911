#pragma once
#include "platform/Handle.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// Hides whiteSphere 4 s after each frame in which it is seen shown.
class SphereFade : public Script {
 public:
  Ref<SceneObject> whiteSphere;

  void update() override;
  Routine sphereTimer();
};

}  // namespace trainer
