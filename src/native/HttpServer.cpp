/*
 * Runs an HTTP server on libmicrohttpd: event loops collect requests, a pool of handler threads
 * answers them, and a watcher thread shuts connections that miss a deadline. The library's
 * callbacks follow a request through its line, headers and body, then suspend its connection and
 * queue it. A worker stores the answer and resumes the connection, and the next `access` call
 * sends it. A request's state lives inside its connection. Phases and deadlines share one mutex,
 * the job queue and the count of handed requests another. Stopping ends the workers, then the
 * watcher, then the library.
 */
#include "native/HttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <utility>

#include "native/HttpTarget.h"

namespace trainer::native {

namespace {

using Clock = std::chrono::steady_clock;
// Later than any clock reading, so the watcher passes over a connection that has it.
constexpr Clock::time_point kNever = Clock::time_point::max();

// ASCII letters only, so the process's locale has no say in how header names compare.
char lowerChar(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerChar(a[i]) != lowerChar(b[i])) return false;
  return true;
}

// The address without its port. `text` starts zeroed, so an address of another family gives an
// empty string, as a null one does.
std::string peerText(const sockaddr* addr) {
  if (!addr) return {};
  char text[INET6_ADDRSTRLEN] = {};
  if (addr->sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(addr)->sin_addr, text, sizeof text);
  } else if (addr->sa_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(addr);
    if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
      // A dual-stack socket shows IPv4 clients as ::ffff:a.b.c.d; they are named as IPv4 peers.
      inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
    } else {
      inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    }
  }
  return text;
}

// Where a connection stands, for the deadline watcher.
enum class Phase {
  Opened,    // connected (or kept alive after an answer), no request line yet
  Headers,   // request line seen, headers still arriving
  Body,      // headers complete, body arriving
  Handling,  // the whole request is in; a handler or the answer has it
  Closing,   // the watcher has closed it
};

struct Connection;

// One request: filled as it arrives, handed to a handler thread whole.
struct Request {
  Connection* connection = nullptr;
  MHD_Connection* mhd = nullptr;
  std::string target;
  HttpRequest request;
  bool started = false;
  std::optional<HttpResponse> answer;  // set by the handler thread before it resumes
  bool handed = false;                 // to a handler thread, and not yet sent; guarded by the jobs mutex

  // The requests of a kept-alive connection use this object one after another, so what the last
  // one left is cleared here. `handed` is not: `completed` clears it under the jobs mutex.
  void reset(Connection* owner, MHD_Connection* c, std::string uri) {
    connection = owner;
    mhd = c;
    target = std::move(uri);
    request = HttpRequest{};
    started = false;
    answer.reset();
  }
};

// Made when the library reports the connection started and deleted when it reports it closed. The
// job queue holds plain pointers to the `request` inside.
struct Connection {
  MHD_socket fd = MHD_INVALID_SOCKET;
  // Guarded by the server's connection mutex.
  Phase phase = Phase::Opened;
  Clock::time_point deadline = kNever;
  Request request;
};

// The bytes of a streamed answer that the network has not taken yet.
struct Stream {
  std::function<std::optional<std::string>()> next;
  std::string pending;
  // The bytes of `pending` from here on are unsent; equal to its size, the next chunk is due.
  std::size_t offset = 0;
  bool ended = false;
};

// Hands out at most `max` bytes of the current chunk and fetches another once it is used up: a
// chunk of 100 bytes read with a `max` of 64 goes out as 64, then 36. The loop passes over empty
// chunks, since a return of 0 would tell the library that no data is ready yet.
ssize_t readStream(void* cls, std::uint64_t, char* buf, std::size_t max) {
  auto* s = static_cast<Stream*>(cls);
  while (s->offset == s->pending.size()) {
    if (s->ended) return MHD_CONTENT_READER_END_OF_STREAM;
    try {
      std::optional<std::string> chunk = s->next();
      if (!chunk) {
        // `offset` still equals the size, so the loop comes round to the test above and ends the
        // stream. `next` is not called again after its nullopt.
        s->ended = true;
        continue;
      }
      s->pending = std::move(*chunk);
      s->offset = 0;
    } catch (...) {
      // An exception must not pass through the C library's frames. The error code breaks the
      // connection off, so the client does not take the cut answer for a whole one.
      return MHD_CONTENT_READER_END_WITH_ERROR;
    }
  }
  const std::size_t n = std::min(max, s->pending.size() - s->offset);
  std::memcpy(buf, s->pending.data() + s->offset, n);
  s->offset += n;
  return static_cast<ssize_t>(n);
}

