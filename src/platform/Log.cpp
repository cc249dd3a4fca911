#include "platform/Log.h"

#include <fmt/format.h>

namespace trainer {

void Log::write(std::string_view line) {
  if (keep_) lines_.emplace_back(line);
  if (!sinks_.empty()) {
    const double t = clock_ ? clock_() : 0.0;
    for (const auto& sink : sinks_) sink(t, line);
  }
}

std::string formatLogLine(double time, std::string_view line) {
  return fmt::format("[{:8.3f}] {}", time, line);
}

}  // namespace trainer
