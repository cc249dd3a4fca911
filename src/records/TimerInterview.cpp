/*
 * Adds up frame time as seconds and whole minutes, and writes both to the label if there is one.
 */
#include "records/TimerInterview.h"

#include "platform/TypeRegistry.h"
#include "records/ResultsFile.h"

namespace trainer {

void TimerInterview::update() {
  timerMainSec += deltaTime();
  if (timerMainSec >= 60) {
    timerMainSec = 0;
    timerMainMin += 1;
  }
}

void TimerInterview::endTiming() {
  // The casts drop the fraction: 1 minute and 5.9 seconds show as 01:05.
  if (mainTimerText)
    mainTimerText->text =
        results::minSec(static_cast<long long>(timerMainMin), static_cast<long long>(timerMainSec));
}

TRAINER_REGISTER(TimerInterview) {
  t.field("timerMainSec", &TimerInterview::timerMainSec);
  t.field("timerMainMin", &TimerInterview::timerMainMin);
  t.field("mainTimerText", &TimerInterview::mainTimerText);
}

}  // namespace trainer
