/*
 * Runs an httplib server on its own thread and keeps what its handlers receive for the test to
 * read. The constructor registers the routes and binds before it starts listening. Handlers and
 * accessors share the records under one mutex, and the accessors return copies, so a caller can
 * keep a result while more posts arrive.
 */
#include "support/FormServer.h"

#include <chrono>

namespace trainer::testing {

FormServer::FormServer() : FormServer(Options{}) {}

FormServer::FormServer(Options options)
    : server_(options.server ? std::move(options.server) : std::make_unique<httplib::Server>()),
      scheme_(std::move(options.scheme)) {
  server_->Post(kPath, [this, status = options.status, answer = std::move(options.answer)](
                           const httplib::Request& req, httplib::Response& res) {
    Received got;
    got.method = req.method;
    got.body = req.body;
    got.contentType = req.get_header_value("Content-Type");
    got.hadExpect = req.has_header("Expect");
    got.params.assign(req.params.begin(), req.params.end());
    const Answer a = answer ? answer(got) : Answer{status, 0, {}};
    {
      std::unique_lock lock(mutex_);
      received_.push_back(std::move(got));
      // The post is already recorded when the delay starts, so a test can see it while its client
      // still waits. The wait releases the mutex meanwhile, and its predicate ends it at once if
      // stopped_ is already set.
      if (a.delaySeconds > 0)
        stopping_.wait_for(lock, std::chrono::duration<double>(a.delaySeconds), [this] { return stopped_; });
    }
    res.status = a.status;
    if (!a.location.empty()) res.set_header("Location", a.location);
    res.set_content("thanks", "text/plain");
  });
  server_->Get(kThanksPath, [this](const httplib::Request&, httplib::Response& res) {
    {
      std::lock_guard lock(mutex_);
      ++confirmations_;
    }
    res.set_content("thank you", "text/plain");
  });
  if (options.port)
    port_ = server_->bind_to_port("127.0.0.1", options.port) ? options.port : -1;
  else
    port_ = server_->bind_to_any_port("127.0.0.1");
  // Without a bound port no thread is started; stop() copes with that through its joinable()
  // check.
  if (port_ <= 0) return;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FormServer::stop() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex so that a handler between testing the flag and going to sleep cannot
    // miss the wake-up and sit out its whole delay, which would hold up the join.
    stopped_ = true;
  }
  stopping_.notify_all();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FormServer::url() const { return url(port_, scheme_); }

std::string FormServer::url(int port, const std::string& scheme) {
  return scheme + "://127.0.0.1:" + std::to_string(port) + kPath;
}

int FormServer::posts() {
  std::lock_guard lock(mutex_);
  return static_cast<int>(received_.size());
}

FormServer::Received FormServer::received() {
  std::lock_guard lock(mutex_);
  return received_.empty() ? Received{} : received_.back();
}

std::vector<std::string> FormServer::bodies() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : received_) out.push_back(r.body);
  return out;
}

int FormServer::confirmations() {
  std::lock_guard lock(mutex_);
  return confirmations_;
}

std::vector<std::string> FormServer::contentTypes() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& r : received_) out.push_back(r.contentType);
  return out;
}

}  // namespace trainer::testing
