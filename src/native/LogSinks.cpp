#include "native/LogSinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace trainer {

namespace {

struct LogFile {
  explicit LogFile(int fd) : fd(fd) {}
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;
  ~LogFile() {
    flush();
    ::close(fd);
  }

  void flush() {
    const char* p = pending.data();
    std::size_t left = pending.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // lines that cannot be written are dropped
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    pending.clear();
  }

  int fd;
  std::string pending;  // whole lines not yet written; its capacity is kept from frame to frame
};

}  // namespace

// The log file is appended to without following a symbolic link, and only if it is a plain file:
// a link planted in the data directory must not point the log's lines into another file.
bool addFileSink(Log& log, const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  auto file = std::make_shared<LogFile>(fd);
  log.addSink(
      [file](double time, std::string_view line) {
        appendLogLine(file->pending, time, line);
        file->pending += '\n';
      },
      [file] { file->flush(); });
  return true;
}

}  // namespace trainer
