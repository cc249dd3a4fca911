#pragma once
// A run of the content from the command line, as `demo` and `run` start it.
#include <iosfwd>

#include "app/CommandOptions.h"

namespace trainer::app {

// The demo plays the content folder's own trainee script and sums the run up; a plain run plays
// the given script, or none. Returns the exit code.
int runContent(const RunFlags& flags, bool demo, std::ostream& out, std::ostream& err);

}  // namespace trainer::app
