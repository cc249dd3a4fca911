/*
 * Saves the item selection run on scene start, taking score and initials from the preferences. The
 * fields must be filled before Save, which is also registered by name and uses whatever they hold
 * then.
 */
#include "records/CSVScoreSaverItemSelection.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void CSVScoreSaverItemSelection::start() {
  score = prefs().getInt(keys::TamwickScore);
  initials = prefs().getString(keys::TamwickInitials);
  scoreString = std::to_string(score);
  Save();
}

void CSVScoreSaverItemSelection::Save() {
  results::saveRun(*this, host().files(), getPath(), rowData, initials, scoreString);
}

std::string CSVScoreSaverItemSelection::getPath() const {
  return results::pathOf(host().files(), keys::TamwickResultsFile);
}

TRAINER_REGISTER(CSVScoreSaverItemSelection) { t.method("Save", &CSVScoreSaverItemSelection::Save); }

}  // namespace trainer
