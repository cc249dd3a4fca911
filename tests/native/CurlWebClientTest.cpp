/*
 * Runs CurlWebClient against real sockets on the local machine: a FormServer that answers and a
 * SilentServer that never does. A test posts a form, lets runFrames() poll the client at frame
 * rate until the request is done, and then reads status, error text and what the server received.
 * The loop also times each poll, so the tests cover both how a request ends and that waiting for
 * it does not hold up a frame.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "native/CurlWebClient.h"
#include "support/FormServer.h"
#include "support/TempDir.h"

namespace trainer {
namespace {

using Clock = std::chrono::steady_clock;
using testing::FormServer;

// A local socket that takes connections into its backlog and never answers them.
class SilentServer {
 public:
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, which lets the system choose a free one;
    // getsockname() below reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // From here the kernel completes connections by itself although nothing accepts them. A client
    // therefore connects and sends, and then waits for an answer that does not come.
    listen(fd_, 8);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~SilentServer() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    // Marks the socket as closed, so that the destructor after an explicit close() does not close
    // the same number again, which may by then belong to another file.
    fd_ = -1;
  }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct FrameRun {
  double seconds = 0;
  // The longest single poll() call, not the average: one blocking call is enough to drop a frame.
  double longestPollMs = 0;
  int frames = 0;
};

// Drives the client the way the host does: one poll per 72 Hz frame until the request is done.
FrameRun runFrames(WebClient& client, const WebRequest& request, double maxSeconds = 20) {
  // One second divided by 72, rounded to whole microseconds.
  const auto frame = std::chrono::microseconds(13'889);
  const auto start = Clock::now();
  FrameRun run;
  auto next = start;
  // The time limit keeps a stuck request from hanging the test; the caller's isDone() check then
  // reports it.
  while (!request.isDone() && Clock::now() - start < std::chrono::duration<double>(maxSeconds)) {
    const auto before = Clock::now();
    client.poll();
    run.longestPollMs =
        std::max(run.longestPollMs, std::chrono::duration<double, std::milli>(Clock::now() - before).count());
    ++run.frames;
    // Counts on from the previous deadline and not from now, so small delays do not add up. After
    // a slow poll the next sleeps return at once until the loop has caught up.
    next += frame;
    std::this_thread::sleep_until(next);
  }
  run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return run;
}

CurlWebClient::Options shortTimeouts() { return {.connectTimeoutMs = 500, .totalTimeoutMs = 1000}; }

TEST(CurlWebClientTest, FormBodyArrivesByteExact) {
  FormServer server;
  CurlWebClient client;
  // Values that break careless encoding: the separators & = + and a space in both key and value,
  // text outside ASCII, a percent sign, an empty value and one of over 4000 bytes.
  const FormFields fields = {
      {"entry.381855013", "a&b=c+d e"},
      {"entry.585001410", "Grüße ☕ 日本, 100%"},
      {"key with space&=+", "=leading"},
      {"entry.empty", ""},
      {"entry.long", std::string(4000, 'x') + "+ &"},
  };
  const std::string body = encodeForm(fields);
  auto request = client.postForm(server.url(), body);
  // Posting only starts the request; it takes polls to finish it.
  EXPECT_FALSE(request->isDone());
  const FrameRun run = runFrames(client, *request);

  ASSERT_TRUE(request->isDone());
  EXPECT_TRUE(request->succeeded()) << request->error();
  EXPECT_EQ(request->status(), 200);
  EXPECT_EQ(client.activeCount(), 0u);
  EXPECT_LT(run.longestPollMs, 50);
  const FormServer::Received got = server.received();
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.body, body);
  EXPECT_EQ(got.contentType, "application/x-www-form-urlencoded");
  // For large bodies libcurl can send an Expect header and wait for the server's go-ahead before
  // the body, which must not happen here.
  EXPECT_FALSE(got.hadExpect);
  // The server's own form decoding gives back every value as it was.
  std::vector<std::pair<std::string, std::string>> sorted = fields;
  // Both lists are sorted, so the order in which the server hands back its parameters does not
  // matter.
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<std::string, std::string>> params = got.params;
  std::sort(params.begin(), params.end());
  EXPECT_EQ(params, sorted);
}

TEST(CurlWebClientTest, ErrorStatusIsReportedAsDoneWithoutTransportError) {
  FormServer server({.status = 500});
  CurlWebClient client;
  auto request = client.postForm(server.url(), "a=1");
  runFrames(client, *request);
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->status(), 500);
  // A 500 is a complete answer, so there is no transport error; the failure shows in the status
  // and in succeeded().
  EXPECT_EQ(request->error(), "");
  EXPECT_FALSE(request->succeeded());
}

// A browser follows 301, 302 and 303 with a GET of the new address; the last answer decides.
TEST(CurlWebClientTest, RedirectsAreFollowedWithAGetAndTheLastStatusDecides) {
  struct Case {
    int status;
    const char* location;
    long finalStatus;
  };
  const Case cases[] = {
      {303, FormServer::kThanksPath, 200},
      {302, FormServer::kThanksPath, 200},
      {301, FormServer::kThanksPath, 200},
      {303, "/nowhere", 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FormServer server({.answer = [&](const FormServer::Received&) {
      return FormServer::Answer{c.status, 0, c.location};
    }});
    CurlWebClient client;
    auto request = client.postForm(server.url(), "a=1");
    runFrames(client, *request);
    ASSERT_TRUE(request->isDone());
    EXPECT_EQ(request->error(), "");
    EXPECT_EQ(request->status(), c.finalStatus);
    EXPECT_EQ(server.posts(), 1);  // the form is posted once, never again at the new address
    // The confirmation page counts its visits: one when the redirect led there, none when it led
    // to the missing page.
    EXPECT_EQ(server.confirmations(), c.finalStatus == 200 ? 1 : 0);
  }
}

TEST(CurlWebClientTest, UntrustedCertificateIsRefused) {
  testing::TempDir dir;
  const std::string cert = dir.path() + "cert.pem";
  const std::string key = dir.path() + "key.pem";
  const std::string make =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
      "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
      key + " -out " + cert + " >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "the openssl tool is needed to make a certificate";
  auto tls = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  ASSERT_TRUE(tls->is_valid());
  FormServer server({.server = std::move(tls), .scheme = "https"});
  // The handshake must get as far as the certificate, so a loaded machine is given time for it.
  CurlWebClient client;
  auto request = client.postForm(server.url(), "a=1");
  runFrames(client, *request);
  ASSERT_TRUE(request->isDone());
  EXPECT_FALSE(request->succeeded());
  EXPECT_EQ(request->status(), 0);
  // Looks for the reason too, as a timeout or a refused connection would also give status 0.
  EXPECT_NE(request->error().find("certificate"), std::string::npos) << request->error();
  EXPECT_EQ(server.posts(), 0);
}

TEST(CurlWebClientTest, RefusedConnectionEndsAsFailureWhileFramesRun) {
  // Used just to get a port number that was free a moment ago; port() still returns it after the
  // socket is closed.
  SilentServer closed;
  const int port = closed.port();
  closed.close();  // nothing listens there any more
  CurlWebClient client(shortTimeouts());
  auto request = client.postForm("http://127.0.0.1:" + std::to_string(port) + "/form", "a=1");
  const FrameRun run = runFrames(client, *request);
  ASSERT_TRUE(request->isDone());
  EXPECT_FALSE(request->succeeded());
  EXPECT_EQ(request->status(), 0);
  EXPECT_FALSE(request->error().empty());
  // Below the total timeout of one second, so the refusal itself must have ended the request.
  EXPECT_LT(run.seconds, 1.0);
  EXPECT_LT(run.longestPollMs, 50);
}

TEST(CurlWebClientTest, SilentServerEndsAsFailureAtTheTimeoutWhileFramesRun) {
  SilentServer silent;
  CurlWebClient client(shortTimeouts());
  auto request = client.postForm("http://127.0.0.1:" + std::to_string(silent.port()) + "/form", "a=1");
  const FrameRun run = runFrames(client, *request);
  ASSERT_TRUE(request->isDone());
  EXPECT_FALSE(request->succeeded());
  EXPECT_EQ(request->status(), 0);
  EXPECT_FALSE(request->error().empty());
  // The connection succeeds, so the 500 ms connect limit does not apply and the total of 1000 ms
  // ends the request. The bound lies a little lower to allow for timer differences.
  EXPECT_GE(run.seconds, 0.9);
  EXPECT_LT(run.seconds, 3.0);
  EXPECT_LT(run.longestPollMs, 50);
  // Frames went on at their rate the whole time.
  EXPECT_GE(run.frames, static_cast<int>(run.seconds * 72 * 0.8));
}

TEST(CurlWebClientTest, ClosingTheClientEndsRunningRequestsAsFailed) {
  SilentServer silent;
  // Held by pointer so that the client can be destroyed while the test keeps the request.
  auto client = std::make_unique<CurlWebClient>();
  auto request = client->postForm("http://127.0.0.1:" + std::to_string(silent.port()) + "/form", "a=1");
  // A few polls get the request under way, so that it is closed while running and not before it
  // began.
  for (int i = 0; i < 5; ++i) client->poll();
  EXPECT_FALSE(request->isDone());
  client.reset();
  EXPECT_TRUE(request->isDone());
  EXPECT_FALSE(request->succeeded());
}

TEST(CurlWebClientTest, NoEndpointFailsAtOnceAndSaysSo) {
  std::vector<std::string> log;
  CurlWebClient client({}, [&](std::string_view line) { log.emplace_back(line); });
  auto request = client.postForm("", "a=1");
  // Done without a single poll, so a caller learns of the missing address straight away. The same
  // text goes to the log, once.
  EXPECT_TRUE(request->isDone());
  EXPECT_FALSE(request->succeeded());
  EXPECT_EQ(request->error(), "no upload endpoint set");
  EXPECT_EQ(log, std::vector<std::string>{"no upload endpoint set"});
}

}  // namespace
}  // namespace trainer
