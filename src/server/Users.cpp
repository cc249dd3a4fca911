/*
 * Keeps the trainers' accounts in the users table and checks passwords against the stored hashes.
 * The two problem functions are pure checks that a caller runs before add, which does not repeat
 * them. Replacing a password or removing a trainer also deletes that trainer's rows in the
 * sessions table, in the same transaction, so an account change and the end of its sessions take
 * effect together.
 */
#include "server/Users.h"

#include <fmt/format.h>

#include "native/Secrets.h"

namespace trainer::server {

namespace {

using native::SqlValue;
using Access = native::SqlDatabase::Access;

// Reads a result to its end after the caller has taken the one row it wants.
void drain(native::SqlRows& rows) {
  while (rows.next()) {
  }
}

// A hash no password is checked against in earnest: an unknown name costs the same work.
const std::string& decoyHash() {
  // Made on first use and kept for the life of the process, so later calls pay only for the
  // verification.
  static const std::string hash = native::hashPassword(native::randomToken());
  return hash;
}

}  // namespace

std::optional<std::string> UserStore::nameProblem(std::string_view name) {
  if (name.empty()) return "a trainer's name cannot be empty";
  if (name.size() > kMaxNameLength)
    return fmt::format("a trainer's name is at most {} characters", kMaxNameLength);
  for (const char c : name) {
    if (c == ':') return "a trainer's name cannot hold ':'";
    // Bytes above 127 fail whichever way char is signed: as negative values they are below the
    // space, as positive ones above '~'.
    if (c <= ' ' || c > '~')
      return "a trainer's name is letters, digits and visible ASCII signs, without spaces";
  }
  return std::nullopt;
}

std::optional<std::string> UserStore::passwordProblem(std::string_view password) {
  if (password.size() < kMinPasswordLength)
    return fmt::format("a password is at least {} characters", kMinPasswordLength);
  if (password.size() > kMaxPasswordLength)
    return fmt::format("a password is at most {} characters", kMaxPasswordLength);
  if (password.find('\0') != std::string_view::npos) return "a password cannot hold a NUL character";
  return std::nullopt;
}

// The row is inserted if the name is free; otherwise the outcome depends on replace. A replaced
// trainer keeps the old created_at, since the update touches only the hash.
UserStore::Added UserStore::add(std::string_view name, std::string_view password, bool replace) {
  // Hashing takes a good part of a second and much memory: never inside the transaction.
  const std::string hash = native::hashPassword(password);
  const std::int64_t now = store_.now();
  return store_.database().transact(Access::Write, [&](native::SqlTransaction& tx) {
    const SqlValue params[] = {name, std::string_view(hash), now};
    {
      auto rows = tx.query(
          "INSERT INTO users (name, password_hash, created_at) VALUES ($1, $2, $3) "
          "ON CONFLICT (name) DO NOTHING RETURNING id",
          params);
      // With DO NOTHING, RETURNING gives a row only when the insert took place, so a row here
      // means the name was new. This settles the question in one statement, without a separate
      // look that another server could overtake.
      const bool added = rows->next();
      drain(*rows);
      if (added) return Added::New;
    }
    if (!replace) return Added::Exists;
    const SqlValue update[] = {name, std::string_view(hash)};
    tx.execute("UPDATE users SET password_hash = $2 WHERE name = $1", update);
    const SqlValue who[] = {name};
    tx.execute("DELETE FROM sessions WHERE user_name = $1", who);
    return Added::Replaced;
  });
}

bool UserStore::remove(std::string_view name) {
  return store_.database().transact(Access::Write, [&](native::SqlTransaction& tx) {
    const SqlValue who[] = {name};
    // This count is ignored: a trainer without sessions is still removed, and the result comes
    // from the users row alone.
    tx.execute("DELETE FROM sessions WHERE user_name = $1", who);
    return tx.execute("DELETE FROM users WHERE name = $1", who) > 0;
  });
}

std::vector<TrainerUser> UserStore::list() {
  return store_.database().transact(Access::Read, [&](native::SqlTransaction& tx) {
    std::vector<TrainerUser> out;
    auto rows = tx.query("SELECT name, created_at FROM users ORDER BY name");
    while (rows->next()) out.push_back({std::string(rows->text(0)), rows->integer(1)});
    return out;
  });
}

bool UserStore::check(std::string_view name, std::string_view password) {
  std::optional<std::string> hash;
  // nameProblem returns nullopt for a good name, so only names that could have been added are
  // looked up; others go straight to the decoy below.
  if (!nameProblem(name)) {
    hash = store_.database().transact(Access::Read, [&](native::SqlTransaction& tx) {
      const SqlValue who[] = {name};
      auto rows = tx.query("SELECT password_hash FROM users WHERE name = $1", who);
      std::optional<std::string> found;
      if (rows->next()) found = std::string(rows->text(0));
      drain(*rows);
      return found;
    });
  }
  if (!hash) {
    // The result is dropped on purpose: the call is made for the time it takes, and the answer is
    // false even if it matched.
    native::verifyPassword(decoyHash(), password);
    return false;
  }
  return native::verifyPassword(*hash, password);
}

}  // namespace trainer::server
