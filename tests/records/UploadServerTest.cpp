// The upload against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/CurlWebClient.h"
#include "records/Keys.h"
#include "records/ScoreUploader.h"
#include "support/TestHost.h"

namespace trainer {
namespace {

using testing::TestHost;

// A form endpoint that records what it receives.
class FormServer {
 public:
  explicit FormServer(int port = 0) {
    server_.Post("/form/response", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(mutex_);
      bodies_.push_back(req.body);
      contentTypes_.push_back(req.get_header_value("Content-Type"));
      res.status = 200;
    });
    port_ =
        port ? (server_.bind_to_port("127.0.0.1", port) ? port : -1) : server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (port_ > 0 && !server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FormServer() { stop(); }
  void stop() {
    server_.stop();
    if (thread_.joinable()) thread_.join();
  }
  int port() const { return port_; }
  std::vector<std::string> bodies() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bodies_;
  }
  std::vector<std::string> contentTypes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return contentTypes_;
  }

 private:
  httplib::Server server_;
  std::thread thread_;
  int port_ = -1;
  std::mutex mutex_;
  std::vector<std::string> bodies_;
  std::vector<std::string> contentTypes_;
};

std::unique_ptr<TestHost> hostFor(int port) {
  Services services;
  // The program's own client; short time-outs keep the server-down case quick.
  services.web = std::make_unique<CurlWebClient>(CurlWebClient::Options{2'000, 5'000});
  Settings settings;
  settings.uploadUrl = "http://127.0.0.1:" + std::to_string(port) + "/form/response";
  return std::make_unique<TestHost>(72.0, std::move(services), std::move(settings));
}

void storeRun(PrefStore& p) {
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
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    t.frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void enter(TestHost& t) {
  t.scene([](Host& h) { h.createObject("Uploader").addComponent<ScoreUploader>(); });
}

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
  storeRun(t->host.prefs());
  enter(*t);
  ASSERT_TRUE(runUntilReal(*t, [&] { return t->logged("upload attempted"); }));
  EXPECT_EQ(server.bodies(), std::vector<std::string>{kBody});
  EXPECT_EQ(server.contentTypes(), std::vector<std::string>{"application/x-www-form-urlencoded"});
  EXPECT_TRUE(t->logged("upload delivered (status 200)"));
}

TEST(UploadServer, ServerDownThenBackDeliversTheStoredFormOnce) {
  int port = 0;
  {
    FormServer probe;  // finds a free port, then goes away
    port = probe.port();
  }
  auto t = hostFor(port);
  storeRun(t->host.prefs());
  enter(*t);
  ASSERT_TRUE(runUntilReal(*t, [&] { return t->logged("upload attempted"); }));
  EXPECT_EQ(t->logLines().back(), "upload attempted");
  EXPECT_EQ(t->host.prefs().getInt(keys::ScoreUploaded), 1);

  FormServer server(port);
  ASSERT_EQ(server.port(), port);
  t->host.log().clear();
  enter(*t);
  ASSERT_TRUE(runUntilReal(*t, [&] { return !t->logLines().empty(); }));
  EXPECT_EQ(t->logLines(), std::vector<std::string>{"earlier upload delivered (status 200)"});
  EXPECT_EQ(server.bodies(), std::vector<std::string>{kBody});

  enter(*t);
  t->frame(5);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  t->frame(5);
  EXPECT_EQ(server.bodies().size(), 1u);
  t.reset();  // closes the client's kept-alive connection, which would hold the server's stop
}

}  // namespace
}  // namespace trainer
