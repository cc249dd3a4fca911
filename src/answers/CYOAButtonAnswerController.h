#pragma once
#include <cstdint>

#include "platform/Button.h"
#include "platform/Script.h"

namespace trainer {

// Verdict handlers of the interview's single-choice buttons: colour the pressed button and move
// the interview score (out of 3).
class CYOAButtonAnswerController : public Script {
 public:
  std::int32_t CYOAscore = 0;

  void correctButton(Button* buttonToChange);
  void incorrectButton(Button* buttonToChange);
};

}  // namespace trainer
