/*
 * Builds a four-line summary from the shown section counts and the times PACATimer stored, then
 * saves it with the total. The section timers must therefore have ended first.
 */
#include "records/PACAScoreKeeper.h"

#include "platform/PrefStore.h"
#include "records/Keys.h"

namespace trainer {

void PACAScoreKeeper::saveOutScores() {
  const PrefStore& store = prefs();
  // The count is taken from the label as last drawn, giving for example "Chair Score: 7/9, 01:23".
  AllScores += "Chair Score: " + labelText(chairScoreText) + ", " + store.getString(keys::ChairTime) + "\n";
  AllScores +=
      "Window Score: " + labelText(windowScoreText) + ", " + store.getString(keys::WindowTime) + "\n";
  AllScores +=
      "Outlet Score: " + labelText(outletScoreText) + ", " + store.getString(keys::ElectronicsTime) + "\n";
  AllScores += "Safety Score: " + labelText(saftyScoreText) + ", " + store.getString(keys::SafetyTime);
  prefs().setString(keys::ItemSelectionAllScores, AllScores);
  prefs().setInt(keys::PointAndClickScore, totalScore);
}

TRAINER_REGISTER(PACAScoreKeeper) { describeItemScoreKeeper(t); }

}  // namespace trainer
