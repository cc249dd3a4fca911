#include "flow/Initializer.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

namespace {
// Frame times summed in single precision fall a little short of the clock (2 s at 72 frames a
// second sums to 1.9999965); the slack keeps a change due at 2.0 s on the frame at 2.0 s.
constexpr float kSumSlack = 1e-4f;
}  // namespace

void Initializer::start() {
  prefs().setInt(keys::TamwickScore, 0);
  host().headset().requestRefreshRate(72);
}

void Initializer::update() {
  if (!initializer || !initializer->activeInHierarchy()) return;
  timeSinceLast += deltaTime();
  if (timeSinceLast + kSumSlack >= fadeTime) {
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
