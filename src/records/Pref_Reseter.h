#pragma once
#include <string>

#include "platform/Script.h"

namespace trainer {

// Deletes the one key the scene names when its scene starts.
class Pref_Reseter : public Script {
 public:
  std::string keyToReset;

  void start() override;
};

}  // namespace trainer
