#pragma once
#include <cstdint>

#include "platform/Handle.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// Changes scene once the fader has been active for fadeTime seconds in all.
class SceneManger : public Script {
 public:
  float fadeTime = 0;
  std::int32_t sceneToLoad = 0;
  Ref<SceneObject> sphereFader;

  void update() override;

 private:
  float timeSinceLast = 0;
};

}  // namespace trainer
