// The HTTP server of `trainer serve`: what handlers see and answer, the bounds it keeps against
// slow and oversized clients, TLS, and the router the parts of the service add their routes to.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "native/HttpRouter.h"
#include "native/HttpServer.h"
#include "support/TempDir.h"

namespace trainer::native {
namespace {

using namespace std::chrono_literals;

// A raw client socket, for clients that misbehave in ways no HTTP library will.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  bool send(std::string_view bytes) {
    return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
  }
  // Everything the server sends until it closes the connection; nullopt if it is still open
  // after `limit`.
  std::optional<std::string> readUntilClosed(std::chrono::milliseconds limit) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left <= 0ms) return std::nullopt;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return got;
      got.append(buf, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

HttpServerOptions loopback() {
  HttpServerOptions o;
  o.port = 0;
  o.threads = 2;
  o.handlerThreads = 2;
  return o;
}

TEST(HttpServer, HandlersSeeTheWholeRequest) {
  HttpRequest seen;
  HttpServer server(loopback(), [&](const HttpRequest& r) {
    seen = r;
    return HttpResponse::text(201, "stored");
  });
  const int port = server.start();
  ASSERT_GT(port, 0) << server.error();
  httplib::Client client("127.0.0.1", port);
  auto res = client.Post("/api/r%C3%A9sum%C3%A9s/a%20b?run=4ec5%2F6&page=2", {{"X-Trace", "abc"}},
                         "initials=ABC", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, "stored");
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(seen.method, "POST");
  EXPECT_EQ(seen.path, "/api/r\xC3\xA9sum\xC3\xA9s/a b");
  EXPECT_EQ(seen.query, "run=4ec5%2F6&page=2");  // left for the handler to decode
  EXPECT_EQ(seen.body, "initials=ABC");
  EXPECT_EQ(seen.header("x-trace"), "abc");
  EXPECT_EQ(seen.header("X-TRACE"), "abc");
  EXPECT_EQ(seen.peer, "127.0.0.1");
  EXPECT_FALSE(seen.secure);
  for (const HttpHeader& h : seen.headers)
    EXPECT_EQ(h.name.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ"), std::string::npos) << h.name;

  RawClient raw(port);
  ASSERT_TRUE(raw.send("GET /a%zz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const auto refused = raw.readUntilClosed(5s);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->starts_with("HTTP/1.1 400")) << *refused;
}

TEST(HttpServer, AnswersWithBodiesStreamsFilesAndHead) {
  testing::TempDir dir;
  const std::string file = dir.path() + "clip.webm";
  testing::writeFile(file, "0123456789");
  std::atomic<int> handled = 0;
  HttpServer server(loopback(), [&](const HttpRequest& r) {
    ++handled;
    HttpResponse answer;
    if (r.path == "/stream") {
      auto left = std::make_shared<int>(3);
      answer.stream = [left]() -> std::optional<std::string> {
        if (*left == 0) return std::nullopt;
        return std::string(static_cast<std::size_t>((*left)--), 'x') + "\n";
      };
    } else if (r.path == "/file") {
      answer.file = HttpResponse::File{file, 2, 5};
    } else if (r.path == "/gone") {
      answer.file = HttpResponse::File{dir.path() + "missing", 0, 1};
    } else if (r.path == "/throws") {
      throw std::runtime_error("handler failed");
    } else {
      answer = HttpResponse::json(200, R"({"ok":true})");
      answer.headers.push_back({"Content-Length", "999"});  // the server's own, never the handler's
    }
    return answer;
  });
  const int port = server.start();
  ASSERT_GT(port, 0) << server.error();
  httplib::Client client("127.0.0.1", port);

  auto json = client.Get("/json");
  ASSERT_TRUE(json);
  EXPECT_EQ(json->body, R"({"ok":true})");
  EXPECT_EQ(json->get_header_value("Content-Length"), "11");

  auto stream = client.Get("/stream");
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->body, "xxx\nxx\nx\n");
  EXPECT_EQ(stream->get_header_value("Transfer-Encoding"), "chunked");

  auto part = client.Get("/file");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->body, "23456");

  auto gone = client.Get("/gone");
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->status, 500);
  auto failed = client.Get("/throws");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->status, 500);

  // HEAD: the length a GET would send, and no body.
  RawClient raw(port);
  ASSERT_TRUE(raw.send("HEAD /file HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
  const auto head = raw.readUntilClosed(5s);
  ASSERT_TRUE(head);
  EXPECT_NE(head->find("Content-Length: 5\r\n"), std::string::npos) << *head;
  EXPECT_TRUE(head->ends_with("\r\n\r\n")) << *head;
}

TEST(HttpServer, RefusesBodiesPastTheBoundWithoutReadingThem) {
  HttpServerOptions options = loopback();
  options.maxBodyBytes = 1000;
  std::atomic<int> handled = 0;
  HttpServer server(options, [&](const HttpRequest& r) {
    ++handled;
    return HttpResponse::text(200, std::to_string(r.body.size()));
  });
  const int port = server.start();
  ASSERT_GT(port, 0) << server.error();
  httplib::Client client("127.0.0.1", port);

  auto fits = client.Post("/", std::string(1000, 'a'), "text/plain");
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->status, 200);
  EXPECT_EQ(fits->body, "1000");

  // Declared too large: answered at once, though none of the body is ever sent.
  RawClient declared(port);
  ASSERT_TRUE(declared.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 10000000000\r\n\r\n"));
  const auto refused = declared.readUntilClosed(5s);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->starts_with("HTTP/1.1 413")) << *refused;

  // A chunked body has no declared length: it is cut off where it passes the bound.
  RawClient chunked(port);
  ASSERT_TRUE(chunked.send("POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
  const std::string chunk = "200\r\n" + std::string(0x200, 'b') + "\r\n";
  for (int i = 0; i < 4; ++i) chunked.send(chunk);
  const auto cut = chunked.readUntilClosed(5s);
  ASSERT_TRUE(cut) << "the connection stayed open";
  EXPECT_EQ(cut->find("200 OK"), std::string::npos) << *cut;
  EXPECT_EQ(handled, 1);
}

TEST(HttpServer, ClosesRequestsWhoseHeadersArriveTooSlowly) {
  HttpServerOptions options = loopback();
  options.headerDeadline = 1s;
  options.bodyDeadline = 1s;
  HttpServer server(options, [](const HttpRequest&) { return HttpResponse::text(200, "ok"); });
  const int port = server.start();
  ASSERT_GT(port, 0) << server.error();

  // A header line every 100 ms keeps the connection busy, so only a deadline ends it.
  RawClient slow(port);
  ASSERT_TRUE(slow.send("GET / HTTP/1.1\r\nHost: x\r\n"));
  std::atomic<bool> closed = false;
  std::thread dribble([&] {
    for (int i = 0; i < 100 && !closed; ++i) {
      if (!slow.send("X-Slow: " + std::to_string(i) + "\r\n")) return;
      std::this_thread::sleep_for(100ms);
    }
  });
  const auto got = slow.readUntilClosed(8s);
  closed = true;
  dribble.join();
  ASSERT_TRUE(got) << "still open after 8 s with a 1 s header deadline";
  EXPECT_TRUE(got->starts_with("HTTP/1.1 408")) << *got;

  // A connection that never sends a request is closed too, and so is a body that stops coming.
  RawClient silent(port);
  RawClient stalled(port);
  ASSERT_TRUE(silent.connected());
  ASSERT_TRUE(stalled.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab"));
  const auto nothing = silent.readUntilClosed(8s);
  ASSERT_TRUE(nothing);
  EXPECT_EQ(*nothing, "");
  const auto cut = stalled.readUntilClosed(8s);
  ASSERT_TRUE(cut) << "a stalled body kept its connection";
  EXPECT_EQ(cut->find("200 OK"), std::string::npos) << *cut;
}

TEST(HttpServer, SlowClientsDoNotHoldUpOthers) {
  // Fewer loops and handler threads than slow clients: each slow client must cost a socket only.
  HttpServer server(loopback(), [](const HttpRequest&) { return HttpResponse::text(200, "ok"); });
  const int port = server.start();
  ASSERT_GT(port, 0) << server.error();
  std::vector<std::unique_ptr<RawClient>> slow;
  for (int i = 0; i < 50; ++i) {
    slow.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(slow.back()->send("GET / HTTP/1.1\r\nHost: x\r\nX-Part: "));
  }
  // A slow upload waits in the loop too, never in a handler thread.
  for (int i = 0; i < 4; ++i) {
    slow.push_back(std::make_unique<RawClient>(port));
    ASSERT_TRUE(slow.back()->send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n\r\nab"));
  }
  httplib::Client client("127.0.0.1", port);
  client.set_read_timeout(10, 0);
  for (int i = 0; i < 5; ++i) {
    auto res = client.Get("/");
    ASSERT_TRUE(res) << "request " << i << " had no answer with slow clients connected";
    EXPECT_EQ(res->body, "ok");
  }
}

TEST(HttpServer, StopsWithHandlersRunningAndRefusesATakenPort) {
  std::atomic<bool> inHandler = false;
  HttpServer server(loopback(), [&](const HttpRequest&) {
    inHandler = true;
    std::this_thread::sleep_for(300ms);
    return HttpResponse::text(200, "late");
  });
  const int port = server.start();
  ASSERT_GT(port, 0) << server.error();

  HttpServerOptions same = loopback();
  same.port = port;
  HttpServer second(same, [](const HttpRequest&) { return HttpResponse::text(200, ""); });
  EXPECT_EQ(second.start(), 0);
  EXPECT_NE(second.error(), "");

  std::thread request([&] {
    httplib::Client client("127.0.0.1", port);
    auto res = client.Get("/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "late");
  });
  for (int i = 0; i < 2000 && !inHandler; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(inHandler) << "the request never reached its handler";
  server.stop();  // waits for the handler and sends its answer
  request.join();
}

// The throwaway certificate of a TLS test, made by the openssl command.
struct TestCertificate {
  testing::TempDir dir;
  std::string certFile = dir.path() + "cert.pem";
  std::string keyFile = dir.path() + "key.pem";
  bool made = false;

  TestCertificate() {
    const std::string command =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost -addext "
        "subjectAltName=IP:127.0.0.1 -keyout " +
        keyFile + " -out " + certFile + " 2>/dev/null";
    made = std::system(command.c_str()) == 0;
  }
};

TEST(HttpServer, ServesOverTls) {
  TestCertificate cert;
  ASSERT_TRUE(cert.made) << "the openssl command could not make a certificate";
  HttpServerOptions options = loopback();
  options.tlsCertificatePem = testing::readFile(cert.certFile);
  options.tlsKeyPem = testing::readFile(cert.keyFile);
  HttpServer server(
      options, [](const HttpRequest& r) { return HttpResponse::text(200, r.secure ? "secure" : "plain"); });
  const int port = server.start();
  ASSERT_GT(port, 0) << server.error();

  httplib::SSLClient client("127.0.0.1", port);
  client.set_ca_cert_path(cert.certFile.c_str());
  client.enable_server_certificate_verification(true);
  auto res = client.Get("/");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  EXPECT_EQ(res->body, "secure");

  HttpServerOptions bad = loopback();
  bad.tlsCertificatePem = options.tlsCertificatePem;
  bad.tlsKeyPem = "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n";
  HttpServer refused(bad, [](const HttpRequest&) { return HttpResponse::text(200, ""); });
  EXPECT_EQ(refused.start(), 0);
  EXPECT_NE(refused.error(), "");
}

TEST(HttpRouter, SendsEachRequestToTheClosestRoute) {
  HttpRouter router;
  auto named = [](std::string name) {
    return [name](const HttpRequest&) { return HttpResponse::text(200, name); };
  };
  router.add("POST", "/api/runs", named("ingest"));
  router.add("GET", "/api/runs", named("list"));
  router.addPrefix("GET", "/api/runs/", named("one run"));
  router.addPrefix("", "/api/", named("api"));
  router.addPrefix("GET", "/trainer/", named("dashboard"));
  router.fallback(named("site"));

  const struct {
    const char* method;
    const char* path;
    int status;
    const char* body;  // the route's name, or the Allow header of a 405
  } cases[] = {
      {"POST", "/api/runs", 200, "ingest"},    {"GET", "/api/runs", 200, "list"},
      {"HEAD", "/api/runs", 200, "list"},      {"GET", "/api/runs/7", 200, "one run"},
      {"DELETE", "/api/runs/7", 200, "api"},  // a shorter prefix that takes the method
      {"GET", "/api/questions", 200, "api"},   {"GET", "/trainer/", 200, "dashboard"},
      {"POST", "/trainer/", 405, "GET, HEAD"}, {"GET", "/trainer", 200, "site"},
      {"GET", "/index.html", 200, "site"},
  };
  for (const auto& c : cases) {
    HttpRequest request;
    request.method = c.method;
    request.path = c.path;
    const HttpResponse answer = router(request);
    EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
    if (c.status == 405) {
      ASSERT_FALSE(answer.headers.empty());
      EXPECT_EQ(answer.headers.back().name, "Allow");
      EXPECT_EQ(answer.headers.back().value, c.body) << c.method << " " << c.path;
    } else {
      EXPECT_EQ(answer.body, c.body) << c.method << " " << c.path;
    }
  }

  HttpRouter bare;
  HttpRequest anything;
  anything.method = "GET";
  anything.path = "/x";
  EXPECT_EQ(bare(anything).status, 404);
}

}  // namespace
}  // namespace trainer::native
