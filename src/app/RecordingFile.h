#pragma once
// A recording on disk: written whole or not at all, and read back whole.
#include <optional>
#include <string>

namespace trainer::app {

// Writes `bytes` to `path` through a file beside it that takes its name once all is written, so
// a reader never meets half a recording. False with the reason in `why`.
bool writeFileWhole(const std::string& path, const std::string& bytes, std::string& why);

// The whole file, or empty with the reason in `why`.
std::optional<std::string> readFileWhole(const std::string& path, std::string& why);

}  // namespace trainer::app
