#include "scenario/ScenarioTypes.h"

#include "platform/TypeRegistry.h"
#include "scenario/VideoControllerTamwickSampel.h"

namespace trainer {

// Each in its type's own source.
void describe(TypeBuilder<VideoControllerTamwickSampel>& t);

void registerScenarioTypes(TypeRegistry& types) {
  types.add<VideoControllerTamwickSampel>("VideoControllerTamwickSampel");
}

}  // namespace trainer
