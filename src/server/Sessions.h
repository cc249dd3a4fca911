#pragma once
// Trainers' browser sessions: a random token in the cookie, its SHA-256 in the results database
// with an expiry, so any server on the database knows the session and a copy of the database
// opens none.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/ResultsStore.h"

namespace trainer::server {

class SessionStore {
 public:
  static constexpr std::chrono::hours kDefaultLifetime{12};  // a working day

  explicit SessionStore(ResultsStore& store, std::chrono::seconds lifetime = kDefaultLifetime)
      : store_(store), lifetime_(lifetime) {}

  // A new session of `trainer`; returns its token, which is nowhere kept in the clear. Sessions
  // that have run out are cleared on the way.
  std::string open(std::string_view trainer);
  // The trainer whose unexpired session `token` is.
  std::optional<std::string> trainer(std::string_view token);
  void close(std::string_view token);

  std::chrono::seconds lifetime() const { return lifetime_; }

 private:
  ResultsStore& store_;
  std::chrono::seconds lifetime_;
};

}  // namespace trainer::server
