/*
 * On start, asks the headset for refresh rate 72 and begins loading sceneToLoad with its
 * activation held back.
 */
#include "flow/Async_Loading.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void Async_Loading::start() {
  host().headset().requestRefreshRate(72);
  host().loader().loadSceneAsync(sceneToLoad)->setAllowSceneActivation(false);
}

TRAINER_REGISTER(Async_Loading) { t.field("sceneToLoad", &Async_Loading::sceneToLoad); }

}  // namespace trainer
