/*
 * Shows or hides traineeRecords on awake by the stored test mark; only the value 1 counts as a
 * test.
 */
#include "records/TestRunGate.h"

#include "platform/PrefStore.h"
#include "platform/TypeRegistry.h"
#include "records/Keys.h"

namespace trainer {

void TestRunGate::awake() {
  const bool test = prefs().getInt(keys::TamwickTestRun) == 1;
  if (test) log("A test run: it is neither saved nor uploaded");
  if (traineeRecords) traineeRecords->setActive(!test);
}

TRAINER_REGISTER(TestRunGate) { t.field("traineeRecords", &TestRunGate::traineeRecords); }

}  // namespace trainer
