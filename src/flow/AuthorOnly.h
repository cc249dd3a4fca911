#pragma once
#include "platform/Script.h"

namespace trainer {

// Keeps its object for trainers and authors checking the content: hidden as it is created unless
// the program runs in author mode, so a trainee never meets a shortcut or a test control.
class AuthorOnly : public Script {
 public:
  void awake() override;
};

}  // namespace trainer
