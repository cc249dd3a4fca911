/*
 * Runs a clock on update while the attached menu is interactable, and writes the elapsed time to
 * the store when an end operation is called. All end operations clear the same flag, which nothing
 * here sets again. The section ends store mm:ss text under their own key, while endAndSaveALL
 * stores minutes and seconds as two integers.
 */
#include "records/PACATimer.h"

#include "platform/PrefStore.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"
#include "records/ResultsFile.h"

namespace trainer {

void PACATimer::update() {
  // An unset menu counts as not interactable: the clock is hidden and time stands still, but the
  // time so far is kept.
  if (!attachedMenu || !attachedMenu->interactable) {
    if (timerMenu) timerMenu->alpha = 0;
    return;
  }
  if (timerMenu) timerMenu->alpha = 1;
  // After an end the clock stays visible with the last text it was given.
  if (!Bool) return;
  timerMainSec += deltaTime();
  if (timerMainSec >= 60) {
    timerMainSec = 0;  // the excess is dropped, not carried
    timerMainMin += 1;
  }
  if (mainTimerText) mainTimerText->text = timeText();
}

std::string PACATimer::timeText() const {
  // The casts drop the fraction, so 59.9 seconds show as 59. Minutes have no upper limit and never
  // turn into hours.
  return results::minSec(static_cast<long long>(timerMainMin), static_cast<long long>(timerMainSec));
}

// The time is not reset, so a second end operation stores the same frozen time under its own key.
void PACATimer::endSection(std::string_view prefix, std::string_view key) {
  Bool = false;
  if (FinalTime) FinalTime->text = std::string(prefix) + timeText();
  FinalTime2 = timeText();
  prefs().setString(key, FinalTime2);
}

void PACATimer::endAndSaveChair() { endSection("Chairs: ", keys::ChairTime); }
void PACATimer::endAndSaveWindow() { endSection("Windows: ", keys::WindowTime); }
void PACATimer::endAndSaveOutlet() { endSection("Electronics: ", keys::ElectronicsTime); }
void PACATimer::endAndSaveSafety() { endSection("Safety Items: ", keys::SafetyTime); }

void PACATimer::endAndSaveALL() {
  Bool = false;
  prefs().setInt(keys::ItemSelectTimeSec, static_cast<std::int32_t>(timerMainSec));
  prefs().setInt(keys::ItemSelectTimeMin, static_cast<std::int32_t>(timerMainMin));
  if (FinalTime) FinalTime->text = "Total Time Taken: " + timeText();
}

TRAINER_REGISTER(PACATimer) {
  t.field("attachedMenu", &PACATimer::attachedMenu);
  t.field("timerMenu", &PACATimer::timerMenu);
  t.field("mainTimerText", &PACATimer::mainTimerText);
  t.field("FinalTime", &PACATimer::FinalTime);
  t.field("FinalTime2", &PACATimer::FinalTime2);
  t.field("timerMainSec", &PACATimer::timerMainSec);
  t.field("timerMainMin", &PACATimer::timerMainMin);
  t.field("Bool", &PACATimer::Bool);
  t.method("endAndSaveChair", &PACATimer::endAndSaveChair);
  t.method("endAndSaveWindow", &PACATimer::endAndSaveWindow);
  t.method("endAndSaveOutlet", &PACATimer::endAndSaveOutlet);
  t.method("endAndSaveSafety", &PACATimer::endAndSaveSafety);
  t.method("endAndSaveALL", &PACATimer::endAndSaveALL);
}

}  // namespace trainer
