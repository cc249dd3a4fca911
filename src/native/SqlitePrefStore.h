#pragma once
// The persistent PrefStore: one SQLite database in the data directory, read from memory.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/PrefStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace trainer {

class SqlitePrefStore : public MemoryPrefStore {
 public:
  static constexpr const char* kFileName = "prefs.sqlite3";

  // NORMAL: each commit reaches the operating system before the write returns, so a killed
  // process loses nothing; a power cut may lose the last commits (never corrupts the file).
  // FULL: each commit is also synced to the disk.
  enum class Sync { Normal, Full };
  using LogFn = std::function<void(std::string_view line)>;

  // Opens (or creates) `dataDir` + kFileName, loads every value and makes sure the file takes
  // writes (a lock held by another program is waited for a moment). A file that SQLite finds
  // damaged is renamed aside and an empty store starts in its place. A file that cannot be used
  // for any other reason (locked, refusing writes, a full disk, no permission, a symbolic link)
  // is left as it is, and values live in memory only for this run. Problems go to `log`.
  // `Use::Read`: the store is only read (`trainer prefs dump`, `get`): it is not asked to take a
  // write, and a store that cannot be opened is said to be unreadable, not to lose a run.
  enum class Use { ReadWrite, Read };
  explicit SqlitePrefStore(std::string dataDir, LogFn log = {}, Sync sync = Sync::Normal,
                           Use use = Use::ReadWrite);
  ~SqlitePrefStore() override;
  SqlitePrefStore(const SqlitePrefStore&) = delete;
  SqlitePrefStore& operator=(const SqlitePrefStore&) = delete;

  void setInt(std::string_view key, std::int32_t value) override;
  void setString(std::string_view key, std::string_view value) override;
  void deleteKey(std::string_view key) override;
  void deleteAll() override;

  const std::string& path() const { return path_; }
  // False when writes are kept in memory only.
  bool persistent() const override { return db_ != nullptr; }
  // Why the values written since opening are not all in the file: the file could not be used,
  // or (the first) write failed. Empty while every write has been kept.
  std::string unkept() const override { return unkept_; }

 private:
  bool createFresh();
  bool open(std::string& error);
  bool takesWrites(std::string& error, bool fresh);
  bool prepare(const char* sql, sqlite3_stmt*& stmt, std::string& error);
  void fail(std::string& error);
  void inMemoryOnly(std::string_view what, const std::string& error);
  void startCheckpointer();
  void close();
  bool moveAside(const std::string& reason);
  bool run(sqlite3_stmt* stmt, std::string_view key, std::string_view what);
  void note(std::string_view line) const;

  std::string path_;
  LogFn log_;
  Sync sync_;
  bool damaged_ = false;  // the last open failed on a file SQLite reports damaged
  std::string unkept_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* putStmt_ = nullptr;
  sqlite3_stmt* deleteStmt_ = nullptr;
  sqlite3_stmt* clearStmt_ = nullptr;
  class Checkpointer;
  std::unique_ptr<Checkpointer> checkpointer_;
};

}  // namespace trainer
