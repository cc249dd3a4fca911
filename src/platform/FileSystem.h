#pragma once
// Files in the persistent data directory, as the records scripts use them.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace trainer {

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
