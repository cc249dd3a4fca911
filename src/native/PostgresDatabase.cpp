/*
 * Runs SQL on a PostgreSQL server through libpq. The database object keeps the address and a
 * printable form of it; connect opens a connection for the pool, which sends values as text beside
 * statements prepared once per connection. A query hands its connection to a row reader that pulls
 * one result at a time, so the connection can take its next statement only after that reader is
 * finished or destroyed. Failed statements pass through check or lost, which turn libpq's state
 * into an SqlError the caller can sort by fault.
 */
#include "native/PostgresDatabase.h"

#include <fmt/format.h>
#include <libpq-fe.h>

#include <charconv>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace trainer::native {

namespace {

// Sorts a five-character SQLSTATE by its leading characters. Only part of class 57 counts as
// passing: 57P01, a server shutdown, gives Unavailable, while 57014, a cancelled query, falls
// through to Other.
SqlFault faultOf(std::string_view state) {
  if (state.starts_with("23")) return SqlFault::Constraint;
  // Connection lost, out of disk, memory or connections, shutting down, a system I/O error, or a
  // write that met another one: all pass, so the sender tries again later.
  if (state.starts_with("08") || state.starts_with("53") || state.starts_with("57P") ||
      state.starts_with("58") || state == "40001" || state == "40P01")
    return SqlFault::Unavailable;
  return SqlFault::Other;
}

struct ResultDeleter {
  void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

class PostgresConnection : public SqlConnection {
 public:
  explicit PostgresConnection(const std::string& address, std::chrono::milliseconds wait) {
    // libpq counts this timeout in whole seconds and takes 0 as no limit, so the wait is rounded
    // up and kept at 1 or more: 5000 ms gives 5, 1200 ms gives 2, 0 ms gives 1.
    const std::string timeout = std::to_string(std::max<long long>(1, (wait.count() + 999) / 1000));
    // The address's own settings come after, so they win.
    const char* keys[] = {"connect_timeout", "dbname", nullptr};
    const char* values[] = {timeout.c_str(), address.c_str(), nullptr};
    // The final 1 lets libpq expand dbname as a whole connection string or address instead of a
    // plain database name.
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_ || PQstatus(conn_) != CONNECTION_OK) {
      std::string why = conn_ ? PQerrorMessage(conn_) : "out of memory";
      while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
      PQfinish(conn_);
      conn_ = nullptr;
      throw SqlError(SqlFault::Unavailable, "cannot reach the PostgreSQL server: " + why);
    }
    // Notices (an index that exists already, ...) are not this program's to print.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
  }
  ~PostgresConnection() override { PQfinish(conn_); }

  std::int64_t execute(std::string_view sql, std::span<const SqlValue> params) override {
    Params p(params);
    Result r(PQexecPrepared(conn_, prepared(sql, params.size()), p.count(), p.values(), nullptr, nullptr, 0));
    check(r.get(), "statement failed");
    // The count arrives as text and is empty for a statement that has none, such as BEGIN;
    // from_chars then leaves n at 0.
    const char* changed = PQcmdTuples(r.get());
    std::int64_t n = 0;
    std::from_chars(changed, changed + std::char_traits<char>::length(changed), n);
    return n;
  }

  std::unique_ptr<SqlRows> query(std::string_view sql, std::span<const SqlValue> params) override;

  void script(std::string_view sql) override {
    // The simple protocol runs several statements in one call and stops at the first failure.
    if (!PQsendQuery(conn_, std::string(sql).c_str())) lost("cannot send a statement");
    Result failed;
    // libpq accepts no new command until PQgetResult has returned null, so the loop reads on past
    // a failure and keeps the first one to throw afterwards.
    while (PGresult* raw = PQgetResult(conn_)) {
      Result r(raw);
      const auto status = PQresultStatus(raw);
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK && !failed) failed = std::move(r);
    }
    if (failed) check(failed.get(), "statement failed");
  }

  bool healthy() const override { return PQstatus(conn_) == CONNECTION_OK; }

  // Throws for a result that is not a success, the server's own words included.
  void check(const PGresult* r, std::string_view what) {
    const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) return;
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string why = r ? PQresultErrorMessage(r) : PQerrorMessage(conn_);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    // A dead connection outranks the SQLSTATE, so the caller sees a fault worth retrying whatever
    // the server last said.
    const SqlFault fault = !healthy() ? SqlFault::Unavailable : state ? faultOf(state) : SqlFault::Other;
    throw SqlError(fault, fmt::format("{}: {}", what, why));
  }

  [[noreturn]] void lost(std::string_view what) {
    std::string why = PQerrorMessage(conn_);
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    throw SqlError(healthy() ? SqlFault::Other : SqlFault::Unavailable, fmt::format("{}: {}", what, why));
  }

  // The name of `sql` prepared on this connection, preparing it the first time.
  const char* prepared(std::string_view sql, std::size_t paramCount) {
    auto it = statements_.find(std::string(sql));
    if (it != statements_.end()) return it->second.c_str();
    // Names count up from s1. A failed prepare adds no entry, so its number is used again. The
    // returned pointer survives later inserts, as rehashing an unordered_map does not move its
    // elements.
    std::string name = fmt::format("s{}", statements_.size() + 1);
    Result r(PQprepare(conn_, name.c_str(), std::string(sql).c_str(), static_cast<int>(paramCount), nullptr));
    check(r.get(), "cannot prepare a statement");
    return statements_.emplace(std::string(sql), std::move(name)).first->second.c_str();
  }

  PGconn* conn() const { return conn_; }

  // Values as libpq takes them: text, each ending in a NUL, null for SQL NULL.
  class Params {
   public:
    explicit Params(std::span<const SqlValue> params) {
      texts_.reserve(params.size());
      for (const SqlValue& v : params) {
        if (const auto* n = std::get_if<std::int64_t>(&v)) {
          texts_.push_back(std::to_string(*n));
        } else if (const auto* t = std::get_if<std::string_view>(&v)) {
          if (t->find('\0') != std::string_view::npos)
            throw SqlError(SqlFault::Other, "a text value holds a NUL character");
          texts_.emplace_back(*t);
        } else {
          // A null still takes a slot, so texts_[i] stays matched to params[i] below.
          texts_.emplace_back();
        }
      }
      // Pointers are taken only once texts_ is complete, since growing the vector could move the
      // strings and leave them dangling.
      for (std::size_t i = 0; i < params.size(); ++i)
        pointers_.push_back(std::holds_alternative<std::monostate>(params[i]) ? nullptr : texts_[i].c_str());
    }
    int count() const { return static_cast<int>(pointers_.size()); }
    const char* const* values() const { return pointers_.data(); }

   private:
    std::vector<std::string> texts_;
    std::vector<const char*> pointers_;
  };

 private:
  PGconn* conn_ = nullptr;
  std::unordered_map<std::string, std::string> statements_;
};

