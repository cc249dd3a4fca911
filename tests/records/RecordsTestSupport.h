#pragma once
// A host whose data directory is a fresh temporary folder on disk, removed afterwards.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/TestHost.h"

namespace trainer::testing {

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    path_ = std::filesystem::temp_directory_path() /
            ("trainer-records-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // Ends with a separator, as the data path does.
  std::string text() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void writeFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct DiskHost {
  TempDir dir;
  FakeWebClient* web = nullptr;
  TestHost t;

  explicit DiskHost(std::string uploadUrl = "") : t(72.0, services(), settings(std::move(uploadUrl))) {}

  std::string file(const std::string& name) const { return dir.text() + name; }

 private:
  Services services() {
    Services s;
    s.files = std::make_unique<DiskFileSystem>(dir.text());
    auto client = std::make_unique<FakeWebClient>();
    web = client.get();
    s.web = std::move(client);
    return s;
  }
  Settings settings(std::string uploadUrl) {
    Settings s;
    s.dataDir = dir.text();
    s.uploadUrl = std::move(uploadUrl);
    return s;
  }
};

}  // namespace trainer::testing
