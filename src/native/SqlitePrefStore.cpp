#include "native/SqlitePrefStore.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sqlite3.h>
#include <stdio.h>
#include <unistd.h>

#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <limits>
#include <mutex>
#include <system_error>
#include <thread>

namespace trainer {

namespace {

namespace fs = std::filesystem;

constexpr int kOpenWaitMs = 500;
// A write meets the store's own checkpointer for a moment now and then; a short wait keeps that
// write instead of refusing it, and still costs a frame little when another program holds a lock.
constexpr int kWriteWaitMs = 20;

bool pathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// A free name beside `path` carrying the time, so no earlier copy is ever replaced.
std::string asideName(const std::string& path) {
  const std::string base = path + ".corrupt-" + timestamp();
  std::string name = base;
  for (int n = 2; pathExists(name) || pathExists(name + "-wal") || pathExists(name + "-shm"); ++n)
    name = fmt::format("{}-{}", base, n);
  return name;
}

bool execSql(sqlite3* db, const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

// Runs a pragma that answers with one text row and returns that text.
bool pragmaText(sqlite3* db, const char* sql, std::string& result, std::string& error) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
    return false;
  }
  const int rc = sqlite3_step(stmt);
  if (rc == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    result = text ? text : "";
  } else {
    error = sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_ROW;
}

void bindKey(sqlite3_stmt* stmt, std::string_view key) {
  // The statement is reset before the caller's key goes away, so no copy is needed.
  sqlite3_bind_text(stmt, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
}

}  // namespace

// Copies the write-ahead log back into the database on a thread of its own. Left to the
// writing connection, that copy (and its syncs) would land inside whichever write crosses the
// threshold and cost that frame several milliseconds.
class SqlitePrefStore::Checkpointer {
 public:
  static constexpr int kPages = 1000;  // the threshold SQLite itself would use
  // The log only starts over once a checkpoint has caught up with the writer, which needs a pause
  // in the writes. Writes without any pause make the writer checkpoint itself at this size.
  static constexpr int kWriterPages = 5'000;

  // Takes a connection of its own to the same file.
  explicit Checkpointer(sqlite3* db) : db_(db), thread_([this] { run(); }) {}
  ~Checkpointer() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    sqlite3_close_v2(db_);
  }
  void request() {
    {
      std::lock_guard lock(mutex_);
      due_ = true;
    }
    wake_.notify_one();
  }

 private:
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      wake_.wait(lock, [this] { return stop_ || due_; });
      if (stop_) return;
      due_ = false;
      lock.unlock();
      // PASSIVE never holds up the writer; pages it cannot copy yet wait for the next round.
      sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
      lock.lock();
    }
  }

  sqlite3* db_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool due_ = false;
  std::thread thread_;
};

SqlitePrefStore::SqlitePrefStore(std::string dataDir, LogFn log, Sync sync, Use use)
    : log_(std::move(log)), sync_(sync) {
  if (!dataDir.empty() && dataDir.back() != '/') dataDir.push_back('/');
  std::error_code ec;
  if (!dataDir.empty()) fs::create_directories(dataDir, ec);
  path_ = dataDir + kFileName;

  std::string error;
  if (use == Use::Read) {
    if (!open(error)) {
      unkept_ = fmt::format("the preference store {} cannot be read ({})", path_, error);
      note(fmt::format("Preference store {} cannot be read ({})", path_, error));
    }
    return;
  }
  const bool fresh = createFresh();
  if (open(error)) {
    if (takesWrites(error, fresh)) return;
    // What was read stays readable for this run.
    close();
    inMemoryOnly("cannot be written", error);
    return;
  }
  // Only damage moves a file aside: a lock, a full disk or a refused permission says nothing
  // against the file, and the next run may well use it again.
  if (!damaged_) {
    inMemoryOnly(pathExists(path_) ? "cannot be opened" : "cannot be created", error);
    return;
  }
  if (!moveAside(error)) return;
  if (!open(error)) {
    inMemoryOnly("cannot be created", error);
  } else if (!takesWrites(error, false)) {
    close();
    inMemoryOnly("cannot be written", error);
  }
}

SqlitePrefStore::~SqlitePrefStore() { close(); }

