#pragma once
#include "platform/Script.h"

namespace trainer {

// A greeting bound to a control in the scene.
class CoolScript : public Script {
 public:
  void smurf();
};

}  // namespace trainer
