#include "native/LogSinks.h"

#include <fstream>
#include <memory>

namespace trainer {

namespace {

struct LogFile {
  std::ofstream out;
  std::string pending;  // whole lines not yet written; its capacity is kept from frame to frame

  void flush() {
    if (pending.empty()) return;
    out.write(pending.data(), static_cast<std::streamsize>(pending.size()));
    out.flush();
    pending.clear();
  }
};

}  // namespace

bool addFileSink(Log& log, const std::string& path) {
  auto file = std::make_shared<LogFile>();
  // Unbuffered: each flush is one write of whole lines.
  file->out.rdbuf()->pubsetbuf(nullptr, 0);
  file->out.open(path, std::ios::binary | std::ios::app);
  if (!file->out) return false;
  log.addSink(
      [file](double time, std::string_view line) {
        appendLogLine(file->pending, time, line);
        file->pending += '\n';
      },
      [file] { file->flush(); });
  return true;
}

}  // namespace trainer
