// The results service under load, through its HTTP server, on SQLite and on PostgreSQL:
// - ingest: 100 clients on kept-alive connections each post one restaurant run after another for
//   a few seconds; the process (server, clients and the PostgreSQL server it starts) runs on two
//   cores. Goal: at least 2,000 runs a second, 99th percentile answer under 50 ms.
// - CSV: `GET /api/runs.csv` over 1,000,000 stored runs, read to its end. Goal: under 10 s, and
//   the process's resident memory under 100 MB while it streams.
// TRAINER_BENCH_SECONDS sets the ingest's measured time (default 5); TRAINER_BENCH_ALL_CORES=1
// leaves the process on every core. The SQLite file goes to $TRAINER_BENCH_DIR, else ".".
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "native/HttpRouter.h"
#include "native/HttpServer.h"
#include "native/PostgresDatabase.h"
#include "native/SqliteDatabase.h"
#include "platform/WebClient.h"
#include "server/ResultsApi.h"
#include "server/RunForm.h"
#include "support/MachineLoad.h"

namespace {

using namespace trainer;
using Clock = std::chrono::steady_clock;

// main compares the ingest rate with >= and the other three figures with <, so exactly 2,000 runs
// a second meets its goal while exactly 50 ms does not.
constexpr double kIngestGoal = 2000;    // runs a second
constexpr double kP99Goal = 50;         // ms
constexpr double kCsvGoal = 10;         // s
constexpr double kCsvMemoryGoal = 100;  // MB
constexpr int kClients = 100;
// Both the number of rows seed() inserts and the fewest lines csv() accepts, so the two stay in
// step when it changes.
constexpr std::int64_t kCsvRuns = 1'000'000;

// Filled by the benchmarks and read by main after they have run. The keys are built from a prefix
// and the engine name, as "p99 SQLite" or "csv memory PostgreSQL", and must be spelled the same on
// both sides: main silently leaves out a figure whose key it does not find.
std::map<std::string, double> g_figures;

class Everyone : public server::TrainerAuth {
 public:
  // Each request is taken as coming from the trainer "bench", so the clients below send no
  // credentials and the figures hold no cost of checking any.
  Outcome trainer(const native::HttpRequest&, bool) override { return std::string("bench"); }
};

// An empty TRAINER_BENCH_DIR counts as unset. mkdtemp writes the chosen name over the X's in
// place, which is why it gets the string's own buffer. The trailing slash lets callers append a
// file name directly.
std::string scratchDir() {
  const char* base = std::getenv("TRAINER_BENCH_DIR");
  std::string pattern = std::string(base && *base ? base : ".") + "/bench-results-XXXXXX";
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed in " + pattern);
  return std::filesystem::absolute(pattern).string() + "/";
}

// A PostgreSQL server of the benchmark's own, started on the benchmark's cores.
class PostgresServer {
 public:
  // The state path is a name inside a new scratch directory, and the address file lies beside it
  // as "state.address", so removing the parent directory clears both.
  PostgresServer() : state_(scratchDir() + "state") {
    // The script's standard output goes to a file because std::system returns only an exit status;
    // the first line of that file is the address clients connect to. The single quotes keep a path
    // with spaces in one piece.
    const std::string cmd = std::string(TRAINER_SOURCE_DIR) + "/tests/support/postgres-server start '" +
                            state_ + "' > '" + state_ + ".address'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("the PostgreSQL server did not start");
    std::ifstream in(state_ + ".address");
    std::getline(in, address_);
  }
  // The server is stopped before its directory is removed, so it does not lose its files while
  // running. The stop command's status is dropped, and the directory goes either way.
  ~PostgresServer() {
    const std::string cmd =
        std::string(TRAINER_SOURCE_DIR) + "/tests/support/postgres-server stop '" + state_ + "'";
    (void)std::system(cmd.c_str());
    std::filesystem::remove_all(std::filesystem::path(state_).parent_path());
  }
  const std::string& address() const { return address_; }

