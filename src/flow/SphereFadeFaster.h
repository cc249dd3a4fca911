#pragma once
#include "platform/Handle.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// Hides whiteSphere 2 s after each frame in which it is seen shown.
class SphereFadeFaster : public Script {
 public:
  Ref<SceneObject> whiteSphere;

  void update() override;
  Routine sphereTimer();
};

}  // namespace trainer
