#pragma once
#include <memory>

#include "platform/Button.h"
#include "platform/Handle.h"
#include "platform/SceneLoader.h"
#include "platform/Script.h"

namespace trainer {

// Holds a background load of build index 3 at its gate and reports its state every other frame.
class Loading_Button : public Script {
 public:
  Ref<Button> loadingButton;

  void start() override;
  Routine LoadScene();

 private:
  std::shared_ptr<AsyncLoad> async;
};

}  // namespace trainer
