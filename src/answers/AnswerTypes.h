#pragma once
// The answers folder's scripts: answer handlers, bonus question, interview controller.

namespace trainer {

class TypeRegistry;

void registerAnswerTypes(TypeRegistry& types);

}  // namespace trainer
