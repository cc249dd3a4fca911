#include "platform/FileSystem.h"

namespace trainer {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(std::move(current));
      current.clear();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      current.push_back(c);
    }
  }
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

}  // namespace trainer
