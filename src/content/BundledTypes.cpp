#include "content/BundledTypes.h"

#include "answers/AnswerTypes.h"
#include "flow/FlowTypes.h"
#include "platform/PlatformTypes.h"
#include "platform/TypeRegistry.h"
#include "records/RecordTypes.h"
#include "scenario/ScenarioTypes.h"

namespace trainer::content {

void registerBundledTypes(TypeRegistry& types) {
  registerPlatformTypes(types);
  registerFlowTypes(types);
  registerScenarioTypes(types);
  registerAnswerTypes(types);
  registerRecordTypes(types);
}

const TypeRegistry& bundledTypes() {
  static const TypeRegistry types = [] {
    TypeRegistry made;
    registerBundledTypes(made);
    return made;
  }();
  return types;
}

}  // namespace trainer::content
