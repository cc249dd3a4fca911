/*
 * Each sink formats its line through formatLogLine and flushes it at once, so none needs a Flush
 * callback.
 */
#include "platform/LogSinks.h"

#include <cstdio>
#include <fstream>
#include <memory>

namespace trainer {

Log::Sink stdoutSink() {
  return [](double time, std::string_view line) {
    const std::string text = formatLogLine(time, line) + "\n";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  };
}

std::optional<Log::Sink> fileSink(const std::string& path) {
  // Shared because std::function needs a copyable callable and a stream cannot be copied; the file
  // closes with the last copy.
  auto out = std::make_shared<std::ofstream>(path, std::ios::binary | std::ios::app);
  if (!*out) return std::nullopt;
  return Log::Sink([out](double time, std::string_view line) {
    const std::string text = formatLogLine(time, line) + "\n";
    out->write(text.data(), static_cast<std::streamsize>(text.size()));
    out->flush();
  });
}

void relayLog(Log& from, Log& to) {
  for (const auto& line : from.lines()) to.write(line);
  from.clear();
  from.setKeepLines(false);
  // Drops the incoming time, so `to` stamps its own; `to` is held by reference and must outlive
  // writes to `from`.
  from.addSink([&to](double, std::string_view line) { to.write(line); });
}

}  // namespace trainer
