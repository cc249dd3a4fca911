#include "native/LogSinks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace trainer {

// The log file is appended to without following a symbolic link, and only if it is a plain file:
// a link planted in the data directory must not point the log's lines into another file.
std::optional<Log::Sink> fileSink(const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  auto file = std::shared_ptr<int>(new int(fd), [](int* f) {
    ::close(*f);
    delete f;
  });
  return Log::Sink([file](double time, std::string_view line) {
    const std::string text = formatLogLine(time, line) + "\n";
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      const ssize_t n = ::write(*file, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a log line that cannot be written is dropped
      p += n;
      left -= static_cast<std::size_t>(n);
    }
  });
}

}  // namespace trainer
