#pragma once
#include <cstdint>

#include "platform/Handle.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// Resets the restaurant score when its scene starts, then changes scene once `initializer` has
// been active for fadeTime seconds in all.
class Initializer : public Script {
 public:
  float fadeTime = 0;
  Ref<SceneObject> initializer;
  std::int32_t sceneToLoad = 0;

  void start() override;
  void update() override;

 private:
  float timeSinceLast = 0;
};

}  // namespace trainer
