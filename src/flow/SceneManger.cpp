/*
 * Hands its own timer, fade time and target scene to fader::count each frame, with sphereFader as
 * the object whose active time counts.
 */
#include "flow/SceneManger.h"

#include "flow/FaderCount.h"
#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void SceneManger::update() { fader::count(host(), sphereFader, timeSinceLast, fadeTime, sceneToLoad); }

TRAINER_REGISTER(SceneManger) {
  t.field("fadeTime", &SceneManger::fadeTime);
  t.field("sceneToLoad", &SceneManger::sceneToLoad);
  t.field("sphereFader", &SceneManger::sphereFader);
}

}  // namespace trainer
