#pragma once
// Files in the persistent data directory, as the records scripts use them.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trainer {

// Holds a data file's lock until it goes.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// A data file that several processes change, each change made while holding the file's lock,
// which they all respect. It is read as it grows; a file replaced or removed meanwhile is read
// again whole.
class SharedFile {
 public:
  virtual ~SharedFile() = default;
  // Takes the lock for the calls that follow, waiting while another process holds it; false when
  // it cannot be had.
  virtual bool lock() = 0;
  virtual void unlock() = 0;
  // The text added since the last read, in whole lines; with `fresh` set, the whole file, which
  // is new to this reader (its first read, or the file was replaced or removed since). Empty
  // when the file cannot be read.
  virtual std::optional<std::string> readNew(bool& fresh) = 0;
  // Appends whole lines after what has been read (a line that a process left half-written when
  // it died is cut off first). A failed append leaves the file as it was. `durable`: on the disk
  // before it returns.
  virtual bool append(const std::string& text, bool durable) = 0;
  // Replaces the whole file in one step, durably; an empty text removes it.
  virtual bool replace(const std::string& text) = 0;
  // A role that one holder at a time has among the processes, until it releases it or ends.
  virtual bool tryTakeRole() = 0;
  virtual void releaseRole() = 0;
  // Whether another process may change the file; when not, nothing is new after the first read.
  virtual bool shared() const = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The persistent data directory's path text; it ends with a separator.
  virtual std::string dataPath() const = 0;
  virtual bool exists(const std::string& path) const = 0;
  // One write, then flush. False when the file cannot be written.
  virtual bool appendText(const std::string& path, const std::string& text) = 0;
  // Replaces the whole file at once (a crash leaves the old or the new contents, never a mix).
  virtual bool writeText(const std::string& path, const std::string& text) = 0;
  // A line feed, a carriage return or both end a line. Empty when the file cannot be read.
  virtual std::optional<std::vector<std::string>> readLines(const std::string& path) const = 0;
  // The whole file in one read, line ends as they stand. Empty when the file cannot be read.
  // The fallback rebuilds the text from readLines, so every line end comes back as a line feed.
  virtual std::optional<std::string> readText(const std::string& path) const;
  // The file's last byte; empty when the file is empty or cannot be read. The fallback reads the
  // whole text.
  virtual std::optional<char> lastByte(const std::string& path) const;
  // A missing file is not an error.
  virtual void deleteFile(const std::string& path) = 0;
  // Holds `path`'s lock while the guard lives, for a read-modify-write of a data file that other
  // processes may make at the same time; null when the lock cannot be had. The fallback holds
  // nothing: files that only one process uses.
  virtual std::unique_ptr<FileLock> lock(const std::string& path);
  // `path` as a shared file. The fallback is for files that only this process changes, through
  // the one object it returns.
  virtual std::unique_ptr<SharedFile> share(const std::string& path);
};

// Splits text into lines the way readLines does.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace trainer

namespace trainer {

// Files kept in memory, for unit tests; paths are plain keys.
class MemoryFileSystem : public FileSystem {
 public:
  explicit MemoryFileSystem(std::string dataPath = "memory/") : dataPath_(std::move(dataPath)) {}
  std::string dataPath() const override { return dataPath_; }
  bool exists(const std::string& path) const override { return files_.count(path) != 0; }
  bool appendText(const std::string& path, const std::string& text) override {
    files_[path] += text;
    return true;
  }
  bool writeText(const std::string& path, const std::string& text) override {
    files_[path] = text;
    return true;
  }
  std::optional<std::vector<std::string>> readLines(const std::string& path) const override {
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return splitLines(it->second);
  }
  std::optional<std::string> readText(const std::string& path) const override {
    auto it = files_.find(path);
    if (it == files_.end()) return std::nullopt;
    return it->second;
  }
  void deleteFile(const std::string& path) override { files_.erase(path); }
  const std::string* contents(const std::string& path) const {
    auto it = files_.find(path);
    return it == files_.end() ? nullptr : &it->second;
  }

 private:
  std::string dataPath_;
  std::map<std::string, std::string> files_;
};

}  // namespace trainer
