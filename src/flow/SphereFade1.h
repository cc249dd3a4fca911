#pragma once
#include "flow/FadeInOut.h"
#include "platform/Handle.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// One second into its scene, fades the loading text out and hides whiteSphere, if the sphere
// was shown when the scene started.
class SphereFade1 : public Script {
 public:
  Ref<SceneObject> whiteSphere;
  Ref<FadeInOut> loadingText;

  void start() override;
  Routine sphereTimer();
};

}  // namespace trainer
