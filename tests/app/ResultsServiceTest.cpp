// `trainer serve` as the results service: runs taken while the process is killed without warning
// are all kept once, on each database engine.
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "platform/WebClient.h"
#include "server/ResultsStore.h"
#include "server/RunForm.h"
#include "server/StoreBackends.h"
#include "support/TempDir.h"

// POSIX leaves it to the program to declare this variable. It is handed to posix_spawn so that the
// child runs with the environment of the test.
extern char** environ;

namespace trainer::app {
namespace {

namespace fs = std::filesystem;
using testing::Backend;

// Starts from every field of the module form left empty, then fills five by position, so it
// depends on the order of the form's fields and on there being at least 24 of them. The number
// varies the initials and the score: 107 gives "K7" and "7". The same number gives the same body
// again, which the resending below relies on.
std::string runBody(int n) {
  FormFields f;
  for (const server::RunField& field : server::moduleForm("tamwick")->fields)
    f.emplace_back(std::string(field.name), "");
  f[0].second = "K" + std::to_string(n % 100);
  f[1].second = std::to_string(n % 50);
  f[2].second = "01:30";
  f[3].second = "Greet and smile, Correct";
  f[23].second = "Correct";
  return encodeForm(f);
}

// `trainer serve` on a free port of its own, until killed.
class Service {
 public:
  // Returns once the port is known, or after about ten seconds with port() still 0, which the
  // tests check before they connect. The data directory lies under `dir`, so a second service on
  // the same folder finds what the first one left.
  Service(const fs::path& dir, const std::string& database, const std::vector<std::string>& more = {}) {
    const fs::path site = dir / "site";
    fs::create_directories(site);
    std::ofstream(site / "index.html") << "<!doctype html>";
    out_ = dir / "serve.out";
    std::vector<std::string> args{TRAINER_BINARY, "serve",       "--port",     "0",
                                  "--site",       site.string(), "--data-dir", (dir / "data").string(),
                                  "--database",   database};
    args.insert(args.end(), more.begin(), more.end());
    // posix_spawn wants a null-terminated array of writable pointers. They point into the strings
    // of `args`, which must not change from here until the spawn.
    std::vector<char*> raw;
    for (auto& a : args) raw.push_back(a.data());
    raw.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    // O_TRUNC empties what an earlier service on this folder printed, so that its old port is not
    // read as the new one.
    posix_spawn_file_actions_addopen(&io, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&io, 2, (dir / "serve.err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int rc = posix_spawn(&pid_, TRAINER_BINARY, &io, nullptr, raw.data(), environ);
    posix_spawn_file_actions_destroy(&io);
    if (rc != 0) throw std::runtime_error("cannot start trainer serve");
    // The port is in the first line the program prints.
    const std::regex serving(R"(at http://127\.0\.0\.1:(\d+)/)");
    // Up to 500 rounds of 20 ms. The file is read whole each time, and the slash that the pattern
    // wants after the digits keeps a half-written line from giving a cut-off port.
    for (int i = 0; i < 500 && port_ == 0; ++i) {
      std::smatch m;
      const std::string text = testing::readFile(out_.string());
      if (std::regex_search(text, m, serving))
        port_ = std::stoi(m[1]);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~Service() { kill(); }
  // SIGKILL cannot be caught, so the program gets no chance to finish or close anything. Waiting
  // for the child reaps it and makes sure it is gone before the caller opens the database.
  // Resetting the pid turns a second call, such as the destructor's, into a no-op.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  int port() const { return port_; }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
  fs::path out_;
};

class ResultsServiceKillTest : public ::testing::TestWithParam<Backend> {};

// Eight senders post runs until the service is killed under them. The database is then opened
// directly to look for the answered runs, and a second service is sent every attempted run again.
TEST_P(ResultsServiceKillTest, NoRunThatWasAnsweredIsLostAndNoneIsKeptTwice) {
  testing::ScratchDatabase db(GetParam());
  const fs::path dir = db.folder();
  std::mutex mutex;
  std::set<std::string> acknowledged;  // answered 2xx
  // Filled before the request goes out, so it also holds runs that the service may have stored
  // without the answer getting back.
  std::set<std::string> attempted;
  {
    Service service(dir, db.address());
    ASSERT_NE(service.port(), 0) << testing::readFile((dir / "serve.err").string());
    std::atomic<bool> stop{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 8; ++t) {
      senders.emplace_back([&, t] {
        httplib::Client client("127.0.0.1", service.port());
        // The timeouts bound how long a sender can hang on a killed service, so that the joins
        // below come to an end.
        client.set_connection_timeout(2);
        client.set_read_timeout(5);
        for (int i = 0; !stop; ++i) {
          // Thread and counter make the key unique, as in "kill-3-17". The number after the last
          // dash is the one the body was made from.
          const std::string id = "kill-" + std::to_string(t) + "-" + std::to_string(i);
          {
            std::lock_guard lock(mutex);
            attempted.insert(id);
          }
          const auto r = client.Post("/api/runs?run=" + id, runBody(i), "application/x-www-form-urlencoded");
          if (!r) return;  // the server is gone
          if (r->status == 201 || r->status == 200) {
            std::lock_guard lock(mutex);
            acknowledged.insert(id);
            ++answered;
          }
        }
      });
    }
    // Killed while the runs keep coming.
    for (int i = 0; i < 1000 && answered < 300; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // The kill comes before the stop flag, so it strikes while requests are under way. Joining the
    // senders then lets the two sets be read without the lock.
    service.kill();
    stop = true;
    for (auto& s : senders) s.join();
  }
  ASSERT_GE(acknowledged.size(), 300u);

  // Every run that was answered is there, once.
  {
    server::ResultsStore store(db.open());
    std::set<std::string> kept;
    auto cursor = store.cursor({});
    std::int64_t rows = 0;
    // Every row is counted, but a repeated key enters the set once, so equal numbers mean that no
    // run was stored twice.
    for (server::StoredRun run; cursor->next(run); ++rows) kept.insert(run.key);
    EXPECT_EQ(rows, static_cast<std::int64_t>(kept.size()));
    for (const std::string& id : acknowledged)
      EXPECT_TRUE(kept.contains(id)) << id << " was answered, then lost";
  }

  // The senders' outboxes send again whatever they were not sure of: each run ends up kept once.
  Service again(dir, db.address());
  ASSERT_NE(again.port(), 0);
  httplib::Client client("127.0.0.1", again.port());
  for (const std::string& id : attempted) {
    // "kill-3-17" gives 17, and with it the same body as the first time.
    const int n = std::stoi(id.substr(id.rfind('-') + 1));
    const auto r = client.Post("/api/runs?run=" + id, runBody(n), "application/x-www-form-urlencoded");
    ASSERT_TRUE(r);
    // An answered run must be recognised as already stored, which is status 200. For an unanswered
    // one either status is right, since the kill may have come before or after it was stored.
    if (acknowledged.contains(id))
      EXPECT_EQ(r->status, 200) << id;
    else
      EXPECT_TRUE(r->status == 200 || r->status == 201) << id << ": " << r->status;
  }
  server::ResultsStore store(db.open());
  EXPECT_EQ(store.runs({}).total, static_cast<std::int64_t>(attempted.size()));
}

// What a site sets up: a trainer added with `trainer users`, and a learning record store.
TEST(ResultsService, ATrainerReadsWhatTraineesSentAndTheRecordStoreGetsItsStatements) {
  testing::TempDir tmp;
  const fs::path dir = tmp.path();
  const std::string db = (dir / "results.sqlite3").string();
  // The password reaches the command on its standard input; the doubled backslash leaves the
  // newline for the shell's printf to make.
  const std::string add = fmt::format(
      "printf 'correct horse\\n' | '{}' users add sam --database '{}' >/dev/null", TRAINER_BINARY, db);
  ASSERT_EQ(std::system(add.c_str()), 0);

  std::mutex mutex;
  std::vector<std::string> statements, authorizations;
  httplib::Server lrs;
  lrs.Post("/xapi/statements", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    statements.push_back(req.body);
    authorizations.push_back(req.get_header_value("Authorization"));
    res.set_content("[]", "application/json");
  });
  // Binding first yields the port that the service's --lrs-url needs; listening then blocks a
  // thread of its own.
  const int lrsPort = lrs.bind_to_any_port("127.0.0.1");
  std::thread lrsThread([&] { lrs.listen_after_bind(); });
  std::ofstream(dir / "lrs-credentials") << "lrs-key:lrs-secret\n";

  {
    Service service(dir, db,
                    {"--lrs-url", fmt::format("http://127.0.0.1:{}/xapi/", lrsPort), "--lrs-credentials-file",
                     (dir / "lrs-credentials").string()});
    ASSERT_NE(service.port(), 0) << testing::readFile((dir / "serve.err").string());
    httplib::Client client("127.0.0.1", service.port());
    ASSERT_EQ(client.Post("/api/runs?run=site-1", runBody(7), "application/x-www-form-urlencoded")->status,
              201);

    // Sending a run above needed no login, but reading the runs does: no credentials and a wrong
    // password are both refused.
    EXPECT_EQ(client.Get("/api/runs")->status, 401);
    client.set_basic_auth("sam", "wrong horse");
    EXPECT_EQ(client.Get("/api/runs")->status, 401);
    client.set_basic_auth("sam", "correct horse");
    const auto runs = client.Get("/api/runs");
    ASSERT_EQ(runs->status, 200);
    EXPECT_NE(runs->body.find("\"run\":\"site-1\""), std::string::npos) << runs->body;

    // The statements may arrive after the run was answered, so this waits up to ten seconds. The
    // lock is let go between looks so that the handler can add to the list.
    for (int i = 0; i < 500; ++i) {
      {
        std::lock_guard lock(mutex);
        if (!statements.empty()) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // The service was killed at the end of the block above, so nothing more is sent. After the join
  // the handler's lists can be read without the lock.
  lrs.stop();
  lrsThread.join();
  ASSERT_EQ(statements.size(), 1u) << "the run's statements in one request";
  EXPECT_NE(statements[0].find("http://adlnet.gov/expapi/verbs/completed"), std::string::npos);
  EXPECT_EQ(authorizations[0], "Basic bHJzLWtleTpscnMtc2VjcmV0");
  const std::string log =
      testing::readFile((dir / "serve.err").string()) + testing::readFile((dir / "serve.out").string());
  EXPECT_EQ(log.find("lrs-secret"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Backends, ResultsServiceKillTest, ::testing::ValuesIn(testing::storeBackends()),
                         [](const auto& info) { return testing::backendName(info.param); });

}  // namespace
}  // namespace trainer::app
