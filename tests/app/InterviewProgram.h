#pragma once
// Runs the built program on the bundled content with a fresh data directory per test, the way a
// trainee's session runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace trainer::bundled {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out, err;
};

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class BundledRun : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("trainer-bundled-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    data_ = dir_ / "data";
  }
  void TearDown() override { fs::remove_all(dir_); }

  static fs::path content() { return fs::path(TRAINER_SOURCE_DIR) / "content"; }
  static fs::path script(const std::string& name) {
    return fs::path(TRAINER_SOURCE_DIR) / "tests/app/scripts" / name;
  }

  Result program(const std::string& args) {
    const std::string cmd = quoted(TRAINER_BINARY) + " " + args + " >" + quoted(dir_ / "out") + " 2>" +
                            quoted(dir_ / "err") + " </dev/null";
    const int status = std::system(cmd.c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir_ / "out");
    r.err = slurp(dir_ / "err");
    return r;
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

  fs::path dir_;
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
