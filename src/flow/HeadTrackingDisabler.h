#pragma once
#include "platform/Script.h"

namespace trainer {

// Switches positional head tracking off, so the view follows head rotation only.
class HeadTrackingDisabler : public Script {
 public:
  void start() override;
};

}  // namespace trainer
