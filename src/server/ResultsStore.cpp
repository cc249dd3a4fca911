/*
 * Reads and writes the runs table: put() keeps a run once, and the rest give runs back by id, by
 * page, as a stream or as counts. Filtered reads build their condition in whereOf(), and whole
 * runs are selected with kColumns and unpacked by read(). Work is done inside a transaction of
 * db_; cursor() differs in handing its open transaction to the RunCursor it returns.
 */
#include "server/ResultsStore.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "server/Schema.h"

namespace trainer::server {

namespace {

using native::SqlDatabase;
using native::SqlValue;
using Access = SqlDatabase::Access;

// read() takes these columns by position, so a change of order here needs the same change there.
constexpr std::string_view kColumns =
    "id, run_key, module, initials, score, time_text, time_seconds, received_at, fields";

void read(const native::SqlRows& rows, StoredRun& run) {
  run.id = rows.integer(0);
  run.key = rows.text(1);
  run.module = rows.text(2);
  run.initials = rows.text(3);
  run.score = rows.integer(4);
  run.time = rows.text(5);
  run.seconds = rows.integer(6);
  run.receivedAt = rows.integer(7);
  run.fields = rows.text(8);
}

// The WHERE clause of `filter`, its values appended to `params` as $1, $2, ...
std::string whereOf(const RunFilter& filter, std::vector<SqlValue>& params) {
  std::string where;
  auto add = [&](std::string_view condition, SqlValue value) {
    // The value goes in first, so the new size is its number: with a module and a start time the
    // clause is " WHERE module = $1 AND received_at >= $2". Filter text reaches the SQL only as a
    // parameter.
    params.push_back(value);
    where += where.empty() ? " WHERE " : " AND ";
    where += fmt::format(fmt::runtime(condition), params.size());
  };
  if (!filter.module.empty()) add("module = ${}", std::string_view(filter.module));
  if (!filter.initials.empty()) add("UPPER(initials) = UPPER(${})", std::string_view(filter.initials));
  if (filter.from) add("received_at >= ${}", *filter.from);
  // The end is exclusive, so of two ranges meeting at 1000 only the later one takes a run received
  // at 1000.
  if (filter.until) add("received_at < ${}", *filter.until);
  return where;
}

// A column name cannot be bound as a parameter, so the order is mapped to fixed names that may go
// straight into the SQL text.
std::string_view orderColumn(RunOrder order) {
  switch (order) {
    case RunOrder::Score:
      return "score";
    case RunOrder::Time:
      return "time_seconds";
    case RunOrder::Initials:
      return "initials";
    case RunOrder::Module:
      return "module";
    case RunOrder::Received:
      break;
  }
  return "received_at";
}

std::int64_t systemNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

RunCursor::RunCursor(native::SqlTransaction tx, std::unique_ptr<native::SqlRows> rows)
    : tx_(std::move(tx)), rows_(std::move(rows)) {}

RunCursor::~RunCursor() { rows_.reset(); }

// A successful read overwrites every member of `run`, so one StoredRun can serve a whole loop; at
// the end it is left as it was.
bool RunCursor::next(StoredRun& run) {
  if (!rows_->next()) return false;
  read(*rows_, run);
  return true;
}

ResultsStore::ResultsStore(std::unique_ptr<native::SqlDatabase> db, Clock clock)
    : db_(std::move(db)), clock_(clock ? std::move(clock) : Clock(systemNow)) {
  migrate(*db_);
}

PutResult ResultsStore::put(const NewRun& run) {
  // Read once, so the row and the hook get the same time.
  const std::int64_t received = clock_();
  // One statement keeps the run or finds the identity taken, so it needs no transaction around it,
  // unless what must commit with the run goes in after it.
  return db_->transact(onStored_ ? Access::Write : Access::Single, [&](native::SqlTransaction& tx) {
    const SqlValue params[] = {std::string_view(run.key),
                               std::string_view(run.module),
                               std::string_view(run.initials),
                               run.score,
                               std::string_view(run.time),
                               run.seconds,
                               received,
                               std::string_view(run.fields)};
    {
      auto rows = tx.query(
          "INSERT INTO runs (run_key, module, initials, score, time_text, time_seconds, received_at, fields) "
          "VALUES ($1, $2, $3, $4, $5, $6, $7, $8) ON CONFLICT (run_key) DO NOTHING RETURNING id",
          params);
      // A row comes back only when the insert took place. It is read to the end and released
      // before the hook uses the same transaction.
      if (rows->next()) {
        const std::int64_t id = rows->integer(0);
        while (rows->next()) {
        }
        rows.reset();
        if (onStored_) onStored_(tx, id, received);
        return PutResult{PutOutcome::Stored, id};
      }
    }
    // The identity was taken, by this run's earlier copy or by another run.
    const SqlValue key[] = {std::string_view(run.key)};
    auto rows = tx.query("SELECT id, module, fields FROM runs WHERE run_key = $1", key);
    if (!rows->next())
      throw native::SqlError(native::SqlFault::Other, "a run's identity was taken but no run holds it");
    const std::int64_t id = rows->integer(0);
    // `fields` holds the whole encoded form, score and time included, so these two comparisons
    // cover what was sent. The receipt time is left out, as a resend arrives later: the same form
    // under one key is a Repeat, and a changed score makes it a Conflict. Both return the id of
    // the run already kept.
    const bool same = rows->text(1) == run.module && rows->text(2) == run.fields;
    while (rows->next()) {
    }
    return PutResult{same ? PutOutcome::Repeat : PutOutcome::Conflict, id};
  });
}

std::optional<StoredRun> ResultsStore::run(std::int64_t id) {
  return db_->transact(Access::Read, [&](native::SqlTransaction& tx) -> std::optional<StoredRun> {
    const SqlValue params[] = {id};
    auto rows = tx.query(fmt::format("SELECT {} FROM runs WHERE id = $1", kColumns), params);
    if (!rows->next()) return std::nullopt;
    StoredRun run;
    read(*rows, run);
    while (rows->next()) {
    }
    return run;
  });
}

RunPage ResultsStore::runs(const RunPageQuery& query) {
  return db_->transact(Access::Read, [&](native::SqlTransaction& tx) {
    RunPage page;
    std::vector<SqlValue> params;
    const std::string where = whereOf(query.filter, params);
    {
      // Runs before limit and offset are appended, because this statement has placeholders for the
      // filter's values only.
      auto rows = tx.query(fmt::format("SELECT COUNT(*) FROM runs{}", where), params);
      if (rows->next()) page.total = rows->integer(0);
      while (rows->next()) {
      }
    }
    // Limit, then offset: the SQL below numbers them as the last two parameters, so with one
    // filter value they are $2 and $3.
    params.push_back(query.limit);
    params.push_back(query.offset);
    const char* direction = query.descending ? "DESC" : "ASC";
    // Ties fall back on the order of arrival, so pages never share or skip a run.
    auto rows = tx.query(
        fmt::format("SELECT {} FROM runs{} ORDER BY {} {}, id {} LIMIT ${} OFFSET ${}", kColumns, where,
                    orderColumn(query.order), direction, direction, params.size() - 1, params.size()),
        params);
    while (rows->next()) read(*rows, page.runs.emplace_back());
    return page;
  });
}

std::unique_ptr<RunCursor> ResultsStore::cursor(const RunFilter& filter) {
  // Begun by hand rather than through transact(), since the transaction has to outlive this call
  // for as long as the cursor is read.
  native::SqlTransaction tx = db_->begin(Access::Read);
  std::vector<SqlValue> params;
  const std::string where = whereOf(filter, params);
  auto rows = tx.query(fmt::format("SELECT {} FROM runs{} ORDER BY id", kColumns, where), params);
  return std::make_unique<RunCursor>(std::move(tx), std::move(rows));
}

std::vector<ModuleSpread> ResultsStore::spreads(const RunFilter& filter) {
  return db_->transact(Access::Read, [&](native::SqlTransaction& tx) {
    std::vector<ModuleSpread> out;
    std::vector<SqlValue> params;
    const std::string where = whereOf(filter, params);
    for (const bool scores : {true, false}) {
      const std::string_view column = scores ? "score" : "time_seconds";
      auto rows = tx.query(
          fmt::format("SELECT module, {0}, COUNT(*) FROM runs{1} GROUP BY module, {0} ORDER BY module, {0}",
                      column, where),
          params);
      while (rows->next()) {
        const std::string module(rows->text(0));
        auto it =
            std::find_if(out.begin(), out.end(), [&](const ModuleSpread& m) { return m.module == module; });
        if (it == out.end()) it = out.insert(out.end(), ModuleSpread{module, 0, {}, {}});
        const ValueCount v{rows->integer(1), rows->integer(2)};
        // Counted in the score pass only, or each run would count twice. Three runs with scores 5,
        // 5, 7 and times 60, 90, 90 give runs = 3, scores {5,2} {7,1} and seconds {60,1} {90,2}.
        if (scores) it->runs += v.count;
        (scores ? it->scores : it->seconds).push_back(v);
      }
    }
    return out;
  });
}

}  // namespace trainer::server
