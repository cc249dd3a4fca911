#include "flow/SceneManger.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void SceneManger::update() {
  if (!sphereFader || !sphereFader->activeInHierarchy()) return;
  // Not reset when the fader hides: the time adds up over every showing.
  timeSinceLast += deltaTime();
  if (timeSinceLast >= fadeTime) {
    host().loader().loadScene(sceneToLoad);
    timeSinceLast = 0;
  }
}

TRAINER_REGISTER(SceneManger) {
  t.field("fadeTime", &SceneManger::fadeTime);
  t.field("sceneToLoad", &SceneManger::sceneToLoad);
  t.field("sphereFader", &SceneManger::sphereFader);
}

}  // namespace trainer
