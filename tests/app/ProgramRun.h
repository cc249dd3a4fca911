#pragma once
// Runs the built program as a user runs it, in a fresh temporary folder per test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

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

  // The program started in the background, its output going to `name`.out and `name`.err of
  // this test's folder; ended (SIGKILL) when it goes, unless waited for.
  class Spawned {
   public:
    Spawned(const fs::path& dir, const std::string& name, std::vector<std::string> args) {
      out = dir / (name + ".out");
      err = dir / (name + ".err");
      args.insert(args.begin(), TRAINER_BINARY);
      std::vector<char*> raw;
      for (auto& a : args) raw.push_back(a.data());
      raw.push_back(nullptr);
      posix_spawn_file_actions_t io;
      posix_spawn_file_actions_init(&io);
      posix_spawn_file_actions_addopen(&io, 0, "/dev/null", O_RDONLY, 0);
      posix_spawn_file_actions_addopen(&io, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      posix_spawn_file_actions_addopen(&io, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (posix_spawn(&pid_, TRAINER_BINARY, &io, nullptr, raw.data(), environ) != 0) pid_ = -1;
      posix_spawn_file_actions_destroy(&io);
    }
    ~Spawned() {
      if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait();
      }
    }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    bool started() const { return pid_ > 0; }
    void signal(int number) const { ::kill(pid_, number); }
    // Polls `ready` until it holds or `seconds` of wall time have passed.
    static bool waitFor(const std::function<bool()>& ready, double seconds) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
      while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      return true;
    }
    // Waits for the program to end: its result, with code -1 when a signal ended it.
    Result wait() {
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      pid_ = -1;
      Result r;
      r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      signalled = WIFSIGNALED(status);
      r.out = readFile(out);
      r.err = readFile(err);
      return r;
    }

    fs::path out, err;
    bool signalled = false;

   private:
    pid_t pid_ = -1;
  };

  testing::TempDir tmp_;
  fs::path dir_ = fs::path(tmp_.path()).parent_path();  // this test's folder
};

}  // namespace trainer::apptest
