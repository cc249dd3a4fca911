/*
 * Stores the 1 that TestRunGate looks for on awake, and registers MarkTestRun under its name.
 */
#include "records/TestRunMarker.h"

#include "platform/PrefStore.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void TestRunMarker::MarkTestRun() { prefs().setInt(keys::TamwickTestRun, 1); }

TRAINER_REGISTER(TestRunMarker) { t.method("MarkTestRun", &TestRunMarker::MarkTestRun); }

}  // namespace trainer
