#include "flow/Async_Loading1.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void Async_Loading1::start() {
  async = host().loader().loadSceneAsync(sceneToLoad);
  async->setAllowSceneActivation(false);
}

void Async_Loading1::update() {
  if (!async || async->progress() < 0.9f) return;
  if (sphereFader) sphereFader->setActive(true);
  // One timed action per ready frame; the first to fire wins, the rest go with the scene.
  after(1.0f, [this] {
    async->setAllowSceneActivation(true);
    host().loader().loadScene(6);
  });
}

TRAINER_REGISTER(Async_Loading1) {
  t.field("sceneToLoad", &Async_Loading1::sceneToLoad);
  t.field("sphereFader", &Async_Loading1::sphereFader);
}

}  // namespace trainer