// SQLite's own first commits in a new file sync nine times (the rollback journal that turns on
// WAL, the directory, the new log). Instead the store is made whole under a temporary name with
// no sync at all, synced once, and moved to its name only if nothing took that name meanwhile:
// a crash on the way leaves no half-made store under the real name, only the temporary file.
// False when the store or a log of it is already there, or when any step fails: then the
// ordinary open makes it, and reports what is wrong.
bool SqlitePrefStore::createFresh() {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"})
    if (pathExists(path_ + suffix)) return false;
  // Created with the permissions SQLite gives a new file; a name left by a crashed process of
  // the same number refuses, and the ordinary open takes over.
  const std::string temp = fmt::format("{}.new-{}", path_, ::getpid());
  const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return false;
  sqlite3* db = nullptr;
  std::string ignored;
  bool ok = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) ==
                SQLITE_OK &&
            execSql(db,
                    "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                    "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID",
                    ignored);
  std::string mode;
  ok = ok && pragmaText(db, "PRAGMA journal_mode=WAL", mode, ignored) && mode == "wal";
  ok = sqlite3_close(db) == SQLITE_OK && ok;
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  // The directory is not synced: a power cut that loses the name loses a store with nothing in
  // it yet, and under NORMAL the first commits are not synced either.
  ok = ok && ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) == 0;
  if (!ok)
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) ::unlink((temp + suffix).c_str());
  return ok;
}

bool SqlitePrefStore::open(std::string& error) {
  values_.clear();
  damaged_ = false;
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW,
                      nullptr) != SQLITE_OK) {
    if (!db_) {
      error = "out of memory";
      return false;
    }
    fail(error);
    return false;
  }
  // A lock held by another program for a moment is waited for while opening, never later.
  sqlite3_busy_timeout(db_, kOpenWaitMs);

  std::string mode;
  std::string check;
  bool ok =
      pragmaText(db_, "PRAGMA journal_mode=WAL", mode, error) &&
      execSql(db_, sync_ == Sync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", error) &&
      pragmaText(db_, "PRAGMA quick_check", check, error);
  if (ok && check != "ok") {
    error = check;
    damaged_ = true;
    ok = false;
  }
  ok = ok &&
       execSql(
           db_,
           "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID",
           error) &&
       prepare("INSERT OR REPLACE INTO prefs (key, value) VALUES (?1, ?2)", putStmt_, error) &&
       prepare("DELETE FROM prefs WHERE key = ?1", deleteStmt_, error) &&
       prepare("DELETE FROM prefs", clearStmt_, error);
  if (!ok) {
    fail(error);
    return false;
  }
  if (mode != "wal")
    note(fmt::format("Preference store {} runs in journal mode \"{}\", not WAL", path_, mode));

  sqlite3_stmt* select = nullptr;
  if (!prepare("SELECT key, value FROM prefs", select, error)) {
    fail(error);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
    const auto* keyText = reinterpret_cast<const char*>(sqlite3_column_text(select, 0));
    std::string key(keyText ? keyText : "", static_cast<std::size_t>(sqlite3_column_bytes(select, 0)));
    switch (sqlite3_column_type(select, 1)) {
      case SQLITE_INTEGER: {
        const sqlite3_int64 v = sqlite3_column_int64(select, 1);
        if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
          values_.insert_or_assign(std::move(key), Value{static_cast<std::int32_t>(v)});
        break;
      }
      case SQLITE_TEXT: {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, 1));
        values_.insert_or_assign(
            std::move(key),
            Value{std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(select, 1)))});
        break;
      }
      default:  // nothing this store writes
        break;
    }
  }
  sqlite3_finalize(select);
  if (rc != SQLITE_DONE) {
    error = sqlite3_errstr(rc);
    fail(error);
    return false;
  }
  return true;
}

// A store can open and read and still refuse every write: locked by another program, a file
// whose header forbids writing, a full disk. One committed write that changes nothing finds out
// before the run relies on it.
bool SqlitePrefStore::takesWrites(std::string& error, bool fresh) {
  // A store just made has no log yet: its first frame has no older frames to be taken for, so
  // the log's header needs no sync of its own, which SQLite would give it.
  const char* const syncMode = sync_ == Sync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL";
  std::string version;
  const bool ok = (!fresh || execSql(db_, "PRAGMA synchronous=OFF", error)) &&
                  pragmaText(db_, "PRAGMA user_version", version, error) &&
                  execSql(db_, "BEGIN IMMEDIATE", error) &&
                  execSql(db_, fmt::format("PRAGMA user_version = {}", version).c_str(), error) &&
                  execSql(db_, "COMMIT", error) && (!fresh || execSql(db_, syncMode, error));
  if (!ok) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }
  sqlite3_busy_timeout(db_, kWriteWaitMs);
  startCheckpointer();
  return true;
}

