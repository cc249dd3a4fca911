#pragma once
#include <cstdint>

#include "platform/Handle.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// Destroys sphereToSelfDestruct timeTillPurge seconds after its scene starts.
class SpherePurger : public Script {
 public:
  Ref<SceneObject> sphereToSelfDestruct;
  std::int32_t timeTillPurge = 0;

  void start() override;
};

}  // namespace trainer
