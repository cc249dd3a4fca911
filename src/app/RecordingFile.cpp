/*
 * Writes and reads a file as one string, reporting failure through the result and a reason in why.
 * Writing goes to a .partial file first and ends in a rename; reading turns down anything but a
 * regular file before opening it.
 */
#include "app/RecordingFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace trainer::app {

bool writeFileWhole(const std::string& path, const std::string& bytes, std::string& why) {
  const std::string temp = path + ".partial";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) {
      why = std::strerror(errno);
      return false;
    }
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushed while a failure can still be reported; the destructor's close would drop it.
    out.flush();
    if (!out) {
      why = "the write failed";
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  // The stream's scope has ended, so the file is closed before it is renamed.
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    why = ec.message();
    // Reuses ec, so the reason had to be taken first.
    std::filesystem::remove(temp, ec);
    return false;
  }
  return true;
}

std::optional<std::string> readFileWhole(const std::string& path, std::string& why) {
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (ec || !std::filesystem::exists(status)) {
    why = "there is no such file";
    return std::nullopt;
  }
  if (!std::filesystem::is_regular_file(status)) {
    why = "it is not a plain file";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = std::strerror(errno);
    return std::nullopt;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    why = "the read failed";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace trainer::app