void SqlitePrefStore::startCheckpointer() {
  sqlite3* second = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &second, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW, nullptr) !=
      SQLITE_OK) {
    sqlite3_close_v2(second);
    return;  // the writing connection keeps checkpointing itself
  }
  sqlite3_busy_timeout(second, 1000);
  sqlite3_exec(second, sync_ == Sync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL", nullptr,
               nullptr, nullptr);
  checkpointer_ = std::make_unique<Checkpointer>(second);
  // Replaces the writer's own automatic checkpoint.
  sqlite3_wal_hook(
      db_,
      [](void* self, sqlite3* db, const char*, int pages) {
        if (pages >= Checkpointer::kWriterPages)
          sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        else if (auto& c = static_cast<SqlitePrefStore*>(self)->checkpointer_;
                 c && pages >= Checkpointer::kPages)
          c->request();
        return SQLITE_OK;
      },
      this);
}

bool SqlitePrefStore::prepare(const char* sql, sqlite3_stmt*& stmt, std::string& error) {
  if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) == SQLITE_OK) return true;
  error = sqlite3_errmsg(db_);
  return false;
}

void SqlitePrefStore::fail(std::string& error) {
  const int code = sqlite3_extended_errcode(db_) & 0xff;
  if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB) damaged_ = true;
  if (error.empty()) error = sqlite3_errmsg(db_);
  values_.clear();
  close();
}

void SqlitePrefStore::inMemoryOnly(std::string_view what, const std::string& error) {
  unkept_ = fmt::format("the preference store {} {} ({})", path_, what, error);
  note(
      fmt::format("Preference store {} {} ({}); values are kept in memory only for this run, and nothing of "
                  "it is kept",
                  path_, what, error));
}

void SqlitePrefStore::close() {
  checkpointer_.reset();
  sqlite3_finalize(putStmt_);
  sqlite3_finalize(deleteStmt_);
  sqlite3_finalize(clearStmt_);
  putStmt_ = deleteStmt_ = clearStmt_ = nullptr;
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool SqlitePrefStore::moveAside(const std::string& reason) {
  const std::string aside = asideName(path_);
  std::error_code ec;
  fs::rename(path_, aside, ec);
  if (ec) {
    inMemoryOnly("is damaged and cannot be moved aside", fmt::format("{}; {}", reason, ec.message()));
    return false;
  }
  // The journal files belong to the old database; they travel with it.
  for (const char* suffix : {"-wal", "-shm"}) {
    if (!pathExists(path_ + suffix)) continue;
    std::error_code journalEc;
    fs::rename(path_ + suffix, aside + suffix, journalEc);
    if (journalEc) {
      inMemoryOnly(fmt::format("is damaged and its {} cannot be moved aside", suffix), journalEc.message());
      return false;
    }
  }
  note(fmt::format("Preference store {} could not be opened ({}); moved it to {} and started an empty store",
                   path_, reason, aside));
  return true;
}

bool SqlitePrefStore::run(sqlite3_stmt* stmt, std::string_view key, std::string_view what) {
  const int rc = sqlite3_step(stmt);
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  if (rc == SQLITE_DONE) return true;
  const std::string line =
      fmt::format("Preference store could not {} \"{}\": {}", what, key, sqlite3_errstr(rc));
  if (unkept_.empty())
    unkept_ =
        fmt::format("the preference store {} could not {} \"{}\" ({})", path_, what, key, sqlite3_errstr(rc));
  note(line);
  return false;
}

void SqlitePrefStore::setInt(std::string_view key, std::int32_t value) {
  if (db_) {
    bindKey(putStmt_, key);
    sqlite3_bind_int(putStmt_, 2, value);
    run(putStmt_, key, "save");
  }
  MemoryPrefStore::setInt(key, value);
}

void SqlitePrefStore::setString(std::string_view key, std::string_view value) {
  if (db_) {
    bindKey(putStmt_, key);
    sqlite3_bind_text(putStmt_, 2, value.data(), static_cast<int>(value.size()), SQLITE_STATIC);
    run(putStmt_, key, "save");
  }
  MemoryPrefStore::setString(key, value);
}

void SqlitePrefStore::deleteKey(std::string_view key) {
  if (db_) {
    bindKey(deleteStmt_, key);
    run(deleteStmt_, key, "delete");
  }
  MemoryPrefStore::deleteKey(key);
}

void SqlitePrefStore::deleteAll() {
  if (db_) run(clearStmt_, "*", "delete");
  MemoryPrefStore::deleteAll();
}

void SqlitePrefStore::note(std::string_view line) const {
  if (log_) log_(line);
}

}  // namespace trainer
