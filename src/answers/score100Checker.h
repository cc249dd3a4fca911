#pragma once
#include <cstdint>

#include "platform/Handle.h"
#include "platform/ParticleEffect.h"
#include "platform/Script.h"
#include "platform/SoundSource.h"

namespace trainer {

// Celebrates a restaurant score of 100 or more once, 2 seconds after its scene starts.
class score100Checker : public Script {
 public:
  Ref<ParticleEffect> confetti;
  Ref<SoundSource> confettiSound;
  std::int32_t TamwickScore = 0;

  void start() override;
};

}  // namespace trainer
