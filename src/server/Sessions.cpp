/*
 * Issues, looks up and ends login sessions in the sessions table. open hands out a random token
 * and stores only its hash; trainer and close hash the token they are given and search by that, so
 * the token itself never goes into the database. Times are milliseconds from the store's clock,
 * and each method does its database work in one transaction.
 */
#include "server/Sessions.h"

#include "native/Secrets.h"

namespace trainer::server {

namespace {

using native::SqlValue;
using Access = native::SqlDatabase::Access;

// A token is 43 characters of base64url; anything else is never looked up.
bool tokenShaped(std::string_view token) {
  if (token.size() != 43) return false;
  for (const char c : token)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
      return false;
  return true;
}

}  // namespace

std::string SessionStore::open(std::string_view trainer) {
  const std::string token = native::randomToken();
  const std::string hash = native::sha256Hex(token);
  const std::int64_t now = store_.now();
  // The lifetime is held in seconds and the table in milliseconds: the default 12 hours adds
  // 43,200,000 to now.
  const std::int64_t expires = now + std::chrono::duration_cast<std::chrono::milliseconds>(lifetime_).count();
  store_.database().transact(Access::Write, [&](native::SqlTransaction& tx) {
    const SqlValue old[] = {now};
    // The boundary matches the lookup in trainer, which wants expires_at > now: a session is over
    // at the very millisecond it expires, so no row deleted here could still be accepted.
    tx.execute("DELETE FROM sessions WHERE expires_at <= $1", old);
    const SqlValue row[] = {std::string_view(hash), trainer, now, expires};
    tx.execute("INSERT INTO sessions (token_hash, user_name, created_at, expires_at) VALUES ($1, $2, $3, $4)",
               row);
  });
  return token;
}

std::optional<std::string> SessionStore::trainer(std::string_view token) {
  if (!tokenShaped(token)) return std::nullopt;
  const std::string hash = native::sha256Hex(token);
  const std::int64_t now = store_.now();
  return store_.database().transact(Access::Read, [&](native::SqlTransaction& tx) {
    const SqlValue params[] = {std::string_view(hash), now};
    // The user must still exist: removing a trainer ends their sessions even mid-request.
    auto rows = tx.query(
        "SELECT s.user_name FROM sessions s JOIN users u ON u.name = s.user_name "
        "WHERE s.token_hash = $1 AND s.expires_at > $2",
        params);
    std::optional<std::string> who;
    if (rows->next()) who = std::string(rows->text(0));
    while (rows->next()) {
    }
    return who;
  });
}

void SessionStore::close(std::string_view token) {
  // A malformed token ends nothing and is not reported; nor is a well-formed one that matches no
  // row.
  if (!tokenShaped(token)) return;
  const std::string hash = native::sha256Hex(token);
  store_.database().transact(Access::Write, [&](native::SqlTransaction& tx) {
    const SqlValue params[] = {std::string_view(hash)};
    tx.execute("DELETE FROM sessions WHERE token_hash = $1", params);
  });
}

}  // namespace trainer::server
