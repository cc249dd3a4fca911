/*
 * Runs the program's SQL on one SQLite file, through pooled connections that keep their prepared
 * statements for reuse. A call takes a statement out of its connection's cache, binds and steps
 * it, then resets it and puts it back; a query does the last part when its rows object is
 * destroyed. SQLite result codes become SqlError with a coarse fault class. Writers of this
 * process take turns through a first-come queue. Their commits report the log's size to a hook,
 * which wakes a background thread to copy the log into the file.
 */
#include "native/SqliteDatabase.h"

#include <fmt/format.h>
#include <sqlite3.h>

#include <algorithm>
#include <condition_variable>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

namespace trainer::native {

namespace {

// The low byte of an extended code is its primary code, so SQLITE_BUSY_SNAPSHOT (517) gives 517 &
// 0xff = 5, SQLITE_BUSY, and counts as Unavailable.
SqlFault faultOf(int rc) {
  switch (rc & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_FULL:
    case SQLITE_IOERR:
    case SQLITE_NOMEM:
    case SQLITE_CANTOPEN:
    case SQLITE_READONLY:
    case SQLITE_PROTOCOL:
      return SqlFault::Unavailable;
    case SQLITE_CONSTRAINT:
      return SqlFault::Constraint;
    default:
      return SqlFault::Other;
  }
}

// With a handle the text is that of its latest error, so call this before another SQLite call on
// the handle replaces it.
[[noreturn]] void fail(sqlite3* db, int rc, std::string_view what) {
  throw SqlError(faultOf(rc), fmt::format("{}: {}", what, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

class SqliteRows;

class SqliteConnection : public SqlConnection {
 public:
  explicit SqliteConnection(const std::string& path, std::chrono::milliseconds busyWait) {
    // NOMUTEX leaves out SQLite's own locking of the handle, so two threads must never use one
    // connection at the same time. NOFOLLOW makes a symbolic link at the path an error.
    const int rc = sqlite3_open_v2(
        path.c_str(), &db_,
        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_NOFOLLOW, nullptr);
    if (rc != SQLITE_OK) {
      // A failed open usually still yields a handle that must be closed, and the message belongs
      // to it, hence the copy before closing. Without a handle only the code can be described.
      const std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
      sqlite3_close_v2(db_);
      db_ = nullptr;
      throw SqlError(faultOf(rc), fmt::format("cannot open {}: {}", path, message));
    }
    sqlite3_busy_timeout(db_, static_cast<int>(busyWait.count()));
    sqlite3_extended_result_codes(db_, 1);
  }
  ~SqliteConnection() override {
    for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
    sqlite3_close_v2(db_);
  }

  // Runs one statement to its end, discarding any rows, and returns SQLite's count of changed
  // rows.
  std::int64_t execute(std::string_view sql, std::span<const SqlValue> params) override {
    sqlite3_stmt* stmt = take(sql, params);
    const int rc = sqlite3_step(stmt);
    while (rc == SQLITE_ROW && sqlite3_step(stmt) == SQLITE_ROW) {
    }
    // An error after the first row is not in `rc`, which still says SQLITE_ROW; the reset returns
    // the code of the failed last step. The reset also has to come before the statement goes back
    // to the cache.
    const int done = sqlite3_reset(stmt);
    giveBack(sql, stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail(db_, rc, "statement failed");
    if (done != SQLITE_OK) fail(db_, done, "statement failed");
    return sqlite3_changes64(db_);
  }

  std::unique_ptr<SqlRows> query(std::string_view sql, std::span<const SqlValue> params) override;

  void script(std::string_view sql) override {
    char* message = nullptr;
    // sqlite3_exec needs a terminated string, which a string_view does not promise.
    const std::string text(sql);
    const int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) return;
    const std::string why = message ? message : sqlite3_errmsg(db_);
    sqlite3_free(message);
    throw SqlError(faultOf(rc), why);
  }

  bool healthy() const override { return true; }

  // A prepared statement with `params` bound, out of the cache when it is there.
  sqlite3_stmt* take(std::string_view sql, std::span<const SqlValue> params) {
    sqlite3_stmt* stmt = nullptr;
    if (auto it = cache_.find(std::string(sql)); it != cache_.end()) {
      stmt = it->second;
      // A statement in use is not in the cache, so the same SQL run while its rows are still being
      // read gets a second statement instead of disturbing the first.
      cache_.erase(it);
    } else {
      const int rc = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
      if (rc != SQLITE_OK) fail(db_, rc, "cannot prepare a statement");
    }
    bind(stmt, params);
    return stmt;
  }

  // Expects a statement already reset. When two with the same text were out at once, the first one
  // back is kept and the other finalized.
  void giveBack(std::string_view sql, sqlite3_stmt* stmt) {
    sqlite3_clear_bindings(stmt);
    auto [it, inserted] = cache_.emplace(std::string(sql), stmt);
    if (!inserted) sqlite3_finalize(stmt);
  }

  sqlite3* db() const { return db_; }

 private:
  void bind(sqlite3_stmt* stmt, std::span<const SqlValue> params) {
    for (std::size_t i = 0; i < params.size(); ++i) {
      // Parameters are found by name, not position: params[0] goes to `$1`, params[1] to `$2`,
      // wherever and however often the SQL mentions them.
      const std::string name = fmt::format("${}", i + 1);
      const int index = sqlite3_bind_parameter_index(stmt, name.c_str());
      if (index == 0) continue;  // a parameter the statement does not use
      int rc = SQLITE_OK;
      if (const auto* n = std::get_if<std::int64_t>(&params[i]))
        rc = sqlite3_bind_int64(stmt, index, *n);
      else if (const auto* t = std::get_if<std::string_view>(&params[i]))
        rc = sqlite3_bind_text64(stmt, index, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      else
        rc = sqlite3_bind_null(stmt, index);
      if (rc != SQLITE_OK) {
        // `take` has already removed the statement from the cache, so it is freed here or nowhere.
        sqlite3_reset(stmt);
        sqlite3_finalize(stmt);
        fail(db_, rc, "cannot bind a value");
      }
    }
  }

  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

// Owns a running statement until destruction, which returns it to the connection's cache; the
// connection must therefore outlive its rows.
class SqliteRows : public SqlRows {
 public:
  SqliteRows(SqliteConnection& connection, std::string sql, sqlite3_stmt* stmt)
      : connection_(connection), sql_(std::move(sql)), stmt_(stmt) {}
  ~SqliteRows() override {
    sqlite3_reset(stmt_);
    connection_.giveBack(sql_, stmt_);
  }
  // Once this returns false, stop calling it: another step would start the query over.
  bool next() override {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail(connection_.db(), rc, "query failed");
  }
  bool isNull(int column) const override { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  std::int64_t integer(int column) const override { return sqlite3_column_int64(stmt_, column); }
  std::string_view text(int column) const override {
    // The text is fetched before its length, because fetching may convert the value and change its
    // byte count. The view lasts only until the next step, the reset, or a conversion of the same
    // column.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!p) return {};
    return {p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
  }

 private:
  SqliteConnection& connection_;
  std::string sql_;
  sqlite3_stmt* stmt_;
};

std::unique_ptr<SqlRows> SqliteConnection::query(std::string_view sql, std::span<const SqlValue> params) {
  sqlite3_stmt* stmt = take(sql, params);
  return std::make_unique<SqliteRows>(*this, std::string(sql), stmt);
}

}  // namespace

class SqliteDatabase::Checkpointer {
 public:
  static constexpr int kPages = 1000;  // the threshold SQLite itself would use
  // A log that grows without pause past this is copied back by the writer after all.
  static constexpr int kWriterPages = 50'000;

  explicit Checkpointer(const std::string& path, std::chrono::milliseconds wait)
      : connection_(path, wait), thread_([this] { run(); }) {
    // As the writers have it: the syncs a checkpoint needs and no more. Left at the default,
    // each round of copying also waits on syncs that hold up every writer behind it.
    connection_.script("PRAGMA synchronous=NORMAL");
  }
  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
  }
  // Requests made during a round merge into one flag and cause a single further round.
  void request() {
    {
      std::lock_guard lock(mutex_);
      due_ = true;
    }
    wake_.notify_one();
  }

  // Replaces the connection's own automatic checkpoint.
  static void hook(sqlite3* db, Checkpointer* self) {
    // Called after a commit with the log's size in pages: 999 does nothing, 1,000 to 49,999 wakes
    // the thread, and from 50,000 the writer copies the log itself. The result is SQLITE_OK even
    // if that copy fails, since an error returned here would surface from the statement that
    // committed.
    sqlite3_wal_hook(
        db,
        [](void* c, sqlite3* writer, const char*, int pages) {
          if (pages >= kWriterPages)
            sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
          else if (pages >= kPages)
            static_cast<Checkpointer*>(c)->request();
          return SQLITE_OK;
        },
        self);
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stop_ || due_; });
      if (stop_) return;
      due_ = false;
      // Released during the copy so that a committing writer calling `request` does not wait for
      // it.
      lock.unlock();
      // PASSIVE never holds up a writer; what it cannot copy yet waits for the next round.
      sqlite3_wal_checkpoint_v2(connection_.db(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
  }

  SqliteConnection connection_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool due_ = false;
  // Declared last so that the mutex, flags and connection exist before `run` starts using them.
  std::thread thread_;
};

// Defined here because destroying the unique_ptr needs the complete Checkpointer type.
SqliteDatabase::~SqliteDatabase() = default;

SqliteDatabase::SqliteDatabase(std::string path, int poolSize, std::chrono::milliseconds wait)
    : SqlDatabase(poolSize, wait), path_(std::move(path)) {
  // The journal mode belongs to the file; setting it once here covers every later connection.
  SqliteConnection first(path_, wait);
  first.script("PRAGMA journal_mode=WAL");
  auto rows = first.query("PRAGMA journal_mode", {});
  // SQLite can decline the change without an error and keep the old mode, so the mode is read
  // back.
  if (!rows->next() || rows->text(0) != "wal")
    throw SqlError(SqlFault::Other, fmt::format("{} cannot be put in WAL mode", path_));
  checkpointer_ = std::make_unique<Checkpointer>(path_, wait);
}

std::unique_ptr<SqlConnection> SqliteDatabase::connect() {
  auto connection = std::make_unique<SqliteConnection>(path_, wait());
  connection->script("PRAGMA synchronous=NORMAL; PRAGMA foreign_keys=ON");
  Checkpointer::hook(connection->db(), checkpointer_.get());
  return connection;
}

// Waits for the writer's turn and returns the function that ends it. The caller must call that
// function once, while this object still exists, or later writers time out.
std::function<void()> SqliteDatabase::holdWriter(std::chrono::milliseconds wait) {
  std::unique_lock lock(queueMutex_);
  if (writing_ || !queue_.empty()) {
    Waiter me;
    queue_.push_back(&me);
    if (!me.turn.wait_for(lock, wait, [&] { return me.granted; })) {
      // The grant is checked under the mutex, so a waiter that timed out was not granted and is
      // still queued. Its entry must go before `me` leaves the stack.
      queue_.erase(std::find(queue_.begin(), queue_.end(), &me));
      throw SqlError(SqlFault::Unavailable, "the database is busy with other writes");
    }
  }
  writing_ = true;
  return [this] {
    std::lock_guard done(queueMutex_);
    passTurn();
  };
}

// With the queue's mutex held.
void SqliteDatabase::passTurn() {
  writing_ = false;
  if (queue_.empty()) return;
  Waiter* next = queue_.front();
  queue_.pop_front();
  next->granted = true;
  // With B and C queued, A's release grants B and leaves `writing_` true, so a newcomer D lines up
  // behind C even if B has not woken yet.
  writing_ = true;  // held for `next` until it wakes
  // `next` lives on the waiter's stack; the mutex held here keeps that waiter from returning
  // before the notify is done.
  next->turn.notify_one();
}

// IMMEDIATE takes the write lock at the start, where the busy wait applies. A plain BEGIN that
// reads first and writes later can fail at once if another connection has committed in between.
const char* SqliteDatabase::beginSql(Access access) const {
  return access == Access::Write ? "BEGIN IMMEDIATE" : "BEGIN";
}

}  // namespace trainer::native
