/*
 * Runs ffprobe as a child process and turns the key=value lines it prints into the facts of a
 * video. capture() starts the child and collects its output, probeVideo() walks that text line by
 * line, and rate() converts the frame rates, which come as fractions. The calling thread is
 * blocked until the child has closed its output and exited.
 */
#include "native/FfprobeMediaProbe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace trainer {

namespace {

// The output of `argv` (searched on PATH, run without a shell, standard input and error on
// /dev/null) and its exit status; nullopt when it cannot be started.
std::optional<std::pair<int, std::string>> capture(std::vector<std::string> argv) {
  // Close-on-exec from the start: a child started by another thread meanwhile must not hold the
  // pipe open.
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 does not carry close-on-exec, so the child keeps it as standard output
  // while the original pipe ends close on exec.
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  const int started = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (started != 0) {
    ::close(fds[0]);
    return std::nullopt;
  }
  std::string out;
  char buffer[4096];
  // The output is drained before the wait below: a child with more to print than the pipe holds
  // would otherwise block while this side waits for it to exit. End of file can arrive because the
  // parent's own write end is already closed.
  for (;;) {
    const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n > 0)
      out.append(buffer, static_cast<std::size_t>(n));
    else if (n == 0 || errno != EINTR)
      break;
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal has no exit code; -1 makes probeVideo() treat it as a failed run.
  return std::make_pair(WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::move(out));
}

// "30000/1001" gives about 29.97 and a plain "25" gives 25; "0/0" or text that is no number gives
// 0, which probeVideo() takes as unknown.
double rate(const std::string& fraction) {
  const auto slash = fraction.find('/');
  try {
    if (slash == std::string::npos) return std::stod(fraction);
    const double den = std::stod(fraction.substr(slash + 1));
    return den > 0 ? std::stod(fraction.substr(0, slash)) / den : 0;
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

MediaProbe::Answer FfprobeMediaProbe::probeVideo(const std::string& path, VideoFacts& facts) const {
  // "file:" keeps a name from being read as an option or another protocol.
  auto result = capture({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                         "stream=width,height,r_frame_rate,avg_frame_rate:format=duration", "-of",
                         "default=noprint_wrappers=1", "file:" + path});
  if (!result) return Answer::NoProber;
  if (result->first != 0) return Answer::Unreadable;
  bool haveDuration = false, haveVideo = false;
  double average = 0;
  std::size_t start = 0;
  const std::string& text = result->second;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
    try {
      if (key == "width") {
        facts.width = std::stoi(value);
        // Set after the conversion, which throws on text such as "N/A", so an unreadable width
        // does not count as having found video.
        haveVideo = true;
      } else if (key == "height") {
        facts.height = std::stoi(value);
      } else if (key == "r_frame_rate") {
        facts.frameRate = rate(value);
      } else if (key == "avg_frame_rate") {
        average = rate(value);
      } else if (key == "duration") {
        facts.duration = std::stod(value);
        haveDuration = true;
      }
    } catch (const std::exception&) {
      // "N/A" and the like: the value stays unknown.
    }
  }
  // Decided after the loop, so the order in which the two rates are printed does not matter.
  if (facts.frameRate <= 0) facts.frameRate = average;
  return haveVideo && haveDuration ? Answer::Read : Answer::Unreadable;
}

}  // namespace trainer
