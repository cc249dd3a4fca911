#pragma once
// Where the program's log lines go: standard output, a file in the data directory, another log.
#include <optional>
#include <string>

#include "platform/Log.h"

namespace trainer {

// The log file's name in the data directory.
inline constexpr const char* kLogFileName = "trainer.log";

// Prints "[  12.347] text" lines to standard output.
Log::Sink stdoutSink();
// Appends "[  12.347] text" lines to `path`, flushed line by line; nullopt when it cannot be opened.
std::optional<Log::Sink> fileSink(const std::string& path);

// Hands the lines `from` has kept to `to`, then passes every later line on as it comes. Lets
// services that start before the host log into the host's log. `from` must outlive its writers.
void relayLog(Log& from, Log& to);

}  // namespace trainer
