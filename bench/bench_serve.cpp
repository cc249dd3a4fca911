// `trainer serve` under load, the program itself serving a small site on loopback:
// - slow clients: 500 connections that send their headers a byte a second (and connect again
//   when the server closes them) while a page is fetched every 100 ms; goal: every fetch within
//   100 ms;
// - a crowd: 2,000 clients fetching the page at the same moment, three times; goal: no time-out
//   (10 s) and no failed fetch. The median and 99th percentile are printed beside them;
// - downloads: 50 clients fetching a 20 MB clip at once; the server's peak resident memory is
//   printed (files go from disk to the socket, never whole into memory).
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/MachineLoad.h"

// Handed to posix_spawn so that the served program runs with this process's environment.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSlowClients = 500;
constexpr double kSlowGoalMs = 100;
constexpr int kCrowd = 2000;
constexpr int kCrowdRounds = 3;
// One deadline for a whole batch of fetches, counted from the start of the batch and not from each
// connection.
constexpr auto kFetchTimeout = 10s;
constexpr int kDownloads = 50;
// Decimal megabytes; 50 downloads of it move 1 GB in total.
constexpr std::size_t kClipBytes = 20'000'000;

// Raises the soft limit to the hard one, which needs no privileges. The crowd alone needs 2,000
// descriptors, more than the common soft limit of 1,024. If it cannot be raised, the connections
// that find no descriptor count as failed fetches.
void raiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

