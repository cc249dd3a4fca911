#pragma once
// The results service's store: every run taken, kept once under the sender's identity, and read
// back by trainers. It sits on a SqlDatabase (SQLite or PostgreSQL) and keeps no state of its own,
// so several servers may share one database.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "native/SqlDatabase.h"

namespace trainer::server {

// A run as the ingest hands it over, checked and ready to keep.
struct NewRun {
  std::string key;  // the sender's identity of the run
  std::string module;
  std::string initials;
  std::int64_t score = 0;
  std::string time;          // as sent, "mm:ss"
  std::int64_t seconds = 0;  // the same time in seconds
  std::string fields;        // the form as received, URL-encoded, in its field order
};

struct StoredRun : NewRun {
  std::int64_t id = 0;
  std::int64_t receivedAt = 0;  // milliseconds since 1970 UTC
};

enum class PutOutcome {
  Stored,    // kept now
  Repeat,    // the same run was kept before
  Conflict,  // another run was kept before under the same identity
};

struct PutResult {
  PutOutcome outcome;
  std::int64_t id;  // of the run kept under the identity
};

struct RunFilter {
  std::string module;                 // empty: every module
  std::string initials;               // empty: anyone; compared without case
  std::optional<std::int64_t> from;   // received at or after, ms since 1970 UTC
  std::optional<std::int64_t> until;  // received before
};

enum class RunOrder { Received, Score, Time, Initials, Module };

struct RunPageQuery {
  RunFilter filter;
  RunOrder order = RunOrder::Received;
  bool descending = true;
  std::int64_t limit = 50;
  std::int64_t offset = 0;
};

struct RunPage {
  std::vector<StoredRun> runs;
  std::int64_t total = 0;  // of runs the filter matches
};

// How many runs of one module had each score and each time: what a histogram is drawn from.
struct ValueCount {
  std::int64_t value = 0;
  std::int64_t count = 0;
};
struct ModuleSpread {
  std::string module;
  std::int64_t runs = 0;
  std::vector<ValueCount> scores;   // by score, lowest first
  std::vector<ValueCount> seconds;  // by time in seconds, shortest first
};

// Runs read one at a time inside one snapshot, for answers too large to hold.
class RunCursor {
 public:
  RunCursor(native::SqlTransaction tx, std::unique_ptr<native::SqlRows> rows);
  ~RunCursor();
  // False after the last run.
  bool next(StoredRun& run);

 private:
  native::SqlTransaction tx_;
  std::unique_ptr<native::SqlRows> rows_;
};

class ResultsStore {
 public:
  using Clock = std::function<std::int64_t()>;  // ms since 1970 UTC

  // Migrates the schema at once (see migrate()); throws as migrate() does.
  explicit ResultsStore(std::unique_ptr<native::SqlDatabase> db, Clock clock = {});

  // Keeps `run` unless its key is taken, in one committed transaction: when this returns, the
  // run is in the database. Throws native::SqlError.
  PutResult put(const NewRun& run);

  std::optional<StoredRun> run(std::int64_t id);
  RunPage runs(const RunPageQuery& query);
  // Every run the filter matches, oldest first.
  std::unique_ptr<RunCursor> cursor(const RunFilter& filter);
  // The scores and times of the runs the filter matches, per module (by name), in one snapshot.
  std::vector<ModuleSpread> spreads(const RunFilter& filter);

  // Called inside the transaction that keeps a new run, after its row is written, for what must
  // commit with it (the xAPI queue). Set before the store is shared.
  using StoredHook =
      std::function<void(native::SqlTransaction& tx, std::int64_t id, std::int64_t receivedAt)>;
  void onStored(StoredHook hook) { onStored_ = std::move(hook); }

  // For the parts of the service that keep tables of their own in the same database (their
  // migrations go in the one list of server/Schema.cpp).
  native::SqlDatabase& database() { return *db_; }
  std::int64_t now() const { return clock_(); }

 private:
  std::unique_ptr<native::SqlDatabase> db_;
  Clock clock_;
  StoredHook onStored_;
};

}  // namespace trainer::server
