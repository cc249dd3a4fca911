#pragma once
#include <cstdint>

#include "platform/Button.h"
#include "platform/Script.h"

namespace trainer {

// Verdict handlers of the restaurant's single-choice buttons: colour the pressed button and move
// the restaurant score.
class TamwickButtonAnswerController : public Script {
 public:
  std::int32_t TamwickScore = 0;

  void correctButton(Button* buttonToChange);
  void incorrectButton(Button* buttonToChange);
};

}  // namespace trainer
