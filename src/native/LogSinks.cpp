#include "native/LogSinks.h"

#include <fstream>
#include <memory>

namespace trainer {

std::optional<Log::Sink> fileSink(const std::string& path) {
  auto out = std::make_shared<std::ofstream>(path, std::ios::binary | std::ios::app);
  if (!*out) return std::nullopt;
  return Log::Sink([out](double time, std::string_view line) {
    const std::string text = formatLogLine(time, line) + "\n";
    out->write(text.data(), static_cast<std::streamsize>(text.size()));
    out->flush();
  });
}

}  // namespace trainer
