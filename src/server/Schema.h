#pragma once
// The results database's schema: one ordered list of migrations shared by every part of the
// service that keeps data there. A new table is a new entry at the end, never an edit of an
// entry that has shipped.
#include <span>
#include <string_view>

#include "native/SqlDatabase.h"

namespace trainer::server {

struct Migration {
  int version;  // 1, 2, 3, ... in list order
  std::string_view name;
  std::string_view sqlite;  // statements for each engine; the same tables and columns in both
  std::string_view postgres;
};

std::span<const Migration> migrations();

// Brings the database up to the newest migration in one transaction, so a server started beside
// another never sees half a schema. Returns the version now in place. Throws SqlError when the
// database cannot be reached or a migration fails, and std::runtime_error when the database
// holds a newer schema than this program knows.
int migrate(native::SqlDatabase& db);

}  // namespace trainer::server
