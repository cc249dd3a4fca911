/*
 * Adds the record scripts to the type registry, each under a text equal to its class name. The
 * headers supply the complete types, the declarations below name the describe function of each
 * one, and registerRecordTypes makes the add calls. A new script needs its header, its declaration
 * and its add call here, besides the registration in its own source.
 */
#include "records/RecordTypes.h"

#include "platform/TypeRegistry.h"
#include "records/CSVScoreSaverInterview.h"
#include "records/CSVScoreSaverItemSelection.h"
#include "records/CSV_Reader_Interview.h"
#include "records/CSV_Reader_PointAndClick.h"
#include "records/CheatScript.h"
#include "records/ItemTally.h"
#include "records/ModuleScoreGetter.h"
#include "records/PACAScoreKeeper.h"
#include "records/PACATimer.h"
#include "records/Pref_Annihilator.h"
#include "records/Pref_Reseter.h"
#include "records/ScoreDictionaries.h"
#include "records/ScoreKeeper.h"
#include "records/ScoreUploader.h"
#include "records/TestRunGate.h"
#include "records/TestRunMarker.h"
#include "records/TimerDisplayer.h"
#include "records/TimerInterview.h"

namespace trainer {

// Each in its type's own source.
void describe(TypeBuilder<CheatScript>& t);
// The parameter type alone tells these overloads apart. A declaration with no matching definition
// still compiles, and a use of it fails only at link time.
void describe(TypeBuilder<CSV_Reader_Interview>& t);
void describe(TypeBuilder<CSV_Reader_PointAndClick>& t);
void describe(TypeBuilder<CSVScoreSaverInterview>& t);
void describe(TypeBuilder<CSVScoreSaverItemSelection>& t);
void describe(TypeBuilder<ItemTally>& t);
void describe(TypeBuilder<ModuleScoreGetter>& t);
void describe(TypeBuilder<PACAScoreKeeper>& t);
void describe(TypeBuilder<PACATimer>& t);
void describe(TypeBuilder<Pref_Annihilator>& t);
void describe(TypeBuilder<Pref_Reseter>& t);
void describe(TypeBuilder<ScoreDictionaries>& t);
void describe(TypeBuilder<ScoreKeeper>& t);
void describe(TypeBuilder<ScoreUploader>& t);
void describe(TypeBuilder<TestRunGate>& t);
void describe(TypeBuilder<TestRunMarker>& t);
void describe(TypeBuilder<TimerDisplayer>& t);
void describe(TypeBuilder<TimerInterview>& t);

// The types go into the registry the caller passes in; nothing is kept here.
void registerRecordTypes(TypeRegistry& types) {
  // The name is a plain string, so renaming a class does not change it and the compiler does not
  // notice a misspelling.
  types.add<CheatScript>("CheatScript");
  types.add<CSV_Reader_Interview>("CSV_Reader_Interview");
  types.add<CSV_Reader_PointAndClick>("CSV_Reader_PointAndClick");
  types.add<CSVScoreSaverInterview>("CSVScoreSaverInterview");
  types.add<CSVScoreSaverItemSelection>("CSVScoreSaverItemSelection");
  types.add<ItemTally>("ItemTally");
  types.add<ModuleScoreGetter>("ModuleScoreGetter");
  // The second argument names the base class. ItemTally holds its keeper as a Ref<ItemScoreBase>,
  // so the keeper types are registered together with that base.
  types.add<PACAScoreKeeper, ItemScoreBase>("PACAScoreKeeper");
  types.add<PACATimer>("PACATimer");
  types.add<Pref_Annihilator>("Pref_Annihilator");
  types.add<Pref_Reseter>("Pref_Reseter");
  types.add<ScoreDictionaries>("ScoreDictionaries");
  types.add<ScoreKeeper, ItemScoreBase>("ScoreKeeper");
  types.add<ScoreUploader>("ScoreUploader");
  types.add<TestRunGate>("TestRunGate");
  types.add<TestRunMarker>("TestRunMarker");
  types.add<TimerDisplayer>("TimerDisplayer");
  types.add<TimerInterview>("TimerInterview");
}

}  // namespace trainer
