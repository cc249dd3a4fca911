#pragma once
// The database engines every store test runs against, each giving a fresh empty database per
// test: an SQLite file in a temporary folder, or a schema of its own on the PostgreSQL server
// that the test run starts (tests/support/postgres-server, a CTest fixture).
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "native/PostgresDatabase.h"
#include "native/SqlDatabase.h"
#include "native/SqliteDatabase.h"
#include "support/TempDir.h"

namespace trainer::testing {

enum class Backend { Sqlite, Postgres };

inline std::string backendName(Backend b) { return b == Backend::Sqlite ? "Sqlite" : "Postgres"; }
inline void PrintTo(Backend b, std::ostream* os) { *os << backendName(b); }

// The address of the test run's PostgreSQL server, or empty when it was not started.
inline std::string testPostgresAddress() {
  std::ifstream state(TRAINER_POSTGRES_STATE);
  std::string dir;
  if (!std::getline(state, dir) || dir.empty()) return {};
  return fmt::format("postgresql://trainer@/postgres?host={}/socket", dir);
}

class ScratchDatabase {
 public:
  explicit ScratchDatabase(Backend backend) : backend_(backend) {
    if (backend_ != Backend::Postgres) return;
    server_ = testPostgresAddress();
    if (server_.empty())
      throw std::runtime_error(
          "no PostgreSQL server for the tests: run them through ctest, or start one with "
          "tests/support/postgres-server start " TRAINER_POSTGRES_STATE);
    static std::atomic<int> serial{0};
    schema_ = fmt::format("test_{}_{}", getpid(), serial++);
    admin().transact(native::SqlDatabase::Access::Write, [&](native::SqlTransaction& tx) {
      tx.connection().script(fmt::format("DROP SCHEMA IF EXISTS {0} CASCADE; CREATE SCHEMA {0}", schema_));
    });
  }
  ~ScratchDatabase() {
    if (schema_.empty()) return;
    try {
      admin().transact(native::SqlDatabase::Access::Write, [&](native::SqlTransaction& tx) {
        tx.connection().script(fmt::format("DROP SCHEMA IF EXISTS {} CASCADE", schema_));
      });
    } catch (const native::SqlError&) {
      // The server went away with the test; its folder goes with the run.
    }
  }
  ScratchDatabase(const ScratchDatabase&) = delete;
  ScratchDatabase& operator=(const ScratchDatabase&) = delete;

  // What `trainer serve --database` would be given for this database.
  std::string address() const {
    if (backend_ == Backend::Sqlite) return dir_.path() + "results.sqlite3";
    return fmt::format("{}&options=-csearch_path%3D{}", server_, schema_);
  }
  // A connection pool on the database, as one server holds it; a second call is a second server.
  std::unique_ptr<native::SqlDatabase> open(int poolSize = 4) const {
    if (backend_ == Backend::Sqlite) return std::make_unique<native::SqliteDatabase>(address(), poolSize);
    return std::make_unique<native::PostgresDatabase>(address(), poolSize);
  }
  Backend backend() const { return backend_; }
  const std::string& folder() const { return dir_.path(); }

 private:
  native::PostgresDatabase admin() const { return native::PostgresDatabase(server_, 1); }

  Backend backend_;
  TempDir dir_;
  std::string server_;
  std::string schema_;
};

inline std::vector<Backend> storeBackends() { return {Backend::Sqlite, Backend::Postgres}; }

}  // namespace trainer::testing
