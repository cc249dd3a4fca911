#pragma once
// The audit log: who removed what and when, kept in the results database. A removed run is
// described in the entry itself, since the run is gone.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "server/ResultsStore.h"

namespace trainer::server {

struct AuditEntry {
  std::int64_t id = 0;
  std::int64_t at = 0;  // ms since 1970 UTC
  std::string actor;    // the trainer's name
  std::string action;   // "delete run"
  std::string subject;  // "run 17"
  std::string detail;   // JSON: what the subject was
};

class AuditLog {
 public:
  explicit AuditLog(ResultsStore& store) : store_(store) {}

  // Removes run `id` (and its statements not yet sent to the learning record store) and records
  // that `trainer` did, in one transaction; false when there is no such run.
  bool deleteRun(std::int64_t id, std::string_view trainer);

  // The newest entries first.
  std::vector<AuditEntry> entries(std::int64_t limit, std::int64_t offset);

 private:
  ResultsStore& store_;
};

}  // namespace trainer::server
