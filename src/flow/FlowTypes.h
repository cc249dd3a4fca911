#pragma once
// The flow folder's scripts: initials entry, scene scripts, pointer and reticle, fades, utilities.

namespace trainer {

class TypeRegistry;

void registerFlowTypes(TypeRegistry& types);

}  // namespace trainer