void freeStream(void* cls) { delete static_cast<Stream*>(cls); }

void freeBody(void* cls) { delete static_cast<std::string*>(cls); }

// The library frames the body itself; a handler's own value could contradict the bytes really
// sent.
bool isFramingHeader(std::string_view name) {
  return sameName(name, "Content-Length") || sameName(name, "Transfer-Encoding");
}

// A handler's answer as the library's response; null when it cannot be made (a file that went).
MHD_Response* makeResponse(HttpResponse& answer, int& status) {
  MHD_Response* response = nullptr;
  if (answer.file) {
    const int fd = ::open(answer.file->path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      // On success the response owns `fd` and closes it when it is destroyed; only a failed call
      // leaves it to be closed here.
      response = MHD_create_response_from_fd_at_offset64(answer.file->length, fd,
                                                         static_cast<std::int64_t>(answer.file->offset));
      if (!response) ::close(fd);
    }
    if (!response) {
      // The new answer has no `file`, so the buffer branch below builds the 500 from its body.
      answer = HttpResponse::text(500, "The file could not be read\n");
    }
  } else if (answer.stream) {
    auto* stream = new Stream{std::move(answer.stream), {}, 0, false};
    // The length is not known ahead, hence the unknown size. The response now owns `stream` and
    // deletes it through `freeStream`, also when the client goes before the end.
    response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 64 * 1024, readStream, stream, freeStream);
    if (!response) delete stream;
  }
  if (!response && !answer.file && !answer.stream) {
    // Moved to the heap because the library reads the bytes after `answer` is gone; `freeBody`
    // deletes them with the response.
    auto* body = new std::string(std::move(answer.body));
    response =
        MHD_create_response_from_buffer_with_free_callback_cls(body->size(), body->data(), freeBody, body);
    if (!response) delete body;
  }
  if (!response) return nullptr;
  for (const HttpHeader& h : answer.headers) {
    if (isFramingHeader(h.name)) continue;
    MHD_add_response_header(response, h.name.c_str(), h.value.c_str());
  }
  status = answer.status;
  return response;
}

// MHD_NO, when there is no response to send, makes the library close the connection.
MHD_Result queue(MHD_Connection* connection, HttpResponse answer) {
  int status = 500;
  MHD_Response* response = makeResponse(answer, status);
  if (!response) return MHD_NO;
  const MHD_Result queued = MHD_queue_response(connection, static_cast<unsigned>(status), response);
  // Drops only this function's reference: a queued response keeps one of its own until it has been
  // sent.
  MHD_destroy_response(response);
  return queued;
}

// Raises the soft limit on open files to the hard one, and says how many there may be.
rlim_t raiseFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    // Taken over only if the system agreed, so the number returned is the limit in force.
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

// The cores this process may run on (a container or `taskset` may allow fewer than the machine has).
unsigned usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  // hardware_concurrency may return 0 when it cannot tell, so at least 1 is given.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

// The view points into this request's headers and lasts only as long as they do. A missing header
// and one with an empty value look the same.
std::string_view HttpRequest::header(std::string_view name) const {
  for (const HttpHeader& h : headers)
    if (sameName(h.name, name)) return h.value;
  return {};
}

HttpResponse HttpResponse::text(int status, std::string body) {
  // The two empty members at the end leave `stream` and `file` unset, so `makeResponse` sends the
  // body.
  return {status, {{"Content-Type", "text/plain; charset=utf-8"}}, std::move(body), {}, {}};
}

HttpResponse HttpResponse::json(int status, std::string body) {
  return {status, {{"Content-Type", "application/json"}}, std::move(body), {}, {}};
}

// What the library's loops, the handler threads and the watcher share. The callbacks get its
// address, so it must neither move nor go while the daemon runs.
struct HttpServer::Impl {
  HttpServerOptions options;
  HttpHandler handler;
  MHD_Daemon* daemon = nullptr;
  std::string error;

  std::mutex logMutex;
  // The library's latest message, which `start` gives as the error when the daemon does not come
  // up.
  std::string lastLog;

