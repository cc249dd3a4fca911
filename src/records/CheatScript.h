#pragma once
#include "platform/Script.h"

namespace trainer {

// A shortcut to the restaurant end scene with a fixed score.
class CheatScript : public Script {
 public:
  void RunCheat();
};

}  // namespace trainer