// `trainer serve` on a free port, with a page of a few kilobytes.
class ServeProcess {
 public:
  // Starts the program and waits for its first line of output to learn the port. On each failure
  // path port_ stays 0, which the benchmarks check before they do anything else.
  ServeProcess() {
    raiseFileLimit();  // for this process's clients; the program raises its own
    dir_ = std::filesystem::temp_directory_path() / ("bench_serve_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "index.html") << "<!doctype html>" << std::string(4000, ' ') << "\n";
    std::ofstream(dir_ / "clip.webm") << std::string(kClipBytes, 'v');
    int out[2];
    if (pipe(out) != 0) return;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The program's standard output becomes the write end of the pipe; the read end belongs to
    // this process alone.
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_addclose(&files, out[0]);
    // argv needs writable characters that live until the spawn has returned, so each argument is a
    // named string.
    std::string program = TRAINER_BINARY, command = "serve", portFlag = "--port", port = "0",
                siteFlag = "--site", site = dir_.string();
    char* argv[] = {program.data(),  command.data(), portFlag.data(), port.data(),
                    siteFlag.data(), site.data(),    nullptr};
    // Right after this the parent closes its own write end. Otherwise the read loop below would
    // never see the end of the pipe if the program quit without printing a line.
    const int spawned = posix_spawn(&pid_, program.c_str(), &files, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    ::close(out[1]);
    if (spawned != 0) {
      // The pid is not defined after a failed spawn; 0 tells the destructor that there is no
      // process to signal.
      pid_ = 0;
      ::close(out[0]);
      return;
    }
    // "Serving DIR at http://127.0.0.1:PORT/ (Ctrl-C stops)"
    std::string line;
    // Reading a byte at a time stops exactly at the line break. The loop also ends when the pipe
    // closes, and the port then stays 0.
    char c;
    while (line.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) line += c;
    output_ = out[0];  // kept open: the program may write again
    const std::size_t at = line.rfind("127.0.0.1:");
    if (at != std::string::npos) port_ = std::atoi(line.c_str() + at + 10);
  }
  ~ServeProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      // Waiting collects the child's status and makes sure it has stopped before its site
      // directory is deleted.
      waitpid(pid_, &status, 0);
    }
    if (output_ >= 0) ::close(output_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  int port() const { return port_; }
  // The program's peak resident memory, in megabytes.
  double peakMegabytes() const {
    // Reads the file word by word until the VmHWM label and then its number in kB. The entry
    // exists only while the process does, so callers must ask before the destructor runs; without
    // the label the result is 0.
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    std::string key;
    double kb = 0;
    while (status >> key)
      if (key == "VmHWM:" && status >> kb) break;
    return kb / 1024;
  }

 private:
  std::filesystem::path dir_;
  pid_t pid_ = 0;
  int port_ = 0;
  int output_ = -1;
};

int connectTo(int port, bool nonBlocking) {
  // Close-on-exec keeps these sockets out of any server process spawned later.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A non-blocking connect normally reports EINPROGRESS, which is no failure here: its outcome
  // shows up later through SO_ERROR. A blocking socket is fully connected on return.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EINPROGRESS) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Fetches {
  std::vector<double> millis;  // of the fetches that completed with 200
  int timedOut = 0;
  // Counts fetches that could not connect, broke off with an error or were answered with a status
  // other than 200. Time-outs are kept apart.
  int failed = 0;

  void add(const Fetches& more) {
    millis.insert(millis.end(), more.millis.begin(), more.millis.end());
    timedOut += more.timedOut;
    failed += more.failed;
  }
};

// `count` fetches of `path` started at once, each on its own connection, driven by one epoll loop.
Fetches fetchAtOnce(int port, int count, const std::string& path = "/",
                    std::chrono::seconds timeout = kFetchTimeout) {
  struct Fetch {
    int fd = -1;
    bool sent = false;
    // Just enough to check the status line. The rest of each body is read and dropped, so 50 clips
    // do not pile up in this process.
    std::string head;  // the first bytes of the answer
  };
  // With "Connection: close" the server's closing of the connection marks a complete answer.
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: bench\r\nConnection: close\r\n\r\n";
  Fetches result;
  const int poller = epoll_create1(EPOLL_CLOEXEC);
  std::vector<Fetch> fetches(static_cast<std::size_t>(count));
  // Taken once for the batch, before the first connection is opened. Each time therefore includes
  // the opening of the whole batch, as felt by a crowd arriving together.
  const Clock::time_point start = Clock::now();
  int open = 0;
  for (std::size_t i = 0; i < fetches.size(); ++i) {
    fetches[i].fd = connectTo(port, true);
    if (fetches[i].fd < 0) {
      // The fetch keeps fd -1, so neither the event loop nor the time-out count below sees it
      // again.
      ++result.failed;
      continue;
    }
    epoll_event ev{};
    // Writability is watched first because it signals that the connection attempt has ended, well
    // or badly.
    ev.events = EPOLLOUT | EPOLLIN;
    ev.data.u64 = i;
    epoll_ctl(poller, EPOLL_CTL_ADD, fetches[i].fd, &ev);
    ++open;
  }
  // The one place where a fetch ends inside the loop: it closes the socket, lowers `open` so the
  // loop can finish, and books the result. Setting fd to -1 keeps the fetch from being counted
  // again as timed out.
  auto finish = [&](Fetch& f, bool ok) {
    epoll_ctl(poller, EPOLL_CTL_DEL, f.fd, nullptr);
    ::close(f.fd);
    f.fd = -1;
    --open;
    if (ok && f.head.starts_with("HTTP/1.1 200"))
      result.millis.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    else
      ++result.failed;
  };
  // More than 1,024 ready sockets are no problem: epoll is level-triggered here and reports the
  // others on the next call.
  std::vector<epoll_event> events(1024);
  while (open > 0) {
    // Recomputed on each round, so the waits together cannot exceed the batch's time-out.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(start + timeout - Clock::now());
    if (left <= 0ms) break;
    const int n =
        epoll_wait(poller, events.data(), static_cast<int>(events.size()), static_cast<int>(left.count()));
    for (int e = 0; e < n; ++e) {
      Fetch& f = fetches[events[static_cast<std::size_t>(e)].data.u64];
      if (f.fd < 0) continue;
      if (!f.sent && (events[static_cast<std::size_t>(e)].events & EPOLLOUT)) {
        // Writable alone does not mean connected; SO_ERROR holds the result of the attempt, and 0
        // means success.
        int error = 0;
        socklen_t len = sizeof error;
        getsockopt(f.fd, SOL_SOCKET, SO_ERROR, &error, &len);
        // The request is far smaller than an empty send buffer, so it goes out in one piece, and a
        // short send is treated as a failure.
        if (error != 0 || ::send(f.fd, request.data(), request.size(), MSG_NOSIGNAL) !=
                              static_cast<ssize_t>(request.size())) {
          finish(f, false);
          continue;
        }
        f.sent = true;
        epoll_event ev{};
        // From here only readability matters. A socket with room to send is nearly always
        // writable, so keeping EPOLLOUT would wake the loop without end.
        ev.events = EPOLLIN;
        ev.data.u64 = events[static_cast<std::size_t>(e)].data.u64;
        epoll_ctl(poller, EPOLL_CTL_MOD, f.fd, &ev);
        continue;
      }
      char buf[65536];
      for (;;) {
        const ssize_t got = ::recv(f.fd, buf, sizeof buf, 0);
        if (got > 0) {
          // At most 64 bytes are taken from each piece while fewer than 64 are held, so the head
          // never grows beyond 127 bytes.
          if (f.head.size() < 64)
            f.head.append(buf, std::min<std::size_t>(static_cast<std::size_t>(got), 64));
          continue;
        }
        if (got == 0)
          finish(f, true);
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
          finish(f, false);
        break;
      }
    }
  }
  // Whatever is still open after the loop ran out of time counts as timed out.
  for (Fetch& f : fetches)
    if (f.fd >= 0) {
      ::close(f.fd);
      ++result.timedOut;
    }
  ::close(poller);
  return result;
}

// Connections that send their request headers a byte a second, and connect again when closed.
class SlowClients {
 public:
  // The connections are opened here, before the thread starts, so the first round already finds
  // them in place.
  SlowClients(int port, int count) : port_(port), fds_(static_cast<std::size_t>(count), -1) {
    for (int& fd : fds_) fd = open();
    thread_ = std::thread([this] { run(); });
  }
  ~SlowClients() {
    // The thread works on the descriptors, so it is stopped and joined before they are closed.
    stop_ = true;
    thread_.join();
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  int connected() const {
    return static_cast<int>(std::count_if(fds_.begin(), fds_.end(), [](int fd) { return fd >= 0; }));
  }
  int reconnects() const { return reconnects_; }

 private:
  int open() {
    const int fd = connectTo(port_, false);
    if (fd < 0) return -1;
    // Ends in the middle of a header value, with no blank line after it. The server sees a request
    // that is still arriving for as long as more bytes follow.
    static constexpr char kStart[] = "GET / HTTP/1.1\r\nHost: bench\r\nX-Slow: ";
    ::send(fd, kStart, sizeof kStart - 1, MSG_NOSIGNAL);
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
  }
  // Each pass adds one "x" to each connection's unfinished header and then rests for about a
  // second. The rest is split into ten naps so that the destructor waits for only about 100 ms of
  // it.
  void run() {
    while (!stop_) {
      for (int& fd : fds_) {
        char buf[512];
        const ssize_t got = fd >= 0 ? ::recv(fd, buf, sizeof buf, 0) : 0;
        // A quiet, healthy connection gives EAGAIN on recv and accepts the byte. An end of stream,
        // an error, a failed send or any answer from the server, which can only mean it gave up on
        // the request, leads to a new connection.
        const bool closed = fd < 0 || got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK) ||
                            got > 0 || ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT) != 1;
        if (closed) {
          if (fd >= 0) ::close(fd);
          // If this fails the entry becomes -1 and is tried again on the next pass; reconnects_
          // counts each try.
          fd = open();
          ++reconnects_;
        }
      }
      for (int i = 0; i < 10 && !stop_; ++i) std::this_thread::sleep_for(100ms);
    }
  }

  int port_;
  std::vector<int> fds_;
  std::atomic<bool> stop_ = false;
  std::atomic<int> reconnects_ = 0;
  std::thread thread_;
};

// Sorts its own copy, so the caller's list keeps its order. For 6,000 values q = 0.5 gives index
// 3,000, and q = 1.0 would give 6,000, which the limit turns into 5,999, the largest value.
double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

void count(benchmark::State& state, const Fetches& f) {
  state.counters["p50_ms"] = percentile(f.millis, 0.5);
  state.counters["p99_ms"] = percentile(f.millis, 0.99);
  state.counters["max_ms"] = percentile(f.millis, 1.0);
  state.counters["timeouts"] = f.timedOut;
  state.counters["failed"] = f.failed;
}

struct Figures {
  // Tells main whether the benchmark finished, so one that was filtered out or whose server did
  // not start is neither printed nor judged.
  bool ran = false;
  Fetches fetches;
  int extra = 0;  // slow clients: how often they had to connect again
};
Figures g_slow, g_crowd;
double g_downloadPeakMegabytes = 0;
Fetches g_downloads;

void BM_PageWithSlowClients(benchmark::State& state) {
  ServeProcess serve;
  if (!serve.port()) {
    state.SkipWithError("trainer serve did not start");
    return;
  }
  for (auto _ : state) {
    // Declared inside the loop, so the slow clients are stopped and closed before the server
    // process is.
    SlowClients slow(serve.port(), kSlowClients);
    // Gives the slow connections a second to settle before fetches are measured.
    std::this_thread::sleep_for(1s);
    const Clock::time_point end = Clock::now() + 15s;  // past the header deadline: they connect again
    while (Clock::now() < end) {
      // A single fetch per batch, so its time is counted from its own start. The pause comes after
      // it, which makes at most about 150 fetches in 15 seconds.
      g_slow.fetches.add(fetchAtOnce(serve.port(), 1));
      std::this_thread::sleep_for(100ms);
    }
    g_slow.extra = slow.reconnects();
    state.counters["slow_connected"] = slow.connected();
  }
  g_slow.ran = true;
  count(state, g_slow.fetches);
}
BENCHMARK(BM_PageWithSlowClients)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_CrowdOfClients(benchmark::State& state) {
  ServeProcess serve;
  if (!serve.port()) {
    state.SkipWithError("trainer serve did not start");
    return;
  }
  for (auto _ : state) {
    // A round starts only when the last has finished or timed out. The three together give up to
    // 6,000 times for the percentiles.
    for (int round = 0; round < kCrowdRounds; ++round) g_crowd.fetches.add(fetchAtOnce(serve.port(), kCrowd));
  }
  g_crowd.ran = true;
  count(state, g_crowd.fetches);
}
BENCHMARK(BM_CrowdOfClients)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

void BM_Downloads(benchmark::State& state) {
  ServeProcess serve;
  if (!serve.port()) {
    state.SkipWithError("trainer serve did not start");
    return;
  }
  // The peak never falls, so the value before the downloads shows how much of the final figure was
  // there already.
  const double before = serve.peakMegabytes();
  // The clips get 120 seconds instead of the usual 10, as the memory and not the speed is of
  // interest here.
  for (auto _ : state) g_downloads = fetchAtOnce(serve.port(), kDownloads, "/clip.webm", 120s);
  g_downloadPeakMegabytes = serve.peakMegabytes();
  state.counters["peak_rss_mb"] = g_downloadPeakMegabytes;
  state.counters["rss_mb_at_start"] = before;
  state.counters["completed"] = static_cast<double>(g_downloads.millis.size());
}
BENCHMARK(BM_Downloads)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  // A write to a connection the other side has closed then returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\ntrainer serve under load (%s):\n", trainer::bench::machineLoad().c_str());
  bool met = true;
  if (g_slow.ran) {
    const Fetches& f = g_slow.fetches;
    const double worst = percentile(f.millis, 1.0);
    // An empty list would give a worst time of 0 and pass, so at least one completed fetch is
    // required.
    const bool ok = f.timedOut == 0 && f.failed == 0 && !f.millis.empty() && worst <= kSlowGoalMs;
    met = met && ok;
    std::printf(
        "  a page beside %d slow clients: %zu fetches, p50 %.1f ms, p99 %.1f ms, worst %.1f ms, %d "
        "time-outs, %d "
        "failed; the slow clients connected again %d times\n    (goal: every fetch within %.0f ms) %s\n",
        kSlowClients, f.millis.size(), percentile(f.millis, 0.5), percentile(f.millis, 0.99), worst,
        f.timedOut, f.failed, g_slow.extra, kSlowGoalMs, ok ? "goal met" : "goal NOT met");
  }
  if (g_crowd.ran) {
    const Fetches& f = g_crowd.fetches;
    const bool ok = f.timedOut == 0 && f.failed == 0;
    met = met && ok;
    std::printf(
        "  %d clients at once, %d times: p50 %.1f ms, p99 %.1f ms, worst %.1f ms, %d time-outs, %d failed\n"
        "    (goal: no time-out of %lld s and no failed fetch) %s\n",
        kCrowd, kCrowdRounds, percentile(f.millis, 0.5), percentile(f.millis, 0.99),
        percentile(f.millis, 1.0), f.timedOut, f.failed, static_cast<long long>(kFetchTimeout.count()),
        ok ? "goal met" : "goal NOT met");
  }
  // A peak above 0 shows that the benchmark ran. There is no goal for the downloads, so they leave
  // the exit status alone.
  if (g_downloadPeakMegabytes > 0)
    std::printf(
        "  %d downloads of a %zu MB clip at once: %zu completed, the server's peak resident memory %.1f MB\n",
        kDownloads, kClipBytes / 1'000'000, g_downloads.millis.size(), g_downloadPeakMegabytes);
  // The status is 1 if a goal of a benchmark that ran was missed.
  return met ? 0 : 1;
}
