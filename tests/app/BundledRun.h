#pragma once
// Runs the built program on the bundled content with a fresh data directory per test, the way a
// trainee's session runs it.
#include <sstream>
#include <string>

#include "ProgramRun.h"

namespace trainer::bundled {

namespace fs = std::filesystem;

using apptest::quoted;
using apptest::readFile;
using apptest::Result;

class BundledRun : public apptest::ProgramRun {
 protected:
  void SetUp() override {
    ProgramRun::SetUp();
    data_ = dir_ / "data";
  }

  static fs::path content() { return fs::path(TRAINER_SOURCE_DIR) / "content"; }
  static fs::path script(const std::string& name) {
    return fs::path(TRAINER_SOURCE_DIR) / "tests/app/scripts" / name;
  }

  // A trainee script run from `scene` on the bundled content and this test's data directory.
  Result runScript(const fs::path& trainee, const std::string& scene) {
    return program("run --script " + quoted(trainee) + " --scene '" + scene + "' --content " +
                   quoted(content()) + " --data-dir " + quoted(data_));
  }

  std::string pref(const std::string& key) {
    const Result r = program("prefs --data-dir " + quoted(data_) + " get " + key);
    return r.code == 0 ? r.out : "<" + key + " not set>";
  }

  fs::path data_;
};

// The lines of a run's output that hold `text`, in order.
inline int countLines(const std::string& out, const std::string& text) {
  int n = 0;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.find(text) != std::string::npos) ++n;
  return n;
}

}  // namespace trainer::bundled
