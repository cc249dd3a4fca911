#pragma once
// The program's log file in the data directory.
#include <string>

#include "platform/Log.h"

namespace trainer {

// The log file's name in the data directory.
inline constexpr const char* kLogFileName = "trainer.log";

// Appends "[  12.347] text" lines to the file at `path`. Lines are held until the log is flushed
// (once a frame, and when the log goes), then written in one piece, so the file only ever ends
// in a whole line. `firstLine`, when given, opens this log's part of the file (at time 0), so
// that the runs sharing one file can be told apart. False when the file cannot be opened.
bool addFileSink(Log& log, const std::string& path, const std::string& firstLine = {});

}  // namespace trainer