 private:
  std::string state_;
  std::string address_;
};

// The server starts on the first call, so a run filtered down to SQLite starts none. Being a
// static, it lives until the process exits and is shared by the ingest and CSV benchmarks.
PostgresServer& postgres() {
  static PostgresServer server;
  return server;
}

// A fresh database of the engine: a file, or a schema of its own on the benchmark's server.
std::unique_ptr<native::SqlDatabase> freshDatabase(bool pg, int pool, std::string& dir) {
  // Only this branch sets `dir`. It stays empty for PostgreSQL, which is how the callers know
  // whether there is a directory to remove.
  if (!pg) {
    dir = scratchDir();
    return std::make_unique<native::SqliteDatabase>(dir + "results.sqlite3", pool);
  }
  // Numbers the schemas bench_1, bench_2 and so on, so each PostgreSQL benchmark starts with empty
  // tables on the shared server.
  static int serial = 0;
  const std::string schema = "bench_" + std::to_string(++serial);
  // A short-lived connection makes the schema first, because the pool returned below names it in
  // its search path from the start.
  native::PostgresDatabase admin(postgres().address(), 1);
  admin.transact(native::SqlDatabase::Access::Write, [&](native::SqlTransaction& tx) {
    tx.connection().script("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
  });
  // %3D is an encoded "=", so each connection starts with -csearch_path=bench_1 and unqualified
  // table names land in that schema. The leading "&" relies on the address already having a query
  // part.
  return std::make_unique<native::PostgresDatabase>(
      postgres().address() + "&options=-csearch_path%3D" + schema, pool);
}

// Field names and their order come from the service's own form, while the values are set by
// position, so the form must have at least 24 fields in this order. For n = 7 the first three are
// "AB7", "7" and "04:12". Positions 3 to 22 get answers, with the wax paper text at those
// divisible by 3, and position 23 closes the form.
std::string runBody(int n) {
  FormFields f;
  for (const server::RunField& field : server::moduleForm("tamwick")->fields)
    f.emplace_back(std::string(field.name), "");
  f[0].second = "AB" + std::to_string(n % 10);
  f[1].second = std::to_string(n % 100);
  f[2].second = "04:12";
  for (std::size_t i = 3; i < 23; ++i)
    f[i].second = i % 3 ? "Greet and smile, Correct" : "Wax paper [C], 1/2";
  f[23].second = "Correct";
  return encodeForm(f);
}

// As `trainer serve` sets them: two handler threads a core, a database connection for each.
int handlerThreads() { return std::max(4, 2 * static_cast<int>(std::thread::hardware_concurrency())); }

// The service as `trainer serve` runs it, on a port of its own.
struct Service {
  // The handler captures `this`, so a Service must stay where it was built. A request for which
  // the api has no answer gets an empty 404.
  Service(std::unique_ptr<native::SqlDatabase> db)
      : store(std::move(db)), api(store, auth, {}), server(options(), [this](const native::HttpRequest& r) {
          if (auto answer = api.handle(r)) return *answer;
          return native::HttpResponse::text(404, "");
        }) {
    port = server.start();
    // A port of 0 after start() means failure, since a listening server has a real port number.
    if (!port) throw std::runtime_error("the server did not start: " + server.error());
  }
  static native::HttpServerOptions options() {
    native::HttpServerOptions o;
    // Port 0 lets the system pick a free one, so the benchmark cannot collide with a service
    // already running; start() returns the number chosen.
    o.port = 0;
    o.threads = 2;
    o.handlerThreads = handlerThreads();
    return o;
  }
  // The order of these members matters. They are built from top to bottom, so the api gets a
  // finished store and auth, and destroyed from bottom to top, so the server goes before the api
  // and store its handler uses.
  server::ResultsStore store;
  Everyone auth;
  server::ResultsApi api;
  native::HttpServer server;
  int port = 0;
};

// Connected, then non-blocking.
int connectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Without TCP_NODELAY the kernel may hold back a small last segment until earlier data is
  // acknowledged, and that wait would be counted as the service's latency.
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    throw std::runtime_error("cannot connect");
  // Switched only after connect, so the connection is complete on return and the caller need not
  // deal with EINPROGRESS.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
  return fd;
}

// One kept-alive client connection: a request out, its whole answer in, then the next.
struct Client {
  int fd = -1;
  std::string out;
  // How much of `out` the kernel has accepted; the request is fully sent when this equals
  // out.size().
  std::size_t sent = 0;
  // Bytes received but not yet consumed. An answer may arrive in several pieces, so they collect
  // here until answerLength finds it whole.
  std::string in;
  // Taken before the first send, so a latency includes the time the request waits in socket
  // buffers.
  Clock::time_point started;
  bool watchesOut = false;  // registered for writability
};

// The length of a whole answer at the start of `in` (headers and Content-Length body), or 0.
std::size_t answerLength(const std::string& in, int& status) {
  const auto end = in.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  // Nine characters, "HTTP/1.1 ", come before the status code.
  status = std::atoi(in.c_str() + 9);
  std::size_t length = 0;
  // The name is matched exactly as written, and only before the blank line, so the same text in a
  // body is not taken for a header.
  const auto at = in.find("Content-Length: ");
  if (at != std::string::npos && at < end) length = std::strtoull(in.c_str() + at + 16, nullptr, 10);
  // With the blank line at offset 80 and a body of 20 bytes, the answer is 104 bytes long. Until
  // that many have arrived the result is 0 and the caller keeps reading.
  return end + 4 + length <= in.size() ? end + 4 + length : 0;
}

// Closed-loop load: each client posts its next run only after the last was answered, so at most
// 100 requests are under way. Rate and latency are therefore tied: at 2,000 runs a second, 100
// clients see a mean latency of about 50 ms.
void ingest(benchmark::State& state, bool pg) {
  std::string dir;
  Service service(freshDatabase(pg, handlerThreads() + 8, dir));
  const char* env = std::getenv("TRAINER_BENCH_SECONDS");
  // Text that is no number, zero and negative values all fall back to 5 seconds.
  const double seconds = env && std::atof(env) > 0 ? std::atof(env) : 5.0;
  std::vector<std::string> bodies;
  // The bodies are encoded ahead of time, so the client loop, which shares the cores with the
  // server, spends no time on it.
  for (int i = 0; i < 64; ++i) bodies.push_back(runBody(i));

  for (auto _ : state) {
    const int ep = epoll_create1(0);
    std::vector<Client> clients(kClients);
    std::int64_t next = 0;
    // The bodies repeat after 64 requests, but the run key in the address rises with each one, so
    // each post is a new run.
    auto prepare = [&](Client& c) {
      const std::string& body = bodies[static_cast<std::size_t>(next % 64)];
      c.out = "POST /api/runs?run=bench-" + std::to_string(next++) +
              " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
              "Content-Length: " +
              std::to_string(body.size()) + "\r\n\r\n" + body;
      c.sent = 0;
      c.started = Clock::now();
    };
    // Writability is asked for only while a request is half sent, so the loop never spins.
    auto watch = [&](std::size_t i, int op, bool out) {
      Client& c = clients[i];
      epoll_event ev{};
      ev.events = EPOLLIN | (out ? EPOLLOUT : 0u);
      ev.data.u64 = i;
      epoll_ctl(ep, op, c.fd, &ev);
      c.watchesOut = out;
    };
    // Sends what the socket takes and leaves the rest for the next EPOLLOUT. If 900 of 1,500 bytes
    // go out, writability is watched; once the other 600 are gone it is dropped again. A failed
    // send leaves `sent` as it was. epoll_ctl is called only when the wish changes.
    auto push = [&](std::size_t i) {
      Client& c = clients[i];
      const ssize_t w = ::send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
      if (w > 0) c.sent += static_cast<std::size_t>(w);
      if (c.watchesOut != (c.sent < c.out.size())) watch(i, EPOLL_CTL_MOD, !c.watchesOut);
    };
    for (std::size_t i = 0; i < clients.size(); ++i) {
      Client& c = clients[i];
      c.fd = connectTo(service.port);
      // The socket must be registered before push(), which may modify that registration.
      watch(i, EPOLL_CTL_ADD, false);
      prepare(c);
      push(i);
    }
    std::vector<double> latencies;
    std::int64_t answered = 0, failed = 0;
    // Answers in the first second keep the load going but are not counted, so a default run lasts
    // six seconds and measures five.
    const auto warm = Clock::now() + std::chrono::seconds(1);
    const auto end = warm + std::chrono::duration<double>(seconds);
    Clock::time_point measuredFrom{};
    std::vector<epoll_event> events(kClients);
    char buffer[16384];
    for (Clock::time_point now = Clock::now(); now < end; now = Clock::now()) {
      // The 100 ms limit lets the loop notice its end even when no answer arrives.
      const int n = epoll_wait(ep, events.data(), kClients, 100);
      for (int e = 0; e < n; ++e) {
        const std::size_t i = events[e].data.u64;
        Client& c = clients[i];
        if (events[e].events & EPOLLOUT) push(i);
        if (events[e].events & EPOLLIN) {
          // Reads until the non-blocking socket has nothing left.
          for (ssize_t r; (r = ::recv(c.fd, buffer, sizeof buffer, 0)) > 0;)
            c.in.append(buffer, static_cast<std::size_t>(r));
          int status = 0;
          if (const std::size_t length = answerLength(c.in, status)) {
            c.in.erase(0, length);
            const auto done = Clock::now();
            if (done >= warm) {
              // The span starts at the first counted answer; the clock's zero value stands for
              // "not yet set".
              if (measuredFrom == Clock::time_point{}) measuredFrom = done;
              if (status == 201 || status == 200) {
                ++answered;
                latencies.push_back(std::chrono::duration<double, std::milli>(done - c.started).count());
              } else {
                ++failed;
              }
            }
            prepare(c);
            push(i);
          }
        }
      }
    }
    const double span = std::chrono::duration<double>(Clock::now() - measuredFrom).count();
    for (Client& c : clients) close(c.fd);
    close(ep);
    std::sort(latencies.begin(), latencies.end());
    // For 10,000 sorted latencies this is index 9,900. The integer division keeps the index below
    // the size, and an empty list gives 0.
    const double p99 = latencies.empty() ? 0 : latencies[latencies.size() * 99 / 100];
    const double rate = static_cast<double>(answered) / span;
    const std::string engine = pg ? "PostgreSQL" : "SQLite";
    g_figures["ingest " + engine] = rate;
    g_figures["p99 " + engine] = p99;
    state.counters["runs_per_s"] = rate;
    state.counters["p99_ms"] = p99;
    state.counters["median_ms"] = latencies.empty() ? 0 : latencies[latencies.size() / 2];
    state.counters["p90_ms"] = latencies.empty() ? 0 : latencies[latencies.size() * 9 / 10];
    state.counters["max_ms"] = latencies.empty() ? 0 : latencies.back();
    state.counters["p90_ms"] = latencies.empty() ? 0 : latencies[latencies.size() * 9 / 10];
    state.counters["max_ms"] = latencies.empty() ? 0 : latencies.back();
    state.counters["refused"] = static_cast<double>(failed);
    // One refused run is enough to mark the benchmark as failed.
    if (failed) state.SkipWithError("some runs were not answered 2xx");
  }
  if (!dir.empty()) std::filesystem::remove_all(dir);
}

// VmHWM is the kernel's high-water mark of this process's resident memory, in kB. If the line
// cannot be found the result is 0.
std::size_t peakResidentKb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::strtoull(line.c_str() + 6, nullptr, 10);
  return 0;
}

