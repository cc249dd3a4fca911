#include "native/DiskFileSystem.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace trainer {

namespace {

// Data files are opened without following a symbolic link (one planted in the data directory
// would point the writes elsewhere) and must be plain files (a FIFO would block the frame).
constexpr int kNoFollow = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

bool isPlainFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// O_NONBLOCK keeps the open of a FIFO from blocking; on a plain file it changes nothing.
int openData(const std::string& path, int flags, mode_t mode = 0) {
  const int fd = ::open(path.c_str(), flags | kNoFollow, mode);
  if (fd < 0) return -1;
  if (!isPlainFile(fd)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

bool writeAll(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<std::string> readAll(const std::string& path) {
  const int fd = openData(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

}  // namespace

DiskFileSystem::DiskFileSystem(std::string dataPath) : dataPath_(std::move(dataPath)) {
  if (!dataPath_.empty() && dataPath_.back() != '/') dataPath_.push_back('/');
  std::error_code ec;
  std::filesystem::create_directories(dataPath_, ec);
}

// A symbolic link in the data directory is no data file of ours.
bool DiskFileSystem::exists(const std::string& path) const {
  std::error_code ec;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec));
}

// A failed append leaves the file as it was: cut back to its old length, or removed when this
// append made it, so that no half row and no empty file (which would lose its header) remain.
bool DiskFileSystem::appendText(const std::string& path, const std::string& text) {
  bool created = false;
  int fd = openData(path, O_WRONLY | O_APPEND);
  if (fd < 0 && errno == ENOENT) {
    fd = openData(path, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0666);
    created = fd >= 0;
  }
  if (fd < 0) return false;
  const off_t before = created ? 0 : ::lseek(fd, 0, SEEK_END);
  const bool ok = before >= 0 && writeAll(fd, text);
  if (!ok && created) {
    ::unlink(path.c_str());
  } else if (!ok && before >= 0) {
    while (::ftruncate(fd, before) != 0 && errno == EINTR) {
    }
  }
  ::close(fd);
  return ok;
}

// The new text goes to a temporary file of a fresh name, created exclusively (never one that a
// link put in its place), then replaces the file in one rename. A symbolic link at `path` is
// refused rather than replaced.
bool DiskFileSystem::writeText(const std::string& path, const std::string& text) {
  std::error_code ec;
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec))) return false;
  std::string temp = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
  ::close(fd);
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  ::unlink(temp.c_str());
  return false;
}

std::optional<std::vector<std::string>> DiskFileSystem::readLines(const std::string& path) const {
  auto text = readAll(path);
  if (!text) return std::nullopt;
  return splitLines(*text);
}

std::optional<std::string> DiskFileSystem::readText(const std::string& path) const { return readAll(path); }

std::optional<char> DiskFileSystem::lastByte(const std::string& path) const {
  const int fd = openData(path, O_RDONLY);
  if (fd < 0) return std::nullopt;
  char c = 0;
  ssize_t n = -1;
  if (::lseek(fd, -1, SEEK_END) >= 0) {
    do {
      n = ::read(fd, &c, 1);
    } while (n < 0 && errno == EINTR);
  }
  ::close(fd);
  if (n != 1) return std::nullopt;
  return c;
}

void DiskFileSystem::deleteFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace trainer
