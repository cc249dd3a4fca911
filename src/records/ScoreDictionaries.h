#pragma once
#include "platform/Handle.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// Keeps one scene object alive across every later scene load.
class ScoreDictionaries : public Script {
 public:
  Ref<SceneObject> thisObject;

  void start() override;
};

}  // namespace trainer
