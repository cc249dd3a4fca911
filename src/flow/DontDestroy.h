#pragma once
#include "platform/Handle.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// Keeps one object across scene changes.
class DontDestroy : public Script {
 public:
  Ref<SceneObject> dontDestroyThis;

  void awake() override;
};

}  // namespace trainer
