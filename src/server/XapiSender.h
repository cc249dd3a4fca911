#pragma once
// Sends the queued runs' statements to the learning record store from a thread of its own, at
// least once each: a row leaves the queue only once the store has said it holds them, and a
// failure is tried again later, waiting twice as long after each.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "server/Questions.h"
#include "server/XapiOutbox.h"
#include "server/XapiStatements.h"

namespace trainer::server {

struct LrsSettings {
  std::string url;          // the store's xAPI endpoint; statements go to URL/statements
  std::string credentials;  // "key:secret" for HTTP Basic; empty: none. Never logged.
};

class XapiSender {
 public:
  static constexpr std::string_view kVersion = "1.0.3";

  struct Options {
    std::chrono::milliseconds idlePoll{1000};  // between looks at the queue when it was empty
    std::chrono::milliseconds firstRetry{5000};
    std::chrono::milliseconds maxRetry{std::chrono::hours(1)};
    std::chrono::milliseconds lease{std::chrono::minutes(2)};
    std::chrono::milliseconds requestTimeout{30'000};
    int batch = 20;  // rows taken at once
  };
  using LogFn = std::function<void(std::string_view line)>;

  XapiSender(ResultsStore& store, LrsSettings lrs, XapiSite site, QuestionTexts texts, Options options,
             LogFn log = {});
  ~XapiSender();  // stops
  XapiSender(const XapiSender&) = delete;
  XapiSender& operator=(const XapiSender&) = delete;

  void start();
  void stop();
  // Looks at the queue now rather than at the next poll (a run was just stored).
  void wake();

  // One pass over the rows that are due; returns how many left the queue. For the thread, and
  // for tests that drive the sender step by step.
  int sendDue();

 private:
  // True when the store holds every statement of `statements` (a JSON array) now.
  bool deliver(const nlohmann::json& statements, std::string& error);
  std::int64_t retryDelay(std::int64_t attempts) const;
  void note(std::string_view line) const;

  ResultsStore& store_;
  XapiOutbox outbox_;
  LrsSettings lrs_;
  std::string endpoint_;
  XapiSite site_;
  QuestionTexts texts_;
  Options options_;
  LogFn log_;
  std::string owner_;  // this sender's name on the leases it takes

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool woken_ = false;
  std::thread thread_;
};

}  // namespace trainer::server
