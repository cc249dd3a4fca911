/*
 * On start, zeroes the stored score and asks the headset for a refresh rate of 72. Each frame it
 * then leaves the timing to fader::count, the helper SceneManger also uses.
 */
#include "flow/Initializer.h"

#include "flow/FaderCount.h"
#include "platform/Host.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void Initializer::start() {
  prefs().setInt(keys::TamwickScore, 0);
  host().headset().requestRefreshRate(72);
}

void Initializer::update() { fader::count(host(), initializer, timeSinceLast, fadeTime, sceneToLoad); }

TRAINER_REGISTER(Initializer) {
  t.field("fadeTime", &Initializer::fadeTime);
  t.field("initializer", &Initializer::initializer);
  t.field("sceneToLoad", &Initializer::sceneToLoad);
}

}  // namespace trainer
