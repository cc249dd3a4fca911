#pragma once
// The HTTP server behind `trainer serve`: an event loop that holds many more connections than it
// has worker threads, so slow or idle clients cost a socket each and never a worker. Handlers see
// whole requests (headers and a bounded body) and return whole answers, a stream of chunks, or a
// file that the server sends from disk. Handlers run on a pool of their own, so one that waits
// (on a database, say) holds up neither the event loop nor the other connections.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trainer::native {

struct HttpHeader {
  std::string name;  // as the handler wrote it; request header names arrive lower-case
  std::string value;
};

struct HttpRequest {
  std::string method;  // "GET", "HEAD", "POST", ...
  std::string path;    // percent-decoded path, without the query ("/api/runs")
  std::string query;   // the raw query string after '?', not decoded ("module=tamwick&page=2")
  std::vector<HttpHeader> headers;
  std::string body;     // the whole body; never larger than the server's body bound
  std::string peer;     // the client's address ("192.168.1.20", "::1")
  bool secure = false;  // arrived over TLS

  // The first header of that name (compared without case), or empty.
  std::string_view header(std::string_view name) const;
};

struct HttpResponse {
  int status = 200;
  std::vector<HttpHeader> headers;  // Content-Type among them; Content-Length is the server's
  std::string body;

  // Instead of `body`: the next chunk of a streamed answer, or nullopt at its end. Called on a
  // server thread until it ends or the client goes; it must not block for long.
  std::function<std::optional<std::string>()> stream;

  // Instead of `body`: `length` bytes of a file from `offset`, sent from disk.
  struct File {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  std::optional<File> file;

  static HttpResponse text(int status, std::string body);  // text/plain; charset=utf-8
  static HttpResponse json(int status, std::string body);  // application/json
};

using HttpHandler = std::function<HttpResponse(const HttpRequest&)>;

struct HttpServerOptions {
  std::string host = "127.0.0.1";
  int port = 8080;  // 0: any free one
  int backlog = 1024;
  int threads = 0;                  // event-loop threads; 0: one per core, at least 2
  int handlerThreads = 0;           // threads that run the handler; 0: two per core, at least 4
  unsigned maxConnections = 10000;  // lowered to what the process's file limit allows
  // A connection that sends or takes nothing for this long is closed. A request whose headers
  // have not all arrived by `headerDeadline` after its request line (or after the connection
  // opened) is answered 408 and closed; a kept-alive connection has `idleTimeout` to begin its
  // next request. A body must arrive within `bodyDeadline` of its headers.
  std::chrono::seconds idleTimeout{30};
  std::chrono::seconds headerDeadline{10};
  std::chrono::seconds bodyDeadline{30};
  // A body declared larger than this is answered 413 without being read; a chunked body that
  // grows past it closes the connection.
  std::size_t maxBodyBytes = 1 << 20;
  // TLS: both PEM texts, or neither for plain HTTP.
  std::string tlsCertificatePem;
  std::string tlsKeyPem;
};

class HttpServer {
 public:
  HttpServer(HttpServerOptions options, HttpHandler handler);
  ~HttpServer();  // stops
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Binds and starts serving on the server's own threads. Returns the bound port, or 0 with
  // `error()` saying why (the address is in use, a bad TLS key, ...).
  int start();
  void stop();
  const std::string& error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trainer::native