// Rows one at a time (libpq's single-row mode), so a query over a million runs never holds them
// all in memory.
class PostgresRows : public SqlRows {
 public:
  PostgresRows(PostgresConnection& connection) : connection_(connection) {}
  ~PostgresRows() override {
    if (finished_) return;
    // Left before the end: stop the server's work, then read what is still on its way.
    if (PGcancel* cancel = PQgetCancel(connection_.conn())) {
      char why[256];
      PQcancel(cancel, why, sizeof why);
      PQfreeCancel(cancel);
    }
    while (PGresult* r = PQgetResult(connection_.conn())) PQclear(r);
  }

  bool next() override {
    if (finished_) return false;
    // In single-row mode each row is a result of its own; replacing row_ frees the previous one,
    // which ends the life of any text view taken from it.
    row_.reset(PQgetResult(connection_.conn()));
    if (row_ && PQresultStatus(row_.get()) == PGRES_SINGLE_TUPLE) return true;
    // The end (an empty result, then none) or a failure.
    Result last = std::move(row_);
    while (PGresult* r = PQgetResult(connection_.conn())) PQclear(r);
    // Set before check can throw, so the destructor does not cancel a query that is already
    // drained.
    finished_ = true;
    if (!last) return false;
    connection_.check(last.get(), "query failed");
    return false;
  }
  bool isNull(int column) const override { return PQgetisnull(row_.get(), 0, column) != 0; }
  // SQL NULL reads as 0, the same as a stored zero; isNull tells them apart.
  std::int64_t integer(int column) const override {
    const char* text = PQgetvalue(row_.get(), 0, column);
    std::int64_t n = 0;
    std::from_chars(text, text + PQgetlength(row_.get(), 0, column), n);
    return n;
  }
  std::string_view text(int column) const override {
    return {PQgetvalue(row_.get(), 0, column), static_cast<std::size_t>(PQgetlength(row_.get(), 0, column))};
  }

 private:
  PostgresConnection& connection_;
  Result row_;
  bool finished_ = false;
};

std::unique_ptr<SqlRows> PostgresConnection::query(std::string_view sql, std::span<const SqlValue> params) {
  Params p(params);
  const char* name = prepared(sql, params.size());
  if (!PQsendQueryPrepared(conn_, name, p.count(), p.values(), nullptr, nullptr, 0))
    lost("cannot send a query");
  // Must come right after the send and before the first PQgetResult, or libpq collects the whole
  // answer in memory.
  PQsetSingleRowMode(conn_);
  return std::make_unique<PostgresRows>(*this);
}

// "postgresql://user@host:port/name", never with the password.
std::string shownAddress(const std::string& address) {
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(address.c_str(), &error);
  if (!options) {
    PQfreemem(error);
    return "PostgreSQL (an address that cannot be read)";
  }
  // Only user, host, port and dbname are picked out below, so a password among the parsed options
  // is left behind. A missing host is shown as localhost.
  std::unordered_map<std::string, std::string> values;
  for (PQconninfoOption* o = options; o->keyword; ++o)
    if (o->val && *o->val) values[o->keyword] = o->val;
  PQconninfoFree(options);
  std::string shown = "postgresql://";
  if (values.contains("user")) shown += values["user"] + "@";
  shown += values.contains("host") ? values["host"] : "localhost";
  if (values.contains("port")) shown += ":" + values["port"];
  if (values.contains("dbname")) shown += "/" + values["dbname"];
  return shown;
}

}  // namespace

// address_ is declared before shown_, so it is already filled when shownAddress reads it.
PostgresDatabase::PostgresDatabase(std::string address, int poolSize, std::chrono::milliseconds wait)
    : SqlDatabase(poolSize, wait), address_(std::move(address)), shown_(shownAddress(address_)) {}

std::unique_ptr<SqlConnection> PostgresDatabase::connect() {
  return std::make_unique<PostgresConnection>(address_, wait());
}

// Repeatable read keeps one snapshot for all of a reader's statements; a writer takes the server's
// default isolation.
const char* PostgresDatabase::beginSql(Access access) const {
  return access == Access::Write ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY";
}

}  // namespace trainer::native
