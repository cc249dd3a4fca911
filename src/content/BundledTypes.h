#pragma once
// Every type the bundled scripts and the platform bring: the registry the loader uses unless it is
// handed another.

namespace trainer {
class TypeRegistry;
}

namespace trainer::content {

// The one list: the platform's components, then each script folder's types.
void registerBundledTypes(TypeRegistry& types);

// Built on first use from that list, then never changed.
const TypeRegistry& bundledTypes();

}  // namespace trainer::content