  // Every open connection, for the deadline watcher.
  std::mutex connectionsMutex;
  std::unordered_set<Connection*> connections;
  std::thread watcher;
  std::condition_variable watcherWake;
  bool watcherStop = false;

  // Requests waiting for a handler thread.
  std::mutex jobsMutex;
  std::condition_variable jobsReady;
  std::deque<Request*> jobs;
  // Requests handed to the workers whose end the library has not yet reported; `stopThreads` waits
  // for 0.
  int handedRequests = 0;
  std::condition_variable allAnswered;
  bool stopping = false;
  std::vector<std::thread> workers;

  // Closing is final: once the watcher has shut the socket, a late callback must not give the
  // connection a new phase, or it would be shut again at the next deadline.
  void setPhase(Connection* c, Phase phase, Clock::time_point deadline) {
    std::lock_guard lock(connectionsMutex);
    if (c->phase == Phase::Closing) return;
    c->phase = phase;
    c->deadline = deadline;
  }

  Clock::time_point after(std::chrono::seconds s) const { return Clock::now() + s; }

  static void log(void* cls, const char* format, va_list args) {
    auto* self = static_cast<Impl*>(cls);
    char text[512];
    // A message longer than 511 characters is cut to fit.
    std::vsnprintf(text, sizeof text, format, args);
    std::string line = text;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::lock_guard lock(self->logMutex);
    self->lastLog = std::move(line);
  }

