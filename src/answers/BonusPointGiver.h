#pragma once
#include <cstdint>

#include "platform/Button.h"
#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/SoundSource.h"

namespace trainer {

// A bonus-point button: +1 per press, with a confetti sound, and a line when the score makes 100.
class BonusPointGiver : public Script {
 public:
  std::int32_t TamwickScore = 0;
  Ref<SoundSource> confettiSound;

  void correctButton(Button* buttonToChange);
};

}  // namespace trainer
