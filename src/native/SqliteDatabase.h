#pragma once
// The embedded engine: one SQLite file in WAL mode, readers side by side, one writer at a time.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "native/SqlDatabase.h"

namespace trainer::native {

class SqliteDatabase : public SqlDatabase {
 public:
  // Opens (creating) the file at `path` at once, so a file that cannot be used is reported here
  // (SqlError) rather than on the first request. Commits reach the operating system before they
  // return (synchronous=NORMAL in WAL mode): a killed process loses none of them.
  SqliteDatabase(std::string path, int poolSize, std::chrono::milliseconds wait = std::chrono::seconds(5));
  ~SqliteDatabase() override;

  SqlDialect dialect() const override { return SqlDialect::Sqlite; }
  std::string describe() const override { return path_; }

 protected:
  std::unique_ptr<SqlConnection> connect() override;
  std::function<void()> holdWriter(std::chrono::milliseconds wait) override;
  const char* beginSql(Access access) const override;

 private:
  std::string path_;
  // Writers of this process queue here, first come first served, rather than in SQLite's busy
  // wait, which polls with sleeps and lets a writer starve; the busy wait remains for writers of
  // other processes.
  struct Waiter {
    std::condition_variable turn;
    bool granted = false;
  };
  std::mutex queueMutex_;
  bool writing_ = false;       // a writer of this process holds the turn
  std::deque<Waiter*> queue_;  // the writers waiting for it, oldest first; only the next is woken
  void passTurn();
  // Copies the write-ahead log back into the file on a thread of its own: left to the writers,
  // the copy and its syncs would land in whichever commit crosses the threshold, and every writer
  // queued behind it would wait too.
  class Checkpointer;
  std::unique_ptr<Checkpointer> checkpointer_;
};

}  // namespace trainer::native
