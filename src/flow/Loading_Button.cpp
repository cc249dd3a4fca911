/*
 * One routine, started with the script, runs the whole load; it keeps the handle in async and
 * never opens the activation gate itself.
 */
#include "flow/Loading_Button.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"

namespace trainer {

void Loading_Button::start() { startRoutine(LoadScene()); }

Routine Loading_Button::LoadScene() {
  co_await nextFrame();
  async = host().loader().loadSceneAsync(3);
  async->setAllowSceneActivation(false);
  while (!async->isDone()) {
    co_await nextFrame();
    const bool ready = async->progress() >= 0.9f;
    // At progress 0.5 the button is enabled; from 0.9 on, ready is true and it is disabled.
    if (loadingButton) loadingButton->setEnabled(!ready);
    log(ready ? "Done Async" : "Still Asyncing");
    co_await nextFrame();
  }
}

TRAINER_REGISTER(Loading_Button) { t.field("loadingButton", &Loading_Button::loadingButton); }

}  // namespace trainer
