#pragma once
// The `trainer` command line: demo, run, prefs, check, inspect and serve.
#include <iosfwd>

namespace trainer::app {

// Parses the arguments and runs the subcommand; returns the exit code (0, 1 or 2).
int runProgram(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace trainer::app
