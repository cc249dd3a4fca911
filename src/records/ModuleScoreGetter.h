#pragma once
#include <cstdint>
#include <string>

#include "platform/Handle.h"
#include "platform/Script.h"
#include "platform/TextLabel.h"

namespace trainer {

// The restaurant run's summary: time, score out of 100 and initials, read once when the scene
// starts.
class ModuleScoreGetter : public Script {
 public:
  Ref<TextLabel> mainTimerText;
  Ref<TextLabel> totalScoreText;
  Ref<TextLabel> initialsText;
  Ref<TextLabel> AllScoresText;  // never written
  std::int32_t score = 0;
  std::int32_t interviewTimeSec = 0;  // the restaurant run's seconds
  std::int32_t interviewTimeMin = 0;
  std::string initialsCYOA;  // the restaurant initials

  void start() override;
};

}  // namespace trainer
