#pragma once
// HTTP form posts that never block the frame: started, then polled once per frame.
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace trainer {

using FormFields = std::vector<std::pair<std::string, std::string>>;

// application/x-www-form-urlencoded, UTF-8, fields in the order given.
std::string encodeForm(const FormFields& fields);
std::string percentEncode(const std::string& text);

class WebRequest {
 public:
  virtual ~WebRequest() = default;
  bool isDone() const { return done_; }
  // The HTTP status, or 0 when the transport failed.
  long status() const { return status_; }
  // Empty unless the transport failed (or no endpoint was set).
  const std::string& error() const { return error_; }
  bool succeeded() const { return done_ && error_.empty() && status_ >= 200 && status_ < 300; }

  void finish(long status, std::string error) {
    status_ = status;
    error_ = std::move(error);
    done_ = true;
  }

 private:
  bool done_ = false;
  long status_ = 0;
  std::string error_;
};

class WebClient {
 public:
  virtual ~WebClient() = default;
  // Starts a POST of an already encoded form body; returns at once.
  virtual std::shared_ptr<WebRequest> postForm(const std::string& url, const std::string& body) = 0;
  // Advances the transfers; the host calls it once per frame.
  virtual void poll() = 0;
  // Waits up to `seconds` for a transfer to have news, or until wake() is called from another
  // thread. The fallback returns at once: a client that cannot wait is polled.
  virtual void wait(double seconds) { (void)seconds; }
  virtual void wake() {}
};

// Finishes every request at once with a transport error; the default for runs without network.
class OfflineWebClient : public WebClient {
 public:
  std::shared_ptr<WebRequest> postForm(const std::string& url, const std::string& body) override;
  void poll() override {}
};

}  // namespace trainer
