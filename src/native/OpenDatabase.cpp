/*
 * Chooses the engine by prefix: either PostgreSQL scheme gives a PostgresDatabase, and any other
 * text goes to SqliteDatabase as it stands.
 */
#include "native/PostgresDatabase.h"
#include "native/SqlDatabase.h"
#include "native/SqliteDatabase.h"

namespace trainer::native {

std::unique_ptr<SqlDatabase> openSqlDatabase(const std::string& address, int poolSize) {
  if (address.starts_with("postgresql://") || address.starts_with("postgres://"))
    return std::make_unique<PostgresDatabase>(address, poolSize);
  return std::make_unique<SqliteDatabase>(address, poolSize);
}

}  // namespace trainer::native
