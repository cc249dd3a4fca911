#pragma once
// The embedded engine: one SQLite file in WAL mode, readers side by side, one writer at a time.
#include <chrono>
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

  SqlDialect dialect() const override { return SqlDialect::Sqlite; }
  std::string describe() const override { return path_; }

 protected:
  std::unique_ptr<SqlConnection> connect() override;
  std::function<void()> holdWriter(std::chrono::milliseconds wait) override;
  const char* beginSql(Access access) const override;

 private:
  std::string path_;
  // Writers of this process queue here rather than in SQLite's busy wait, which polls with sleeps
  // and lets a writer starve; the busy wait remains for writers of other processes.
  std::timed_mutex writer_;
};

}  // namespace trainer::native
