#include "server/LoginThrottle.h"

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

namespace trainer::server {

namespace {

std::int64_t systemNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A wait for a second attempt in flight: short, since the first one ends within a second.
constexpr std::int64_t kBusyWaitMs = 1000;

}  // namespace

LoginThrottle::LoginThrottle(Clock clock, Options options)
    : clock_(clock ? std::move(clock) : Clock(systemNow)), options_(options) {}

std::string LoginThrottle::keyOf(std::string_view address) {
  const std::string text(address);
  unsigned char bytes[16];
  if (text.find(':') == std::string::npos || inet_pton(AF_INET6, text.c_str(), bytes) != 1) return text;
  // An IPv4 address mapped into IPv6 is that IPv4 address.
  static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  char out[INET6_ADDRSTRLEN];
  if (std::memcmp(bytes, kMapped, sizeof kMapped) == 0) {
    inet_ntop(AF_INET, bytes + 12, out, sizeof out);
    return out;
  }
  std::memset(bytes + 8, 0, 8);
  inet_ntop(AF_INET6, bytes, out, sizeof out);
  return std::string(out) + "/64";
}

std::int64_t LoginThrottle::admit(std::string_view address) {
  const std::int64_t now = clock_();
  const std::lock_guard lock(mutex_);
  if (entries_.size() >= options_.maxAddresses) prune(now);
  Entry& e = entries_[keyOf(address)];
  if (e.failures > 0 && now - e.lastFailure >= options_.forgetMs) e = Entry{};
  if (e.until > now) return e.until - now;
  // Once an address has failed, its attempts go one at a time; before that, a script's parallel
  // requests are let through (the slots for checking passwords bound them anyway).
  if (e.failures > 0 && e.underWay > 0) return kBusyWaitMs;
  ++e.underWay;
  return 0;
}

void LoginThrottle::finish(std::string_view address, bool succeeded) {
  const std::int64_t now = clock_();
  const std::lock_guard lock(mutex_);
  const auto it = entries_.find(keyOf(address));
  if (it == entries_.end()) return;
  Entry& e = it->second;
  if (e.underWay > 0) --e.underWay;
  if (succeeded) return;  // a success forgives nothing: one good account must not reset the count
  ++e.failures;
  e.lastFailure = now;
  const int over = e.failures - options_.freeFailures;
  if (over <= 0) return;
  std::int64_t delay = options_.firstDelayMs;
  for (int i = 1; i < over && delay < options_.maxDelayMs; ++i) delay *= 2;
  e.until = now + std::min(delay, options_.maxDelayMs);
}

void LoginThrottle::prune(std::int64_t now) {
  std::erase_if(entries_, [&](const auto& kv) {
    const Entry& e = kv.second;
    return e.underWay == 0 && (e.failures == 0 || now - e.lastFailure >= options_.forgetMs);
  });
  while (entries_.size() >= options_.maxAddresses) {
    auto quietest = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
      if (it->second.underWay == 0 &&
          (quietest == entries_.end() || it->second.lastFailure < quietest->second.lastFailure))
        quietest = it;
    if (quietest == entries_.end()) return;
    entries_.erase(quietest);
  }
}

}  // namespace trainer::server
