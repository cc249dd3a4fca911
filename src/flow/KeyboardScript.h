#pragma once
#include "platform/Button.h"
#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"

namespace trainer {

// One letter key of the initials keyboard: a click appends the key's label to the display.
class KeyboardScript : public Script {
 public:
  Ref<TextLabel> Initials;
  Ref<Button> button;

  void start() override;
  void TaskOnClick();

 private:
  Ref<TextLabel> text;
};

}  // namespace trainer
