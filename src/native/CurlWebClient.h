#pragma once
// Real HTTP form posts: the transfers run inside the network library and are advanced, never
// waited on, by poll() once per frame.
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/WebClient.h"

namespace trainer {

class CurlWebClient : public WebClient {
 public:
  struct Options {
    long connectTimeoutMs = 10'000;
    long totalTimeoutMs = 30'000;
  };
  using LogFn = std::function<void(std::string_view line)>;

  explicit CurlWebClient(Options options, LogFn log = {});
  CurlWebClient() : CurlWebClient(Options{}) {}
  // Requests still running end as failed.
  ~CurlWebClient() override;
  CurlWebClient(const CurlWebClient&) = delete;
  CurlWebClient& operator=(const CurlWebClient&) = delete;

  // An empty url finishes at once with "no upload endpoint set".
  std::shared_ptr<WebRequest> postForm(const std::string& url, const std::string& body) override;
  void poll() override;
  // Waits in the network library: it returns when a transfer has news, wake() is called (from
  // any thread), or the time is up.
  void wait(double seconds) override;
  void wake() override;
  // Transfers still running; for tests.
  std::size_t activeCount() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace trainer
