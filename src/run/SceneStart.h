#pragma once
// Starting a run's first scene, as both drivers let a person name it.
#include <optional>
#include <string>

#include "run/Failure.h"

namespace trainer {
class Host;
}

namespace trainer::run {

// Starts the scene named `scene`, else the one whose build index it spells, or the first scene of
// the list (the lowest build index) when it is empty.
std::optional<Failure> startScene(Host& host, const std::string& scene);

}  // namespace trainer::run
