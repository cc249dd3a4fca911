#pragma once
#include <string>

namespace trainer {
class Host;
class TypeRegistry;
}  // namespace trainer

namespace trainer::content {

// The object tree of the active scene (after its scripts have started): paths, shown flags,
// components with their main state (alpha, interactable, text, clip), and every binding with its
// argument. Text form for people, JSON form for tools.
std::string inspect(const Host& host, const TypeRegistry& types, bool json);

}  // namespace trainer::content
