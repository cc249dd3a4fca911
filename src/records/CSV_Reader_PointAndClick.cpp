/*
 * Shows the board of the results file that CSVScoreSaverItemSelection writes, and can delete that
 * file. Reading happens on scene start or through ReadString.
 */
#include "records/CSV_Reader_PointAndClick.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void CSV_Reader_PointAndClick::start() { ReadString(); }

void CSV_Reader_PointAndClick::ReadString() {
  results::showBoard(*this, host().files(), getPath(), keys::TamwickResultsFile, playerScores,
                     results::TieOrder::LastSeenFirst, "/100\n", scoreText.get(), initialsText.get());
}

std::string CSV_Reader_PointAndClick::getPath() const {
  return results::pathOf(host().files(), keys::TamwickResultsFile);
}

// The lock is held until the method returns, so it covers the deletion. The labels and
// `playerScores` are not touched here; they change when ReadString next runs.
void CSV_Reader_PointAndClick::ClearList() {
  // Not between another run's look at the file and its row.
  const auto locked = host().files().lock(getPath());
  host().files().deleteFile(getPath());
}

TRAINER_REGISTER(CSV_Reader_PointAndClick) {
  t.field("scoreText", &CSV_Reader_PointAndClick::scoreText);
  t.field("initialsText", &CSV_Reader_PointAndClick::initialsText);
  t.method("ReadString", &CSV_Reader_PointAndClick::ReadString);
  t.method("ClearList", &CSV_Reader_PointAndClick::ClearList);
}

}  // namespace trainer
