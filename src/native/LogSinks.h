#pragma once
// The program's log file in the data directory.
#include <string>

#include "platform/Log.h"

namespace trainer {

// The log file's name in the data directory.
inline constexpr const char* kLogFileName = "trainer.log";

// Appends "[  12.347] text" lines to the file at `path`. Lines are held until the log is flushed
// (once a frame, and when the log goes), then written in one piece, so the file only ever ends
// in a whole line. False when the file cannot be opened.
bool addFileSink(Log& log, const std::string& path);

}  // namespace trainer
