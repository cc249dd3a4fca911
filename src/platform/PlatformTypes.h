#pragma once
// The platform's own components, for the list of every type a content loader knows.

namespace trainer {

class TypeRegistry;

void registerPlatformTypes(TypeRegistry& types);

}  // namespace trainer
