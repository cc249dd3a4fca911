#include "flow/Initializer.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void Initializer::start() {
  prefs().setInt(keys::TamwickScore, 0);
  host().headset().requestRefreshRate(72);
}

void Initializer::update() {
  if (!initializer || !initializer->activeInHierarchy()) return;
  timeSinceLast += deltaTime();
  if (timeSinceLast >= fadeTime) {
    host().loader().loadScene(sceneToLoad);
    timeSinceLast = 0;
  }
}

TRAINER_REGISTER(Initializer) {
  t.field("fadeTime", &Initializer::fadeTime);
  t.field("initializer", &Initializer::initializer);
  t.field("sceneToLoad", &Initializer::sceneToLoad);
}

}  // namespace trainer
