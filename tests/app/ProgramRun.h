#pragma once
// Runs the built program as a user runs it, in a fresh temporary folder per test.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TempDir.h"

namespace trainer::apptest {

namespace fs = std::filesystem;

struct Result {
  int code = -1;
  std::string out, err;
};

using testing::readFile;

inline std::string quoted(const fs::path& p) { return "'" + p.string() + "'"; }

class ProgramRun : public ::testing::Test {
 protected:
  // `trainer ARGS`, with its exit code, standard output and standard error; `input` is its
  // standard input.
  Result program(const std::string& args, const std::string& input = {}) const {
    std::string in = "/dev/null";
    if (!input.empty()) in = write("in", input).string();
    const std::string cmd = quoted(TRAINER_BINARY) + " " + args + " >" + quoted(dir_ / "out") + " 2>" +
                            quoted(dir_ / "err") + " <" + quoted(fs::path(in));
    const int status = std::system(cmd.c_str());
    Result r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = readFile(dir_ / "out");
    r.err = readFile(dir_ / "err");
    return r;
  }
  fs::path write(const std::string& name, const std::string& text) const {
    const fs::path p = dir_ / name;
    std::ofstream(p) << text;
    return p;
  }

  testing::TempDir tmp_;
  fs::path dir_ = fs::path(tmp_.path()).parent_path();  // this test's folder
};

}  // namespace trainer::apptest
