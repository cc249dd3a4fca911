/*
 * Saves the interview run when its scene starts: the score and initials are read from the
 * preferences into fields, then Save passes them on. Save reads no preferences itself, so it
 * depends on start having run.
 */
#include "records/CSVScoreSaverInterview.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void CSVScoreSaverInterview::start() {
  score = prefs().getInt(keys::InterviewScore);
  initials = prefs().getString(keys::PlayerInitialsCYOA);
  scoreString = std::to_string(score);
  Save();
}

void CSVScoreSaverInterview::Save() {
  results::saveRun(*this, host().files(), getPath(), rowData, initials, scoreString);
}

std::string CSVScoreSaverInterview::getPath() const {
  return results::pathOf(host().files(), keys::InterviewResultsFile);
}

TRAINER_REGISTER(CSVScoreSaverInterview) { t.method("Save", &CSVScoreSaverInterview::Save); }

}  // namespace trainer
