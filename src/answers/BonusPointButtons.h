#pragma once
#include <cstdint>

#include "platform/Button.h"
#include "platform/Handle.h"
#include "platform/Script.h"

namespace trainer {

class SceneObject;

// The bonus question's answer handlers: store the verdict, add 5 for the right answer, and show
// the transition object 3 seconds later.
class BonusPointButtons : public Script {
 public:
  std::int32_t score = 0;
  Ref<SceneObject> TransitionSphere;

  void correctButton(Button* buttonToChange);
  void incorrectButton(Button* buttonToChange);

 private:
  void showTransitionLater();
};

}  // namespace trainer
