/*
 * Shares a bounded set of connections among transactions. begin takes the writer hold first, then
 * a connection, then sends BEGIN unless the access is Single. The SqlTransaction carries both
 * until its destructor rolls back if needed, frees the hold and returns the connection. The mutex
 * guards idle_ and leased_, and connecting happens outside it.
 */
#include "native/SqlDatabase.h"

#include <utility>

namespace trainer::native {

SqlTransaction::SqlTransaction(SqlDatabase& db, std::unique_ptr<SqlConnection> connection,
                               std::function<void()> release)
    : db_(&db), connection_(std::move(connection)), release_(std::move(release)) {}

// The moved-from object is left without a connection, which makes its destructor return at once.
SqlTransaction::SqlTransaction(SqlTransaction&& other) noexcept
    : db_(other.db_),
      connection_(std::move(other.connection_)),
      release_(std::move(other.release_)),
      open_(std::exchange(other.open_, false)),
      single_(other.single_) {}

SqlTransaction::~SqlTransaction() {
  if (!connection_) return;
  if (open_ && connection_->healthy()) {
    try {
      connection_->script("ROLLBACK");
    } catch (const SqlError&) {
      // A connection that cannot even roll back is of no further use.
    }
  }
  end();
}

void SqlTransaction::commit() {
  if (!single_) connection_->script("COMMIT");
  // Reached only when COMMIT did not throw; after a failure open_ stays true and the destructor
  // tries a rollback.
  open_ = false;
}

void SqlTransaction::end() {
  if (release_) std::exchange(release_, {})();
  db_->giveBack(std::move(connection_));
}

SqlDatabase::SqlDatabase(int poolSize, std::chrono::milliseconds wait)
    : poolSize_(poolSize < 1 ? 1 : poolSize), wait_(wait) {}

SqlDatabase::~SqlDatabase() = default;

std::function<void()> SqlDatabase::holdWriter(std::chrono::milliseconds) { return {}; }

std::unique_ptr<SqlConnection> SqlDatabase::lease() {
  {
    std::unique_lock lock(mutex_);
    // leased_ counts connections in use, and a new one is made only when none is idle, so the
    // total stays within poolSize_.
    if (!returned_.wait_for(lock, wait_, [this] { return !idle_.empty() || leased_ < poolSize_; }))
      throw SqlError(SqlFault::Unavailable, "every database connection is busy");
    ++leased_;
    if (!idle_.empty()) {
      auto connection = std::move(idle_.back());
      idle_.pop_back();
      return connection;
    }
  }
  try {
    return connect();
  } catch (...) {
    // Nothing was opened, but the slot counted above must be returned, or the pool would shrink
    // for good.
    giveBack(nullptr);
    throw;
  }
}

void SqlDatabase::giveBack(std::unique_ptr<SqlConnection> connection) {
  {
    std::lock_guard lock(mutex_);
    --leased_;
    if (connection && connection->healthy()) idle_.push_back(std::move(connection));
  }
  returned_.notify_one();
}

SqlTransaction SqlDatabase::begin(Access access) {
  std::function<void()> release;
  if (access != Access::Read) release = holdWriter(wait_);
  std::unique_ptr<SqlConnection> connection;
  try {
    connection = lease();
  } catch (...) {
    if (release) release();
    throw;
  }
  SqlTransaction tx(*this, std::move(connection), std::move(release));
  tx.open_ = false;  // nothing to roll back until BEGIN has succeeded
  if (access == Access::Single) {
    tx.single_ = true;
    return tx;
  }
  // If BEGIN throws, tx unwinds with open_ false: no ROLLBACK is sent, yet the hold and the
  // connection are given back.
  tx.connection().script(beginSql(access));
  tx.open_ = true;
  return tx;
}

}  // namespace trainer::native
