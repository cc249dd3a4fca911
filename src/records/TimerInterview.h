#pragma once
#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"

namespace trainer {

// A free-running clock for the interview scene.
class TimerInterview : public Script {
 public:
  float timerMainSec = 0;
  float timerMainMin = 0;
  Ref<TextLabel> mainTimerText;

  void update() override;

 private:
  // Writes the time to the display; the clock goes on counting.
  void endTiming();
};

}  // namespace trainer
