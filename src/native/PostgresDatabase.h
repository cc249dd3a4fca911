#pragma once
// The engine for a site that outgrows one machine: a PostgreSQL server reached through libpq.
// The server holds every lock, so any number of processes may share it.
#include <chrono>
#include <string>

#include "native/SqlDatabase.h"

namespace trainer::native {

class PostgresDatabase : public SqlDatabase {
 public:
  // `address` is a libpq connection string or "postgresql://" address. Nothing connects yet: a
  // server that is down now costs requests a 503 until it is back, never the start.
  PostgresDatabase(std::string address, int poolSize,
                   std::chrono::milliseconds wait = std::chrono::seconds(5));

  SqlDialect dialect() const override { return SqlDialect::Postgres; }
  std::string describe() const override { return shown_; }

 protected:
  std::unique_ptr<SqlConnection> connect() override;
  const char* beginSql(Access access) const override;

 private:
  std::string address_;
  std::string shown_;
};

}  // namespace trainer::native
