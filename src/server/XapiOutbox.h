#pragma once
// The durable queue of runs whose statements are still to reach the learning record store. A run
// is queued in the transaction that stores it, so a kept run is never left unsent; a server takes
// rows under a lease, so servers sharing the database never send one row at the same time, and a
// lease that runs out (its server died mid-send) lets another take the row again.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/ResultsStore.h"

namespace trainer::server {

class XapiOutbox {
 public:
  explicit XapiOutbox(ResultsStore& store) : store_(store) {}

  // Queues run `runId` inside the caller's transaction (the one that stores the run).
  static void enqueue(native::SqlTransaction& tx, std::int64_t runId, std::int64_t now);

  struct Claim {
    std::int64_t id = 0;
    std::int64_t runId = 0;
    std::int64_t attempts = 0;  // this one included
  };
  // Takes up to `max` rows that are due and not leased, leasing them to `owner` for `leaseMs`.
  std::vector<Claim> claim(std::string_view owner, int max, std::int64_t leaseMs);
  // The row is done with: its statements are in the record store (or its run was removed).
  void done(std::int64_t id, std::string_view owner);
  // The row goes back to the queue, to be tried again from `retryAt` (ms since 1970 UTC).
  void retry(std::int64_t id, std::string_view owner, std::int64_t retryAt, std::string_view error);

  struct Waiting {
    std::int64_t runId = 0;
    std::int64_t attempts = 0;
    std::int64_t nextAttemptAt = 0;
    std::string lastError;
  };
  std::vector<Waiting> waiting();

 private:
  ResultsStore& store_;
};

}  // namespace trainer::server
