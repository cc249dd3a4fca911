/*
 * Fills two labels from the interview results file when the scene starts, and again whenever
 * ReadString is called. The shared board routine does the work; this class supplies the file, the
 * order of ties and the "/3" ending.
 */
#include "records/CSV_Reader_Interview.h"

#include "platform/Host.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void CSV_Reader_Interview::start() { ReadString(); }

void CSV_Reader_Interview::ReadString() {
  results::showBoard(*this, host().files(), getPath(), keys::InterviewResultsFile, playerScores,
                     results::TieOrder::FirstSeenFirst, "/3\n", scoreText.get(), initialsText.get());
}

std::string CSV_Reader_Interview::getPath() const {
  return results::pathOf(host().files(), keys::InterviewResultsFile);
}

TRAINER_REGISTER(CSV_Reader_Interview) {
  t.field("scoreText", &CSV_Reader_Interview::scoreText);
  t.field("initialsText", &CSV_Reader_Interview::initialsText);
  t.method("ReadString", &CSV_Reader_Interview::ReadString);
}

}  // namespace trainer
