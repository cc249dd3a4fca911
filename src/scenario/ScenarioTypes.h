#pragma once
// The scenario folder's scripts: the restaurant scenario controller.

namespace trainer {

class TypeRegistry;

void registerScenarioTypes(TypeRegistry& types);

}  // namespace trainer
