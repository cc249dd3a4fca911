/*
 * Appends the four section scores, each over a fixed number, to what AllScores already holds, then
 * stores that text and the total as preferences.
 */
#include "records/ScoreKeeper.h"

#include <fmt/format.h>

#include "platform/PrefStore.h"
#include "records/Keys.h"

namespace trainer {

void ScoreKeeper::saveOutScores() {
  AllScores += fmt::format("{}/9\n{}/5\n{}/3\n{}/4", chairScore, windowScore, outletScore, saftyScore);
  prefs().setString(keys::ItemSelectionSectionScores, AllScores);
  prefs().setInt(keys::PointAndClickScore, totalScore);
}

TRAINER_REGISTER(ScoreKeeper) { describeItemScoreKeeper(t); }

}  // namespace trainer