// Stores `kCsvRuns` runs of one form inside the database itself, as fast as it writes.
void seed(native::SqlDatabase& db) {
  const std::string fields = runBody(7);
  const bool pg = db.dialect() == native::SqlDialect::Postgres;
  // Both queries yield x from 1 to the number bound as $1, so the INSERT around them is the same
  // for either engine.
  const std::string numbers =
      pg ? "SELECT g AS x FROM generate_series(1, $1) g"
         : "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < $1) SELECT x FROM c";
  db.transact(native::SqlDatabase::Access::Write, [&](native::SqlTransaction& tx) {
    // The form text is bound once as $2 and repeated by the database for each row. The view points
    // into `fields`, which outlives the transaction.
    const native::SqlValue params[] = {kCsvRuns, std::string_view(fields)};
    // For x = 42 the row is 'seed-42', 'AB2', score 42, and a received_at of 1772356442000. The
    // 252 is 04:12 in seconds, and received_at rises by 1,000 a row, so no two rows share a time.
    tx.execute(
        "INSERT INTO runs (run_key, module, initials, score, time_text, time_seconds, received_at, fields) "
        "SELECT 'seed-' || x, 'tamwick', 'AB' || (x % 10), x % 100, '04:12', 252, 1772356400000 + x * 1000, "
        "$2 FROM (" +
            numbers + ") AS n",
        params);
  });
}

