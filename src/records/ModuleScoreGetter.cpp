/*
 * Copies four restaurant values from the store into fields at start, then fills whichever labels
 * are set from those fields. Later changes to the store do not reach the labels, so the values
 * must be stored before this scene starts.
 */
#include "records/ModuleScoreGetter.h"

#include "platform/PrefStore.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"
#include "records/ResultsFile.h"

namespace trainer {

void ModuleScoreGetter::start() {
  const PrefStore& store = prefs();
  // The fields take the stored values even when no label is set, replacing whatever they held
  // before.
  initialsCYOA = store.getString(keys::TamwickInitials);
  score = store.getInt(keys::TamwickScore);
  interviewTimeSec = store.getInt(keys::TamwickTimeSec);
  interviewTimeMin = store.getInt(keys::TamwickTimeMin);
  // Minutes come first: 5 and 7 show as "05:07".
  if (mainTimerText) mainTimerText->text = results::minSec(interviewTimeMin, interviewTimeSec);
  if (totalScoreText) totalScoreText->text = std::to_string(score) + "/100";
  if (initialsText) initialsText->text = initialsCYOA;
}

TRAINER_REGISTER(ModuleScoreGetter) {
  t.field("mainTimerText", &ModuleScoreGetter::mainTimerText);
  t.field("totalScoreText", &ModuleScoreGetter::totalScoreText);
  t.field("initialsText", &ModuleScoreGetter::initialsText);
  t.field("AllScoresText", &ModuleScoreGetter::AllScoresText);
  t.field("score", &ModuleScoreGetter::score);
  t.field("interviewTimeSec", &ModuleScoreGetter::interviewTimeSec);
  t.field("interviewTimeMin", &ModuleScoreGetter::interviewTimeMin);
  t.field("initialsCYOA", &ModuleScoreGetter::initialsCYOA);
}

}  // namespace trainer
