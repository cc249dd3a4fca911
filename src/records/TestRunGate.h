#pragma once
#include "platform/Handle.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"

namespace trainer {

// Shows the object that saves and uploads a run only when the run was played: a run marked as a
// test (TestRunMarker) leaves it hidden, so its row never reaches the board as a trainee's.
class TestRunGate : public Script {
 public:
  Ref<SceneObject> traineeRecords;

  void awake() override;
};

}  // namespace trainer