void csv(benchmark::State& state, bool pg) {
  std::string dir;
  Service service(freshDatabase(pg, handlerThreads() + 8, dir));
  // Seeding lies outside the loop, so its time is not in the result.
  seed(service.store.database());
  for (auto _ : state) {
    // The peak from here on is the stream's.
    std::ofstream("/proc/self/clear_refs") << "5";
    const auto start = Clock::now();
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(service.port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
      state.SkipWithError("cannot connect");
      return;
    }
    // "Connection: close" makes the end of the connection mark the end of the answer, so the loop
    // below needs no length or chunk parsing.
    const std::string request = "GET /api/runs.csv HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    // One 64 KiB buffer is reused and its content only counted. The client lives in the measured
    // process, so keeping the answer would add to the memory figure.
    std::vector<char> buffer(1 << 16);
    std::size_t bytes = 0, lines = 0;
    for (ssize_t r; (r = ::recv(fd, buffer.data(), buffer.size(), 0)) > 0;) {
      bytes += static_cast<std::size_t>(r);
      lines += static_cast<std::size_t>(std::count(buffer.begin(), buffer.begin() + r, '\n'));
    }
    close(fd);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // This covers the service and this client, but not the PostgreSQL server, which is a process
    // of its own.
    const double mb = static_cast<double>(peakResidentKb()) / 1024.0;
    const std::string engine = pg ? "PostgreSQL" : "SQLite";
    g_figures["csv " + engine] = seconds;
    g_figures["csv memory " + engine] = mb;
    state.counters["seconds"] = seconds;
    state.counters["MB_sent"] = static_cast<double>(bytes) / 1e6;
    state.counters["peak_rss_MB"] = mb;
    // A header, the header line of the CSV and one line per run.
    if (lines < static_cast<std::size_t>(kCsvRuns)) state.SkipWithError("the CSV ended early");
  }
  if (!dir.empty()) std::filesystem::remove_all(dir);
}

