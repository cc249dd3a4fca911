#pragma once
// A content folder of the fuzz targets' own, made once per process in a temporary directory:
// the bundled scene list and clips, every scene file a stub, and one file the input replaces.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace trainer::fuzz {

inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

class FuzzFolder {
 public:
  // With `inputScene`, the first scene of the list is read from "scenes/input.json".
  explicit FuzzFolder(bool inputScene) {
    std::string pattern = (std::filesystem::temp_directory_path() / "trainer-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    dir = pattern;
    std::filesystem::create_directories(dir + "/scenes");
    std::ifstream in(std::string(TRAINER_SOURCE_DIR) + "/content/scenes.json");
    nlohmann::json list = nlohmann::json::parse(in);
    bool first = true;
    for (auto& scene : list["scenes"]) {
      if (inputScene && first) {
        scene["file"] = "scenes/input.json";
      } else {
        write(scene["file"].get<std::string>(), R"({"objects": []})");
      }
      first = false;
    }
    write("scenes.json", list.dump(2));
  }
  ~FuzzFolder() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  FuzzFolder(const FuzzFolder&) = delete;
  FuzzFolder& operator=(const FuzzFolder&) = delete;

  void write(const std::string& relative, std::string_view text) const {
    std::ofstream(dir + "/" + relative, std::ios::binary | std::ios::trunc)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
  }

  std::string dir;
};

}  // namespace trainer::fuzz
