#pragma once
// The persistent data directory as real files on disk.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileSystem.h"

namespace trainer {

// Real files on disk; the directory is created when missing.
class DiskFileSystem : public FileSystem {
 public:
  explicit DiskFileSystem(std::string dataPath);
  std::string dataPath() const override { return dataPath_; }
  bool exists(const std::string& path) const override;
  bool appendText(const std::string& path, const std::string& text) override;
  bool writeText(const std::string& path, const std::string& text) override;
  std::optional<std::vector<std::string>> readLines(const std::string& path) const override;
  std::optional<std::string> readText(const std::string& path) const override;
  std::optional<char> lastByte(const std::string& path) const override;
  void deleteFile(const std::string& path) override;
  // The lock of a data file is a lock on "<file>.lock" beside it, which stays: removing a lock
  // file that another process may be opening would let two processes hold "the" lock at once.
  std::unique_ptr<FileLock> lock(const std::string& path) override;
  std::unique_ptr<SharedFile> share(const std::string& path) override;

 private:
  std::string dataPath_;
};

}  // namespace trainer
