#include "answers/StartTextFadeOut.h"

#include "platform/SceneObject.h"
#include "platform/TypeRegistry.h"

namespace trainer {

// The hit box goes off just as the 1-second fade ends, 9 seconds after the start.
void StartTextFadeOut::start() {
  after(8.0f, [this] {
    if (panel) panel->tweenAlpha(0.0f, 1.0f);
    after(1.0f, [this] {
      if (planelHitBox) planelHitBox->setActive(false);
    });
  });
}

TRAINER_REGISTER(StartTextFadeOut) {
  t.field("panel", &StartTextFadeOut::panel);
  t.field("planelHitBox", &StartTextFadeOut::planelHitBox);
}

}  // namespace trainer
