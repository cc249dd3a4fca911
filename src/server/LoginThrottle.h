#pragma once
// Failed sign-ins slowed per address: a few are free, then each failure doubles the wait before
// the next attempt, up to a ceiling. A caller that must wait is told how long, so a handler
// answers at once (429 with Retry-After) instead of sleeping in a thread the server needs.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace trainer::server {

struct LoginThrottleOptions {
  int freeFailures = 3;
  std::int64_t firstDelayMs = 1000;
  std::int64_t maxDelayMs = 5 * 60 * 1000;
  std::int64_t forgetMs = 15 * 60 * 1000;  // after this long without a failure, an address starts afresh
  std::size_t maxAddresses = 10000;        // remembered at once; the quietest are forgotten first
};

class LoginThrottle {
 public:
  using Clock = std::function<std::int64_t()>;  // ms
  using Options = LoginThrottleOptions;

  explicit LoginThrottle(Clock clock = {}, Options options = {});

  // Lets one attempt from `address` begin and returns 0, or returns the milliseconds it must
  // still wait. An address that has failed has one attempt under way at a time, so failures
  // cannot be raced past the wait in parallel. Every admitted attempt is ended with `finish`.
  std::int64_t admit(std::string_view address);
  void finish(std::string_view address, bool succeeded);

  // The key an address is counted under: an IPv6 address by its /64, the block one site holds.
  static std::string keyOf(std::string_view address);

 private:
  struct Entry {
    int failures = 0;
    std::int64_t lastFailure = 0;
    std::int64_t until = 0;  // no attempt before this
    int underWay = 0;        // attempts admitted and not yet finished
  };
  void prune(std::int64_t now);

  Clock clock_;
  Options options_;
  std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace trainer::server
