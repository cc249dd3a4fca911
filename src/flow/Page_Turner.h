#pragma once
#include "platform/Button.h"
#include "platform/Handle.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// Three pages turned by a next and a previous button, one page per click.
class Page_Turner : public Script {
 public:
  Ref<SceneObject> pageOne;
  Ref<SceneObject> pageTwo;
  Ref<SceneObject> pageThree;
  Ref<Button> NextButton;
  Ref<Button> PrevButton;

  void start() override;
  void nextButtonClick();
  void prevButtonClick();
};

}  // namespace trainer
