#pragma once
#include <memory>
#include <string>

#include "platform/Handle.h"
#include "platform/SceneLoader.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// Loads a named scene in the background; once it is ready, shows the fader and a second later
// opens the load's gate and asks for build index 6.
class Async_Loading1 : public Script {
 public:
  std::string sceneToLoad;
  Ref<SceneObject> sphereFader;

  void start() override;
  void update() override;

 private:
  std::shared_ptr<AsyncLoad> async;
};

}  // namespace trainer
