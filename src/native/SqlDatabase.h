#pragma once
// A relational database reached through a pool of connections: the one shape the results
// service's store is written against, whichever engine holds the data. Statements take numbered
// parameters written `$1`, `$2`, ... in both engines; values are bound, never spliced into SQL.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace trainer::native {

enum class SqlDialect { Sqlite, Postgres };

// Null, a 64-bit integer or text.
using SqlValue = std::variant<std::monostate, std::int64_t, std::string_view>;

// What the caller must tell apart about a failure.
enum class SqlFault {
  Unavailable,  // the database is down, full, busy or out of connections: worth retrying later
  Constraint,   // a unique key or other constraint refused the change
  Other,        // a fault of the statement itself
};

class SqlError : public std::runtime_error {
 public:
  SqlError(SqlFault fault, const std::string& what) : std::runtime_error(what), fault_(fault) {}
  SqlFault fault() const { return fault_; }

 private:
  SqlFault fault_;
};

// A query's rows, read forward one at a time. A text view lasts until the next call of `next`.
class SqlRows {
 public:
  virtual ~SqlRows() = default;
  virtual bool next() = 0;  // false after the last row
  virtual bool isNull(int column) const = 0;
  virtual std::int64_t integer(int column) const = 0;
  virtual std::string_view text(int column) const = 0;
};

// One connection, leased to one transaction at a time. A query's rows must be read to the end or
// dropped before the connection runs another statement.
class SqlConnection {
 public:
  virtual ~SqlConnection() = default;
  // One statement; returns the number of rows it changed.
  virtual std::int64_t execute(std::string_view sql, std::span<const SqlValue> params = {}) = 0;
  virtual std::unique_ptr<SqlRows> query(std::string_view sql, std::span<const SqlValue> params = {}) = 0;
  // Several statements without parameters, as a schema change is written.
  virtual void script(std::string_view sql) = 0;
  // False once the connection has failed in a way that makes it useless; the pool drops it.
  virtual bool healthy() const = 0;
};

class SqlDatabase;

// A transaction on a leased connection: rolled back unless `commit` succeeded, and the
// connection goes back to the pool when it ends.
class SqlTransaction {
 public:
  SqlTransaction(SqlTransaction&& other) noexcept;
  SqlTransaction& operator=(SqlTransaction&&) = delete;
  SqlTransaction(const SqlTransaction&) = delete;
  ~SqlTransaction();

  SqlConnection& connection() { return *connection_; }
  std::int64_t execute(std::string_view sql, std::span<const SqlValue> params = {}) {
    return connection_->execute(sql, params);
  }
  std::unique_ptr<SqlRows> query(std::string_view sql, std::span<const SqlValue> params = {}) {
    return connection_->query(sql, params);
  }
  void commit();

 private:
  friend class SqlDatabase;
  SqlTransaction(SqlDatabase& db, std::unique_ptr<SqlConnection> connection, std::function<void()> release);
  void end();

  SqlDatabase* db_;
  std::unique_ptr<SqlConnection> connection_;
  std::function<void()> release_;  // what the engine holds for a writer, freed at the end
  bool open_ = true;
  bool single_ = false;
};

class SqlDatabase {
 public:
  // Write: a transaction of several statements. Single: each statement commits on its own, which
  // saves the round trips of BEGIN and COMMIT for a write that is one statement; it still queues
  // as a writer in SQLite.
  enum class Access { Read, Write, Single };

  // At most `poolSize` connections at once; a transaction waits up to `wait` for one.
  SqlDatabase(int poolSize, std::chrono::milliseconds wait);
  virtual ~SqlDatabase();
  SqlDatabase(const SqlDatabase&) = delete;
  SqlDatabase& operator=(const SqlDatabase&) = delete;

  virtual SqlDialect dialect() const = 0;
  // Where the data is, for logs: a path, or an address without its password.
  virtual std::string describe() const = 0;

  // Begins a transaction. A writer holds the database's write lock from the start in SQLite, so
  // two writers never meet half way; a reader sees one snapshot throughout. Throws SqlError
  // (Unavailable) when no connection can be had in time.
  SqlTransaction begin(Access access);

  // Runs `work(SqlTransaction&)` in a transaction and commits; when `work` throws, the
  // transaction is rolled back and the exception goes on.
  template <class Work>
  auto transact(Access access, Work&& work) {
    SqlTransaction tx = begin(access);
    if constexpr (std::is_void_v<decltype(work(tx))>) {
      work(tx);
      tx.commit();
    } else {
      auto result = work(tx);
      tx.commit();
      return result;
    }
  }

 protected:
  virtual std::unique_ptr<SqlConnection> connect() = 0;  // throws SqlError
  // What a writer must hold besides the transaction, released when it ends; throws SqlError
  // (Unavailable) after `wait`.
  virtual std::function<void()> holdWriter(std::chrono::milliseconds wait);
  virtual const char* beginSql(Access access) const = 0;  // not asked for Single
  std::chrono::milliseconds wait() const { return wait_; }

 private:
  friend class SqlTransaction;
  std::unique_ptr<SqlConnection> lease();
  void giveBack(std::unique_ptr<SqlConnection> connection);

  const int poolSize_;
  const std::chrono::milliseconds wait_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<std::unique_ptr<SqlConnection>> idle_;
  int leased_ = 0;
};

// Opens the database that `address` names: a "postgresql://" or "postgres://" address, or else
// the path of an SQLite file. `poolSize` caps the connections held at once.
std::unique_ptr<SqlDatabase> openSqlDatabase(const std::string& address, int poolSize);

}  // namespace trainer::native
