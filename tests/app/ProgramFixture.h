/*
 * Each test gets a folder named from the process id, the suite and the test, emptied before the
 * test and deleted after it. A command line goes through the shell with its two output streams
 * sent to files in that folder, and these are read into a Result once the program has ended. A
 * second call overwrites those files, but a Result already returned keeps its text.
 */
#pragma once
// Runs the built program as a user runs it, in a fresh temporary folder per test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace trainer::apptest {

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

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::temp_directory_path() /
           ("trainer-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // `trainer ARGS`, with its exit code, standard output and standard error.
  Result program(const std::string& args) const {
    const std::string cmd = quoted(TRAINER_BINARY) + " " + args + " >" + quoted(dir_ / "out") + " 2>" +
                            quoted(dir_ / "err") + " </dev/null";
    const int status = std::system(cmd.c_str());
    Result r;
    // std::system gives a wait status, so exit code 2 arrives as 512 on Linux and has to be
    // unpacked.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(dir_ / "out");
    r.err = slurp(dir_ / "err");
    return r;
  }
  fs::path write(const std::string& name, const std::string& text) const {
    const fs::path p = dir_ / name;
    std::ofstream(p) << text;
    return p;
  }

  fs::path dir_;
};

}  // namespace trainer::apptest
