// The upload against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "native/CurlWebClient.h"
#include "native/DiskFileSystem.h"
#include "records/Keys.h"
#include "records/ScoreUploader.h"
#include "support/FormServer.h"
#include "support/RunUntil.h"
#include "support/TempDir.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::FormServer;
using testing::TestHost;

// With an empty dataDir, services.files stays unset and no directory is opened. A test that needs
// the store to outlive a host passes the same directory to both hosts.
std::unique_ptr<TestHost> hostFor(int port, const std::string& dataDir = "") {
  Services services;
  if (!dataDir.empty()) services.files = std::make_unique<DiskFileSystem>(dataDir);
  // The program's own client; short time-outs keep the server-down case quick.
  services.web = std::make_unique<CurlWebClient>(CurlWebClient::Options{2'000, 5'000});
  Settings settings;
  settings.uploadUrl = FormServer::url(port);
  return std::make_unique<TestHost>(72.0, std::move(services), std::move(settings));
}

// The initials hold a non-ASCII letter, spaces and an ampersand, so the form is right only if they
// are percent-encoded. The loop has to come before the answer to "1", which it would otherwise
// blank again.
void storeUnscoredRun(PrefStore& p) {
  p.setString(keys::TamwickInitials, "Zoë & Al");
  p.setInt(keys::TamwickScore, 0);
  p.setInt(keys::TamwickTimeSec, 5);
  p.setInt(keys::TamwickTimeMin, 0);
  for (auto key : keys::UploadedQuestions) p.setString(key, "");
  p.setString("1", "Greet, Correct");
  p.setString(keys::BonusQuestion, "Incorrect");
}

// Frames run far faster than a real transfer, so this waits in real time between them.
bool runUntilReal(TestHost& t, const std::function<bool()>& done) {
  // Gives up after 10 seconds of wall time, so a transfer that never ends fails the test instead
  // of hanging it.
  return testing::runUntil(
      done,
      [&] {
        t.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      },
      testing::wallSeconds, 10);
}

void enter(TestHost& t) {
  t.scene([](Host& h) { h.createObject("Uploader").addComponent<ScoreUploader>(); });
}

// Unanswered questions are still sent, with empty values. The time is joined from two keys, 0
// minutes and 5 seconds, into 00:05, whose colon becomes %3A; the ë becomes its two UTF-8 bytes,
// %C3%AB.
const std::string kBody =
    "entry.381855013=Zo%C3%AB%20%26%20Al&entry.585001410=0&entry.933474716=00%3A05&entry.1928258914=Greet%2C%"
    "20Correct&entry.56596333=&entry.2126156178=&entry.927424120=&entry.1760983292=&entry.769529876=&entry."
    "1750165905=&entry.1331078344=&entry.430829993=&entry.1808535847=&entry.529999547=&entry.734391711=&"
    "entry."
    "476151559=&entry.977595962=&entry.1025523853=&entry.260836857=&entry.1931507880=&entry.1988225426=&"
    "entry."
    "1935543539=&entry.313177481=&entry.1033054797=Incorrect";

TEST(UploadServer, ServerReceivesTheFormInFieldOrder) {
  FormServer server;
  auto t = hostFor(server.port());
  storeUnscoredRun(t->host.prefs());
  enter(*t);
  ASSERT_TRUE(runUntilReal(*t, [&] { return t->logged("upload attempted"); }));
  EXPECT_EQ(server.bodies(), std::vector<std::string>{kBody});
  EXPECT_EQ(server.contentTypes(), std::vector<std::string>{"application/x-www-form-urlencoded"});
  EXPECT_TRUE(t->logged("upload delivered (status 200)"));
}

TEST(UploadServer, ServerDownThenBackDeliversTheStoredFormOnceAtTheNextStart) {
  testing::TempDir data;
  int port = 0;
  {
    FormServer probe;  // finds a free port, then goes away
    port = probe.port();
  }
  auto t = hostFor(port, data.path());
  storeUnscoredRun(t->host.prefs());
  enter(*t);
  ASSERT_TRUE(runUntilReal(*t, [&] { return t->logged("upload attempted"); }));
  EXPECT_TRUE(t->logLines()[t->logLines().size() - 2].starts_with("upload failed (")) << t->logLines()[1];
  // The flag is set even though the delivery failed, so the later delivery has to come from the
  // stored form and not from a second run of the uploader.
  EXPECT_EQ(t->host.prefs().getInt(keys::ScoreUploaded), 1);
  // Ends the first host before a second one opens the same data directory, as a restart of the
  // program would.
  t.reset();

  FormServer server({.port = port});
  ASSERT_EQ(server.port(), port);
  t = hostFor(port, data.path());
  // This scene has no ScoreUploader, so the delivery can only come from the host's start.
  t->scene([](Host& h) { h.createObject("Elsewhere"); });
  ASSERT_TRUE(runUntilReal(*t, [&] { return !t->logLines().empty(); }));
  ASSERT_EQ(t->logLines().size(), 1u);
  EXPECT_TRUE(t->logLines()[0].ends_with(" delivered (status 200)")) << t->logLines()[0];
  EXPECT_EQ(server.bodies(), std::vector<std::string>{kBody});
  t->frame(5);
  // Leaves time for a second, unwanted request to reach the server, with frames on both sides to
  // start it and to finish it.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  t->frame(5);
  EXPECT_EQ(server.bodies().size(), 1u);
  // Locals are destroyed in reverse order, so without this reset the server would be stopped while
  // the host still lived.
  t.reset();  // closes the client's kept-alive connection, which would hold the server's stop
}

}  // namespace
}  // namespace trainer
