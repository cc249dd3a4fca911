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

namespace {

// Locks are taken on bytes of a file's lock file, as open-file-description locks: they belong to
// the descriptor (two in one process exclude each other too) and go when it closes, so a process
// that dies releases them. Byte 0 guards changes of the file, byte 1 is its role.
constexpr off_t kChangeByte = 0;
constexpr off_t kRoleByte = 1;

int openLockFile(const std::string& path) {
  int fd = openData(path + ".lock", O_RDWR | O_CREAT, 0666);
  return fd;
}

bool setLock(int fd, off_t byte, short type, bool wait) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0) return true;
    if (errno != EINTR) return false;
  }
}

class DiskLock : public FileLock {
 public:
  explicit DiskLock(int fd) : fd_(fd) {}
  ~DiskLock() override { ::close(fd_); }

 private:
  int fd_;
};

class DiskSharedFile : public SharedFile {
 public:
  explicit DiskSharedFile(std::string path) : path_(std::move(path)) {}
  ~DiskSharedFile() override {
    if (fd_ >= 0) ::close(fd_);
    if (lockFd_ >= 0) ::close(lockFd_);
  }
  DiskSharedFile(const DiskSharedFile&) = delete;
  DiskSharedFile& operator=(const DiskSharedFile&) = delete;

  bool lock() override { return lockFile() && setLock(lockFd_, kChangeByte, F_WRLCK, true); }
  void unlock() override {
    if (lockFd_ >= 0) setLock(lockFd_, kChangeByte, F_UNLCK, false);
  }
  bool tryTakeRole() override { return lockFile() && setLock(lockFd_, kRoleByte, F_WRLCK, false); }
  void releaseRole() override {
    if (lockFd_ >= 0) setLock(lockFd_, kRoleByte, F_UNLCK, false);
  }
  bool shared() const override { return true; }

  std::optional<std::string> readNew(bool& fresh) override {
    fresh = false;
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) {
      if (errno != ENOENT) return std::nullopt;
      fresh = !seen_ || fd_ >= 0;  // first read, or removed since
      forget();
      seen_ = true;
      return std::string();
    }
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    if (fd_ < 0 || st.st_dev != dev_ || st.st_ino != ino_) {
      forget();
      fd_ = openData(path_, O_RDONLY);
      struct stat opened {};
      if (fd_ < 0 || ::fstat(fd_, &opened) != 0) {
        forget();
        return std::nullopt;
      }
      dev_ = opened.st_dev;
      ino_ = opened.st_ino;
      fresh = true;
    }
    seen_ = true;
    std::string text;
    char buffer[64 * 1024];
    for (off_t at = offset_;;) {
      const ssize_t n = ::pread(fd_, buffer, sizeof buffer, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::nullopt;
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
      at += n;
    }
    // A file new to us is taken whole, as it stands; what grows later is taken up to its last line
    // end, since a line without one is still being written, or was left half-written.
    if (!fresh) {
      const std::size_t end = text.find_last_of('\n');
      text.resize(end == std::string::npos ? 0 : end + 1);
    }
    offset_ += static_cast<off_t>(text.size());
    if (!text.empty()) open_ = text.back() != '\n' && text.back() != '\r';
    return text;
  }

  bool append(const std::string& text, bool durable) override {
    bool created = false;
    int fd = openData(path_, O_WRONLY | O_APPEND);
    if (fd < 0 && errno == ENOENT && fd_ < 0) {
      fd = openData(path_, O_WRONLY | O_APPEND | O_CREAT | O_EXCL, 0666);
      created = fd >= 0;
    }
    if (fd < 0) return false;
    struct stat st {};
    // The file must be the one read, and hold no more than was read but a line left half-written
    // by a process that died (the lock is ours, so no one is writing it now).
    bool ok = ::fstat(fd, &st) == 0 && (created || (st.st_dev == dev_ && st.st_ino == ino_)) &&
              st.st_size >= offset_;
    if (ok && st.st_size > offset_) ok = ::ftruncate(fd, offset_) == 0;
    const std::string lead = open_ ? "\n" : "";
    ok = ok && writeAll(fd, lead + text) && (!durable || ::fdatasync(fd) == 0);
    if (!ok) {
      if (created)
        ::unlink(path_.c_str());
      else if (st.st_size >= offset_)
        while (::ftruncate(fd, offset_) != 0 && errno == EINTR) {
        }
      ::close(fd);
      return false;
    }
    ::close(fd);
    if (created) {
      fd_ = openData(path_, O_RDONLY);
      struct stat opened {};
      if (fd_ < 0 || ::fstat(fd_, &opened) != 0) {
        forget();
        return true;  // written; the next read takes the file as new
      }
      dev_ = opened.st_dev;
      ino_ = opened.st_ino;
      offset_ = 0;
    }
    offset_ += static_cast<off_t>(lead.size() + text.size());
    open_ = false;
    return true;
  }

  bool replace(const std::string& text) override {
    if (text.empty()) {
      if (::unlink(path_.c_str()) != 0 && errno != ENOENT) return false;
      forget();
      return true;
    }
    std::string temp = path_ + ".tmp-XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool ok = writeAll(fd, text) && ::fsync(fd) == 0 && ::fstat(fd, &st) == 0;
    if (!ok || ::rename(temp.c_str(), path_.c_str()) != 0) {
      ::close(fd);
      ::unlink(temp.c_str());
      return false;
    }
    // The descriptor of the temporary file is the file now: reads go on from its end.
    forget();
    fd_ = fd;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    offset_ = static_cast<off_t>(text.size());
    open_ = text.back() != '\n';
    return true;
  }

 private:
  bool lockFile() {
    if (lockFd_ < 0) lockFd_ = openLockFile(path_);
    return lockFd_ >= 0;
  }
  void forget() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    offset_ = 0;
    open_ = false;
  }

  std::string path_;
  int lockFd_ = -1;
  int fd_ = -1;  // the file as last read
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  off_t offset_ = 0;   // how much of it has been read
  bool open_ = false;  // what was read ends in a line without its line end
  bool seen_ = false;  // read at least once
};

}  // namespace

std::unique_ptr<FileLock> DiskFileSystem::lock(const std::string& path) {
  const int fd = openLockFile(path);
  if (fd < 0) return nullptr;
  if (!setLock(fd, kChangeByte, F_WRLCK, true)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<DiskLock>(fd);
}

std::unique_ptr<SharedFile> DiskFileSystem::share(const std::string& path) {
  return std::make_unique<DiskSharedFile>(path);
}

}  // namespace trainer
