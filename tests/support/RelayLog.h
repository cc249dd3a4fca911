#pragma once
// Hands a log's lines on to another log: lets a test open services before its host exists and
// still read every line in the host's log.
#include "platform/Log.h"

namespace trainer::testing {

// Hands the lines `from` has kept to `to`, then passes every later line on as it comes. `from`
// must outlive its writers.
inline void relayLog(Log& from, Log& to) {
  for (const auto& line : from.lines()) to.write(line);
  from.clear();
  from.setKeepLines(false);
  from.addSink([&to](double, std::string_view line) { to.write(line); });
}

}  // namespace trainer::testing