  static void notifyConnection(void* cls, MHD_Connection* mhd, void** socketContext,
                               MHD_ConnectionNotificationCode code) {
    auto* self = static_cast<Impl*>(cls);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
      auto* c = new Connection;
      const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CONNECTION_FD);
      c->fd = info ? info->connect_fd : MHD_INVALID_SOCKET;
      // Set before the connection joins the set, so the watcher never sees it without a deadline.
      // A client that connects and sends nothing is closed when this one passes.
      c->deadline = self->after(self->options.headerDeadline);
      *socketContext = c;
      std::lock_guard lock(self->connectionsMutex);
      self->connections.insert(c);
    } else if (code == MHD_CONNECTION_NOTIFY_CLOSED) {
      auto* c = static_cast<Connection*>(*socketContext);
      if (!c) return;
      {
        // The library closes the socket after this call, so the watcher never acts on a reused one.
        std::lock_guard lock(self->connectionsMutex);
        self->connections.erase(c);
      }
      // Only after the erase, when the watcher can no longer reach it through the set.
      delete c;
      *socketContext = nullptr;
    }
  }

  static Connection* connectionOf(MHD_Connection* mhd) {
    const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<Connection*>(info->socket_context) : nullptr;
  }

  // Called once the request line is in: the request's own state lives in its connection.
  static void* requestLine(void* cls, const char* uri, MHD_Connection* mhd) {
    auto* self = static_cast<Impl*>(cls);
    Connection* c = connectionOf(mhd);
    if (!c) return nullptr;
    c->request.reset(c, mhd, uri ? uri : "");
    {
      std::lock_guard lock(self->connectionsMutex);
      if (c->phase != Phase::Closing) {
        c->phase = Phase::Headers;
        // The earlier deadline wins, so a late request line buys no time. With 10 seconds for
        // headers, a new connection whose line comes at second 8 is still due at 10, not 18. On a
        // kept-alive one with 30 idle seconds, a line at second 5 moves the deadline from 30 to
        // 15.
        c->deadline = std::min(c->deadline, self->after(self->options.headerDeadline));
      }
    }
    return &c->request;
  }

  // Runs when a request is over, whether its answer went out or the connection broke. The
  // connection then has `idleTimeout` to begin another.
  static void completed(void* cls, MHD_Connection* mhd, void** context, MHD_RequestTerminationCode) {
    auto* self = static_cast<Impl*>(cls);
    if (Connection* c = connectionOf(mhd))
      self->setPhase(c, Phase::Opened, self->after(self->options.idleTimeout));
    if (auto* r = static_cast<Request*>(*context); r && r->handed) {
      std::lock_guard lock(self->jobsMutex);
      r->handed = false;
      // Counted down here and not in the worker, because a stop has to wait until answers are
      // sent, not just made.
      --self->handedRequests;
      self->allAnswered.notify_all();
    }
  }

  // The library calls this several times for one request: with the headers, with each piece of the
  // body, with no data once the body is complete, and again after a worker has resumed the
  // connection. `started`, the upload size and `answer`, tested in that order, tell these calls
  // apart.
  static MHD_Result access(void* cls, MHD_Connection* mhd, const char*, const char* method, const char*,
                           const char* uploadData, std::size_t* uploadSize, void** context) {
    auto* self = static_cast<Impl*>(cls);
    auto* r = static_cast<Request*>(*context);
    if (!r) return MHD_NO;  // no request line callback: nothing to keep the request in
    if (!r->started) return self->begin(*r, mhd, method);
    if (uploadData && *uploadSize) {
      // Tested before the append, so `body` never passes the bound, even for a chunked body that
      // declared no length.
      if (r->request.body.size() + *uploadSize > self->options.maxBodyBytes) return MHD_NO;
      r->request.body.append(uploadData, *uploadSize);
      *uploadSize = 0;
      return MHD_YES;
    }
    if (r->answer) {
      HttpResponse answer = std::move(*r->answer);
      r->answer.reset();
      return queue(mhd, std::move(answer));
    }
    // No deadline while a handler has the request: it may take as long as it needs.
    self->setPhase(r->connection, Phase::Handling, kNever);
    std::unique_lock lock(self->jobsMutex);
    // Tested under the mutex that guards the queue. A request is either queued before `stopping`
    // is set, and a worker still answers it, or it gets the 503 here; none stays suspended without
    // a worker to resume it.
    if (self->stopping) {
      lock.unlock();
      return queue(mhd, HttpResponse::text(503, "The server is stopping\n"));
    }
    // Suspended before it is queued: a worker can take the request as soon as the lock is
    // released, and its resume must find the connection suspended.
    MHD_suspend_connection(mhd);
    r->handed = true;
    ++self->handedRequests;
    self->jobs.push_back(r);
    lock.unlock();
    self->jobsReady.notify_one();
    return MHD_YES;
  }

  // The headers are in: fill the request, and refuse at once what cannot be taken.
  MHD_Result begin(Request& r, MHD_Connection* mhd, const char* method) {
    // Set at once, so that the next call goes on to the body. MHD_YES without a queued response
    // tells the library to continue.
    r.started = true;
    HttpRequest& q = r.request;
    q.method = method ? method : "";
    MHD_get_connection_values(
        mhd, MHD_HEADER_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) {
          std::string name = key ? key : "";
          for (char& ch : name) ch = lowerChar(ch);
          static_cast<std::vector<HttpHeader>*>(cls)->push_back({std::move(name), value ? value : ""});
          return MHD_YES;
        },
        &q.headers);
    if (const MHD_ConnectionInfo* info = MHD_get_connection_info(mhd, MHD_CONNECTION_INFO_CLIENT_ADDRESS))
      q.peer = peerText(info->client_addr);
    q.secure = !options.tlsCertificatePem.empty();
    std::optional<HttpTarget> target = parseTarget(r.target);
    if (!target) {
      // Takes the header deadline away, so the watcher does not cut off the refusal while it is
      // being sent. The library's own connection timeout still holds.
      setPhase(r.connection, Phase::Handling, kNever);
      return queue(mhd, HttpResponse::text(400, "The request path has a bad percent escape\n"));
    }
    q.path = std::move(target->path);
    q.query = std::move(target->query);
    const std::string_view length = q.header("content-length");
    // Reads the leading digits, so "120" goes 1, 12, 120 and a missing header gives 0. Past
    // 1844674407370955160 another digit might overflow, so the value sticks at the maximum instead
    // of wrapping to a small number that would pass the test below.
    std::uint64_t declared = 0;
    for (char ch : length) {
      if (ch < '0' || ch > '9') break;
      declared = declared > (std::numeric_limits<std::uint64_t>::max() - 9) / 10
                     ? std::numeric_limits<std::uint64_t>::max()
                     : declared * 10 + static_cast<unsigned>(ch - '0');
    }
    // With the default bound of 1048576, that many bytes pass and 1048577 are refused.
    if (declared > options.maxBodyBytes) {
      setPhase(r.connection, Phase::Handling, kNever);
      return queue(mhd, HttpResponse::text(413, "The request body is too large\n"));
    }
    // A chunked body declares no length, so a Transfer-Encoding header alone also counts as a body
    // to wait for.
    const bool hasBody = declared > 0 || !q.header("transfer-encoding").empty();
    setPhase(r.connection, hasBody ? Phase::Body : Phase::Handling,
             hasBody ? after(options.bodyDeadline) : kNever);
    return MHD_YES;
  }

  void work() {
    for (;;) {
      std::unique_lock lock(jobsMutex);
      jobsReady.wait(lock, [&] { return stopping || !jobs.empty(); });
      // Woken with an empty queue means stopping. While jobs remain they are still taken, so every
      // queued request is answered before the workers leave.
      if (jobs.empty()) return;
      Request* r = jobs.front();
      jobs.pop_front();
      // Released before the handler runs, so the other workers can take jobs meanwhile.
      lock.unlock();
      try {
        r->answer = handler(r->request);
      } catch (...) {
        // An exception that left the thread would end the process, and the connection has to be
        // resumed with some answer.
        r->answer = HttpResponse::text(500, "The server failed to answer\n");
      }
      // Must come last. An event loop may call `access` at once, which needs `answer` in place,
      // and may then finish the request, so `r` is not to be touched after this.
      MHD_resume_connection(r->mhd);
    }
  }

  void watch() {
    // Held through each scan, so `notifyConnection` cannot delete a connection under the loop; the
    // wait releases it. A deadline is noticed about 200 ms late at most.
    std::unique_lock lock(connectionsMutex);
    while (!watcherStop) {
      watcherWake.wait_for(lock, std::chrono::milliseconds(200));
      const Clock::time_point now = Clock::now();
      for (Connection* c : connections) {
        if (c->phase == Phase::Closing || c->deadline > now) continue;
        // A request that began is told why; a connection that never began one is only closed.
        if (c->phase == Phase::Headers && options.tlsCertificatePem.empty()) {
          // Written straight to the socket, past the library. That works for plain HTTP only:
          // inside a TLS session these bytes would be garbage, hence the certificate test above.
          static constexpr char k408[] =
              "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
          // Must not block, as the connection mutex is held: a full socket buffer just loses the
          // message. MSG_NOSIGNAL keeps a client that has gone from raising SIGPIPE, and the -1
          // leaves out the string's closing zero.
          [[maybe_unused]] const ssize_t sent =
              ::send(c->fd, k408, sizeof k408 - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
        }
        // Shut down but not closed: the library owns the descriptor, sees the connection end and
        // closes it itself.
        c->phase = Phase::Closing;
        ::shutdown(c->fd, SHUT_RDWR);
      }
    }
  }

  // The listening socket, bound and listening; -1 with `error` set.
  int listenSocket() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(options.port);
    if (const int rc = getaddrinfo(options.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
      error = "cannot resolve " + options.host + ": " + gai_strerror(rc);
      return -1;
    }
    int fd = -1;
    // Addresses are tried in the resolver's order, and the first that both binds and listens is
    // kept.
    for (addrinfo* a = found; a; a = a->ai_next) {
      fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
      if (fd < 0) continue;
      const int on = 1;
      // Lets a restarted server bind while connections of the last run are still in TIME_WAIT.
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
      if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, options.backlog) == 0) break;
      // Read before the close, which may change errno.
      error = std::strerror(errno);
      ::close(fd);
      fd = -1;
    }
    freeaddrinfo(found);
    if (fd < 0 && error.empty()) error = "no address to listen on";
    return fd;
  }

  // Asks the socket itself, because with port 0 the system picks the number.
  int boundPort(int fd) const {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_port);
    return 0;
  }

  void stopThreads() {
    {
      std::lock_guard lock(jobsMutex);
      // Set under the mutex, so a worker cannot miss it between testing the condition and going to
      // sleep.
      stopping = true;
    }
    jobsReady.notify_all();
    for (std::thread& t : workers) t.join();
    workers.clear();
    {
      // The answers the handlers gave go out before the loops stop; a client that takes too long
      // to read its answer is not waited for.
      std::unique_lock lock(jobsMutex);
      allAnswered.wait_for(lock, std::chrono::seconds(5), [&] { return handedRequests == 0; });
    }
    {
      std::lock_guard lock(connectionsMutex);
      // The watcher stops last, so deadlines still hold while the workers finish and answers go
      // out.
      watcherStop = true;
    }
    watcherWake.notify_all();
    if (watcher.joinable()) watcher.join();
  }
};

