#pragma once
#include "platform/Script.h"

namespace trainer {

// An object the pointer can press: a press flips its mesh's visibility.
class Interactable : public Script {
 public:
  void Pressed();
};

}  // namespace trainer
