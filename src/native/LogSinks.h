#pragma once
// The program's log file in the data directory.
#include <optional>
#include <string>

#include "platform/Log.h"

namespace trainer {

// The log file's name in the data directory.
inline constexpr const char* kLogFileName = "trainer.log";

// Appends "[  12.347] text" lines to `path`, flushed line by line; nullopt when it cannot be opened.
std::optional<Log::Sink> fileSink(const std::string& path);

}  // namespace trainer