HttpServer::HttpServer(HttpServerOptions options, HttpHandler handler) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  impl_->handler = std::move(handler);
}

HttpServer::~HttpServer() { stop(); }

const std::string& HttpServer::error() const { return impl_->error; }

int HttpServer::start() {
  Impl& s = *impl_;
  if (s.daemon) return 0;
  s.error.clear();
  // Either text alone counts as a wish for TLS, so half a pair is an error and not a server that
  // speaks plain HTTP.
  const bool tls = !s.options.tlsCertificatePem.empty() || !s.options.tlsKeyPem.empty();
  if (tls && (s.options.tlsCertificatePem.empty() || s.options.tlsKeyPem.empty())) {
    s.error = "TLS needs both a certificate and a key";
    return 0;
  }
  if (tls && MHD_is_feature_supported(MHD_FEATURE_TLS) != MHD_YES) {
    s.error = "this build of the HTTP library has no TLS";
    return 0;
  }
  const rlim_t files = raiseFileLimit();
  // Room for the listening socket, the event loops, the log and the files being sent.
  const rlim_t spare = 64;
  // Two descriptors are reckoned for each connection: a limit of 1024 files gives (1024 - 64) / 2
  // = 480, and the default 10000 connections need a limit of 20064.
  const unsigned connections = static_cast<unsigned>(
      std::min<rlim_t>(s.options.maxConnections, files > 2 * spare ? (files - spare) / 2 : spare));

  const int fd = s.listenSocket();
  if (fd < 0) return 0;
  const int port = s.boundPort(fd);

  const unsigned cores = usableCores();
  const unsigned loops =
      s.options.threads > 0 ? static_cast<unsigned>(s.options.threads) : std::max(2u, cores);
  const unsigned workers = s.options.handlerThreads > 0 ? static_cast<unsigned>(s.options.handlerThreads)
                                                        : std::max(4u, 2 * cores);

  // Cleared so that a stopped server can be started again.
  s.stopping = false;
  s.watcherStop = false;
  const unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG |
                         (tls ? static_cast<unsigned>(MHD_USE_TLS) : 0u);
  std::vector<MHD_OptionItem> items = {
      {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&Impl::log), &s},
      {MHD_OPTION_LISTEN_SOCKET, fd, nullptr},
      {MHD_OPTION_THREAD_POOL_SIZE, static_cast<intptr_t>(loops), nullptr},
      {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(connections), nullptr},
      {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(s.options.idleTimeout.count()), nullptr},
      {MHD_OPTION_NOTIFY_CONNECTION, reinterpret_cast<intptr_t>(&Impl::notifyConnection), &s},
      {MHD_OPTION_URI_LOG_CALLBACK, reinterpret_cast<intptr_t>(&Impl::requestLine), &s},
      {MHD_OPTION_NOTIFY_COMPLETED, reinterpret_cast<intptr_t>(&Impl::completed), &s},
  };
  if (tls) {
    // These point into `s.options`, which stays unchanged while the daemon runs.
    items.push_back({MHD_OPTION_HTTPS_MEM_CERT, 0, const_cast<char*>(s.options.tlsCertificatePem.c_str())});
    items.push_back({MHD_OPTION_HTTPS_MEM_KEY, 0, const_cast<char*>(s.options.tlsKeyPem.c_str())});
  }
  items.push_back({MHD_OPTION_END, 0, nullptr});
  s.daemon = MHD_start_daemon(flags, 0, nullptr, nullptr, &Impl::access, &s, MHD_OPTION_ARRAY, items.data(),
                              MHD_OPTION_END);
  if (!s.daemon) {
    ::close(fd);
    std::lock_guard lock(s.logMutex);
    s.error = s.lastLog.empty() ? std::string("the HTTP server did not start") : s.lastLog;
    return 0;
  }
  // Started only once the daemon is up, so a failed start leaves no threads to join. Requests that
  // arrive before the workers wait in the queue.
  for (unsigned i = 0; i < workers; ++i) s.workers.emplace_back([&s] { s.work(); });
  s.watcher = std::thread([&s] { s.watch(); });
  return port;
}

void HttpServer::stop() {
  Impl& s = *impl_;
  // Makes a second call do nothing, such as the destructor's after an explicit stop.
  if (!s.daemon) return;
  // Every suspended request is answered before the loops stop: the library cannot stop with one.
  s.stopThreads();
  MHD_stop_daemon(s.daemon);
  s.daemon = nullptr;
}

}  // namespace trainer::native
