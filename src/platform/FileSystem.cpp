/*
 * Splits text into lines and supplies the fallbacks a FileSystem inherits: text reads built on
 * readLines, a lock that holds nothing, and a shared file for a single process. That shared file
 * hands over the whole text on its first successful read and remembers whether the last line was
 * left open, so that a later append can close it.
 */
#include "platform/FileSystem.h"

#include <utility>

namespace trainer {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(current));
      // A moved-from string has unspecified contents, so it is emptied before the next line is
      // gathered.
      current.clear();
      // Takes the pair as one line end; otherwise "a\r\nb" would give an empty line between a and
      // b.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current.push_back(c);
    }
  }
  // Text after the last line end is a line too, but a closing line end adds none: "a\n" gives one
  // line, and empty text gives none.
  if (!current.empty()) lines.push_back(std::move(current));
  return lines;
}

std::optional<std::string> FileSystem::readText(const std::string& path) const {
  auto lines = readLines(path);
  if (!lines) return std::nullopt;
  std::string text;
  for (const auto& line : *lines) {
    text += line;
    text.push_back('\n');
  }
  return text;
}

std::optional<char> FileSystem::lastByte(const std::string& path) const {
  auto text = readText(path);
  if (!text || text->empty()) return std::nullopt;
  return text->back();
}

namespace {

struct NoLock : FileLock {};

// A file that only this process changes: it is read once, then changed through this object alone.
class LocalSharedFile : public SharedFile {
 public:
  LocalSharedFile(FileSystem& files, std::string path) : files_(files), path_(std::move(path)) {}
  bool lock() override { return true; }
  void unlock() override {}
  std::optional<std::string> readNew(bool& fresh) override {
    // A failed read leaves read_ unset, so the next call is fresh again and tries the whole file
    // once more. A missing file counts as read, with empty text.
    fresh = !read_;
    if (read_) return std::string();
    std::string text;
    if (files_.exists(path_)) {
      auto whole = files_.readText(path_);
      if (!whole) return std::nullopt;
      text = std::move(*whole);
    }
    read_ = true;
    open_ = !text.empty() && text.back() != '\n' && text.back() != '\r';
    return text;
  }
  bool append(const std::string& text, bool) override {
    // After a file ending in "a", appending "b\n" writes "\nb\n", so the two do not run together
    // as "ab". The flag is cleared only on success, so a retry still puts the line feed first.
    if (!files_.appendText(path_, open_ ? "\n" + text : text)) return false;
    open_ = false;
    return true;
  }
  bool replace(const std::string& text) override {
    open_ = false;
    if (!text.empty()) return files_.writeText(path_, text);
    files_.deleteFile(path_);
    // deleteFile reports nothing, so success is judged by whether the file is gone; one that was
    // never there counts as removed.
    return !files_.exists(path_);
  }
  bool tryTakeRole() override { return true; }
  void releaseRole() override {}
  bool shared() const override { return false; }

 private:
  FileSystem& files_;
  std::string path_;
  bool read_ = false;
  bool open_ = false;  // the text read ends in a line without its line end
};

}  // namespace

std::unique_ptr<FileLock> FileSystem::lock(const std::string&) { return std::make_unique<NoLock>(); }

std::unique_ptr<SharedFile> FileSystem::share(const std::string& path) {
  return std::make_unique<LocalSharedFile>(*this, path);
}

}  // namespace trainer
