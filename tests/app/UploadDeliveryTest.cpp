// Delivery of the restaurant runs' forms through the built program, against a form endpoint on
// 127.0.0.1: across scene changes, failures, redirects, a killed process and a refused endpoint.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

#include "BundledRun.h"
#include "support/FormServer.h"

namespace trainer::bundled {
namespace {

using testing::FormServer;

// The initials a posted form carries first.
std::string initialsOf(const std::string& body) {
  const std::string key = "entry.381855013=";
  if (!body.starts_with(key)) return "<" + body.substr(0, 30) + ">";
  return body.substr(key.size(), body.find('&') - key.size());
}

std::vector<std::string> initialsOf(const std::vector<std::string>& bodies) {
  std::vector<std::string> out;
  for (const auto& b : bodies) out.push_back(initialsOf(b));
  return out;
}

// A port on 127.0.0.1 that nothing listens on.
int freePort() {
  FormServer probe;
  return probe.port();
}

class UploadDelivery : public BundledRun {
 protected:
  // The demo's whole restaurant run, typed with `initials`.
  fs::path restaurantScript(const std::string& initials) {
    std::string text = readFile(content() / "demo.trainee");
    const auto at = text.find("type ABC\n");
    EXPECT_NE(at, std::string::npos);
    text.replace(at, 9, "type " + initials + "\n");
    return write(initials + ".trainee", text);
  }
  std::string runArgs(const fs::path& trainee, const std::string& url, const std::string& more = "") {
    return "run --script " + quoted(trainee) + " --content " + quoted(content()) + " --data-dir " +
           quoted(data_) + (url.empty() ? "" : " --upload-url " + url) + more;
  }
  // One headless restaurant run as the trainee `initials`.
  Result restaurantRun(const std::string& initials, const std::string& url, const std::string& more = "") {
    return program(runArgs(restaurantScript(initials), url, more));
  }
  // A short run that hands nothing over: whatever goes out is the outbox's.
  Result quietRun(const std::string& url) {
    return program("run --scene '6. Tamwick Scoreboard' --script " +
                   quoted(write("quiet.trainee", "wait 1\n")) + " --content " + quoted(content()) +
                   " --data-dir " + quoted(data_) + " --upload-url " + url);
  }
  fs::path outbox() const { return data_ / "Upload_Outbox.txt"; }
  std::vector<std::string> outboxInitials() const {
    std::vector<std::string> out;
    std::istringstream lines(fs::exists(outbox()) ? readFile(outbox()) : "");
    for (std::string line; std::getline(lines, line);)
      out.push_back(initialsOf(line.substr(line.find('\t') + 1)));
    return out;
  }
};

using Strings = std::vector<std::string>;

TEST_F(UploadDelivery, EachRunIsDeliveredExactlyOnceInOrder) {
  FormServer server;
  for (const char* initials : {"RNA", "RNB", "RNC"}) {
    const Result r = restaurantRun(initials, server.url());
    ASSERT_EQ(r.code, 0) << r.err << r.out;
  }
  EXPECT_EQ(initialsOf(server.bodies()), (Strings{"RNA", "RNB", "RNC"}));
  EXPECT_FALSE(fs::exists(outbox())) << readFile(outbox());
}

// The end scene stays six seconds; the answer comes after ten, while the scoreboard is up.
TEST_F(UploadDelivery, AnAnswerAfterTheSceneHasChangedStillEmptiesTheOutbox) {
  std::string toEnd = readFile(content() / "demo.trainee");
  toEnd = toEnd.substr(0, toEnd.find("scene 5. Tamwick End")) + "end\n";
  ASSERT_EQ(program(runArgs(write("to_end.trainee", toEnd), "")).code, 0);

  FormServer server({.answer = [](const FormServer::Received&) { return FormServer::Answer{200, 10, {}}; }});
  const Result r =
      program("run --scene '5. Tamwick End' --realtime --script " +
              quoted(write("end.trainee", "scene 6. Tamwick Scoreboard\nwait 6\n")) + " --content " +
              quoted(content()) + " --data-dir " + quoted(data_) + " --upload-url " + server.url());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(countLines(r.out, "upload attempted"), 0) << "the uploader went with its scene";
  const auto delivered = r.out.find(" delivered (status 200)\n");
  ASSERT_NE(delivered, std::string::npos) << r.out;
  EXPECT_LT(delivered, r.out.find("] > wait 6\n") + 200) << "the answer came while the frames ran";
  EXPECT_FALSE(fs::exists(outbox()));

  ASSERT_EQ(quietRun(server.url()).code, 0);
  EXPECT_EQ(server.posts(), 1) << "nothing is posted again";
}

TEST_F(UploadDelivery, RunsKeptWhileTheServerIsDownGoOnceInOrderWhenItIsBack) {
  const int port = freePort();
  for (const char* initials : {"RNA", "RNB"}) {
    const Result r = restaurantRun(initials, FormServer::url(port));
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(countLines(r.out, "] upload failed ("), 1) << r.out;
  }
  EXPECT_EQ(outboxInitials(), (Strings{"RNA", "RNB"}));

  FormServer server({.port = port});
  ASSERT_EQ(server.port(), port);
  const Result r = quietRun(server.url());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(initialsOf(server.bodies()), (Strings{"RNA", "RNB"}));
  EXPECT_EQ(countLines(r.out, "] earlier upload "), 2) << r.out;
  EXPECT_FALSE(fs::exists(outbox()));
}

// An outbox as older versions wrote it, one form a line; the refused form does not hold up the rest.
TEST_F(UploadDelivery, AFormTheServerRefusesDoesNotHoldUpTheOthers) {
  fs::create_directories(data_);
  write("data/Upload_Outbox.txt",
        "entry.381855013=RUN1&entry.585001410=10\n"
        "entry.381855013=RUN2&entry.585001410=20\n"
        "entry.381855013=RUN3&entry.585001410=30\n");
  FormServer server({.answer = [](const FormServer::Received& got) {
    return FormServer::Answer{initialsOf(got.body) == "RUN2" ? 500 : 200, 0, {}};
  }});
  const Result r = quietRun(server.url());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(initialsOf(server.bodies()), (Strings{"RUN1", "RUN2", "RUN3"}));
  EXPECT_EQ(countLines(r.out, " failed (status 500); kept in the outbox, next try in "), 1) << r.out;
  EXPECT_EQ(outboxInitials(), Strings{"RUN2"});
  const std::string kept = readFile(outbox());
  EXPECT_NE(kept.find("\tentry.381855013=RUN2&entry.585001410=20\n"), std::string::npos) << kept;
}

TEST_F(UploadDelivery, ARedirectToAConfirmationPageCountsAsDelivered) {
  FormServer server({.answer = [](const FormServer::Received&) {
    return FormServer::Answer{303, 0, FormServer::kThanksPath};
  }});
  const Result r = program("demo --content " + quoted(content()) + " --data-dir " + quoted(data_) +
                           " --upload-url " + server.url());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(server.posts(), 1);
  EXPECT_EQ(server.confirmations(), 1);
  EXPECT_FALSE(fs::exists(outbox()));
  const std::string summary = r.out.substr(r.out.find("\nSummary\n") + 1);
  EXPECT_NE(summary.find("\n  endpoint: " + server.url() + "\n"), std::string::npos) << summary;
  const std::string upload = summary.substr(summary.find("  upload:   run "));
  EXPECT_NE(upload.find(" delivered (status 200)"), std::string::npos) << upload;
}

TEST_F(UploadDelivery, AFormInFlightWhenTheProcessIsKilledGoesOnceAtTheNextStart) {
  std::atomic<bool> slow{true};
  FormServer server({.answer = [&slow](const FormServer::Received&) {
    return FormServer::Answer{200, slow ? 60.0 : 0.0, {}};
  }});
  Spawned killed(dir_, "killed",
                 {"run", "--script", restaurantScript("KIL").string(), "--content", content().string(),
                  "--data-dir", data_.string(), "--upload-url", server.url(), "--upload-wait", "60"});
  ASSERT_TRUE(killed.started());
  Spawned::waitFor([&] { return server.posts() > 0; }, 20);
  killed.signal(SIGKILL);
  killed.wait();
  ASSERT_TRUE(killed.signalled);
  ASSERT_EQ(server.posts(), 1) << readFile(killed.out);
  EXPECT_EQ(outboxInitials(), Strings{"KIL"});

  slow = false;
  const Result r = quietRun(server.url());
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(initialsOf(server.bodies()), (Strings{"KIL", "KIL"}));
  EXPECT_EQ(server.bodies()[0], server.bodies()[1]);
  EXPECT_FALSE(fs::exists(outbox()));
}

// Two runs sharing a data folder while the server fails the first posts: every form, those the
// folder held and each run's own, is taken with success once; what failed and was not sent again
// stays in the outbox and goes, once, at the next start; the results file has one header and each
// run's row.
TEST_F(UploadDelivery, TwoRunsSharingTheFolderLoseNoFormAndSendNoneTwice) {
  fs::create_directories(data_);
  std::string backlog;
  std::vector<std::string> everyone;
  for (int i = 0; i < 20; ++i) {
    const std::string who = "E" + std::to_string(100 + i);
    backlog += "e" + std::to_string(i) + "\tentry.381855013=" + who + "&entry.585001410=1\n";
    everyone.push_back(who);
  }
  everyone.insert(everyone.end(), {"ONE", "TWO"});
  write("data/Upload_Outbox.txt", backlog);
  std::atomic<int> posts{0};
  constexpr int kFailed = 3;
  FormServer server({.answer = [&posts](const FormServer::Received&) {
    return FormServer::Answer{posts++ < kFailed ? 500 : 200, 0, {}};
  }});
  const auto runOf = [&](const std::string& initials) {
    return std::vector<std::string>{"run",          "--script",         restaurantScript(initials).string(),
                                    "--content",    content().string(), "--data-dir",
                                    data_.string(), "--upload-url",     server.url()};
  };
  {
    Spawned one(dir_, "one", runOf("ONE")), two(dir_, "two", runOf("TWO"));
    ASSERT_TRUE(one.started() && two.started());
    for (Spawned* run : {&one, &two}) {
      const Result r = run->wait();
      ASSERT_EQ(r.code, 0) << r.err << r.out;
    }
  }
  // Only forms whose answer was a failure may still wait (the other run may have sent them again).
  EXPECT_LE(outboxInitials().size(), static_cast<std::size_t>(kFailed)) << readFile(outbox());
  ASSERT_EQ(quietRun(server.url()).code, 0);

  // The first posts were the failures; every later one was taken.
  std::vector<std::string> taken = initialsOf(server.bodies());
  ASSERT_GE(taken.size(), static_cast<std::size_t>(kFailed));
  taken.erase(taken.begin(), taken.begin() + kFailed);
  std::sort(taken.begin(), taken.end());
  std::sort(everyone.begin(), everyone.end());
  EXPECT_EQ(taken, everyone);
  EXPECT_FALSE(fs::exists(outbox())) << readFile(outbox());

  const std::string results = readFile(data_ / "Saved_Information_TamwickModule.csv");
  EXPECT_EQ(countLines(results, "Initials,Score"), 1) << results;
  EXPECT_EQ(countLines(results, "ONE,100"), 1) << results;
  EXPECT_EQ(countLines(results, "TWO,100"), 1) << results;
}

TEST_F(UploadDelivery, PlainHttpOffLoopbackIsASettingsErrorAndTheRunGoesOn) {
  const std::string url = "http://user:secret@forms.example.test/form?key=1";
  const std::string why = "is not an https address (plain http is only for a loopback host)";
  // From the flag, then from the environment: the error names where it came from.
  for (const bool fromEnv : {false, true}) {
    SCOPED_TRACE(fromEnv);
    fs::remove_all(data_);
    if (fromEnv) ::setenv("TRAINER_UPLOAD_URL", url.c_str(), 1);
    const Result r = program("demo --content " + quoted(content()) + " --data-dir " + quoted(data_) +
                             (fromEnv ? "" : " --upload-url '" + url + "'"));
    ::unsetenv("TRAINER_UPLOAD_URL");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, std::string("trainer: settings error: the upload endpoint (") +
                         (fromEnv ? "TRAINER_UPLOAD_URL" : "--upload-url") +
                         ") http://forms.example.test/form " + why + "; runs are kept in the outbox\n");
    EXPECT_EQ(r.out.find("secret"), std::string::npos);
    EXPECT_EQ(r.out.find("key=1"), std::string::npos);
    EXPECT_EQ(countLines(r.out, "] upload failed (upload endpoint refused: not an https address"), 1)
        << r.out;
    EXPECT_EQ(outboxInitials(), Strings{"ABC"});
  }
}

}  // namespace
}  // namespace trainer::bundled
