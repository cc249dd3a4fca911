#include "native/DiskFileSystem.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace trainer {

DiskFileSystem::DiskFileSystem(std::string dataPath) : dataPath_(std::move(dataPath)) {
  if (!dataPath_.empty() && dataPath_.back() != '/') dataPath_.push_back('/');
  std::error_code ec;
  std::filesystem::create_directories(dataPath_, ec);
}

bool DiskFileSystem::exists(const std::string& path) const {
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

bool DiskFileSystem::appendText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (!out) return false;
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  out.flush();
  return static_cast<bool>(out);
}

bool DiskFileSystem::writeText(const std::string& path, const std::string& text) {
  const std::string temp = path + ".tmp";
  bool written = false;
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (out) {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
      out.flush();
      written = static_cast<bool>(out);
    }
  }
  std::error_code ec;
  if (written) std::filesystem::rename(temp, path, ec);
  // A failed write leaves the old file as it was and no half-made copy beside it.
  if (!written || ec) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return false;
  }
  return true;
}

std::optional<std::vector<std::string>> DiskFileSystem::readLines(const std::string& path) const {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return splitLines(buffer.str());
}

std::optional<std::string> DiskFileSystem::readText(const std::string& path) const {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  if (size < 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  in.seekg(0);
  if (!in.read(text.data(), size)) return std::nullopt;
  return text;
}

void DiskFileSystem::deleteFile(const std::string& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

}  // namespace trainer
