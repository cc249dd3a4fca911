#pragma once
#include <string>

#include "platform/Script.h"

namespace trainer {

// Starts a held background load of a named scene; what moves on from here is scene content.
class Async_Loading : public Script {
 public:
  std::string sceneToLoad;

  void start() override;
};

}  // namespace trainer