// One iteration each, because the bodies set their own length and the library would otherwise
// repeat them to fill its minimum time. Real time is used since the work happens on other threads
// and processes.
BENCHMARK_CAPTURE(ingest, sqlite, false)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(ingest, postgresql, true)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(csv, sqlite, false)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(csv, postgresql, true)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Two cores, as the goal is set for, for this process and the servers it starts.
void pinToTwoCores() {
  if (const char* all = std::getenv("TRAINER_BENCH_ALL_CORES"); all && *all == '1') return;
  cpu_set_t allowed;
  // If the allowed cores cannot be read, the process stays unpinned.
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  cpu_set_t two;
  // Takes the first two cores the process may already use: from an allowed set of 4, 5 and 6 it
  // keeps 4 and 5. With a single allowed core it keeps that one.
  CPU_ZERO(&two);
  int taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &two);
      ++taken;
    }
  sched_setaffinity(0, sizeof two, &two);
}

}  // namespace

int main(int argc, char** argv) {
  // This comes first because threads and child processes inherit the affinity of the thread that
  // starts them.
  pinToTwoCores();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\nThe results service (%s):\n", bench::machineLoad().c_str());
  bool met = true;
  auto report = [&](const std::string& what, const std::string& key, double goal, bool atLeast,
                    const char* unit) {
    const auto it = g_figures.find(key);
    // A benchmark left out by a filter has no figure and does not count as a missed goal.
    if (it == g_figures.end()) return;
    const bool ok = atLeast ? it->second >= goal : it->second < goal;
    met = met && ok;
    std::printf("  %-40s %10.1f %-6s (goal: %s %.0f) %s\n", what.c_str(), it->second, unit,
                atLeast ? "at least" : "under", goal, ok ? "goal met" : "goal NOT met");
  };
  for (const char* engine : {"SQLite", "PostgreSQL"}) {
    const std::string e = engine;
    report("ingest, 100 clients, " + e, "ingest " + e, kIngestGoal, true, "runs/s");
    report("ingest 99th percentile, " + e, "p99 " + e, kP99Goal, false, "ms");
    report("CSV of 1,000,000 runs, " + e, "csv " + e, kCsvGoal, false, "s");
    report("resident memory while streaming, " + e, "csv memory " + e, kCsvMemoryGoal, false, "MB");
  }
  // A missed goal makes the exit status 1, so a script can act on it.
  return met ? 0 : 1;
}
