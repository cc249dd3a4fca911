#pragma once
#include "platform/Button.h"
#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"

namespace trainer {

// The delete key of the initials keyboard: a click removes the last character, if any.
class Backspace : public Script {
 public:
  Ref<TextLabel> Initials;
  Ref<Button> button;

  void start() override;
  void TaskOnClick();
};

}  // namespace trainer
