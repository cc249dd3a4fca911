#include "flow/SceneManger.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

namespace {
// Frame times summed in single precision fall a little short of the clock (2 s at 72 frames a
// second sums to 1.9999965); the slack keeps a change due at 2.0 s on the frame at 2.0 s.
constexpr float kSumSlack = 1e-4f;
}  // namespace

void SceneManger::update() {
  if (!sphereFader || !sphereFader->activeInHierarchy()) return;
  // Not reset when the fader hides: the time adds up over every showing.
  timeSinceLast += deltaTime();
  if (timeSinceLast + kSumSlack >= fadeTime) {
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
