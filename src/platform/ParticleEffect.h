#pragma once
// A particle effect: only its plays are counted.
#include "platform/Component.h"

namespace trainer {

class ParticleEffect : public Component {
 public:
  void play() { ++playCount_; }
  int playCount() const { return playCount_; }

 private:
  int playCount_ = 0;
};

}  // namespace trainer
