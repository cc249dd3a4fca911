#include "native/LogSinks.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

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

  // Lines that cannot be written (a full disk) are dropped whole: the part of a line that reached
  // the file is cut off again, so the file never ends in half a line. Runs that share the file take
  // its lock to write, so a cut never takes another run's lines.
  void flush() {
    if (pending.empty()) return;
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    const off_t start = ::lseek(fd, 0, SEEK_END);
    const char* p = pending.data();
    std::size_t left = pending.size();
    while (left > 0) {
      const ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<std::size_t>(n);
    }
    if (left > 0 && start >= 0) {
      const std::string_view written(pending.data(), pending.size() - left);
      const std::size_t last = written.rfind('\n');
      const std::size_t whole = last == std::string_view::npos ? 0 : last + 1;
      while (::ftruncate(fd, start + static_cast<off_t>(whole)) != 0 && errno == EINTR) {
      }
    }
    ::flock(fd, LOCK_UN);
    pending.clear();
  }

  int fd;
  std::string pending;  // whole lines not yet written; its capacity is kept from frame to frame
};

}  // namespace

// The log file is appended to without following a symbolic link, and only if it is a plain file:
// a link planted in the data directory must not point the log's lines into another file.
bool addFileSink(Log& log, const std::string& path, const std::string& firstLine) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  auto file = std::make_shared<LogFile>(fd);
  if (!firstLine.empty()) {
    appendLogLine(file->pending, 0.0, firstLine);
    file->pending += '\n';
  }
  log.addSink(
      [file](double time, std::string_view line) {
        appendLogLine(file->pending, time, line);
        file->pending += '\n';
      },
      [file] { file->flush(); });
  return true;
}

}  // namespace trainer
