/*
 * Moves rows of the xapi_outbox table through their life: enqueue adds one, claim leases it to an
 * owner, and then done deletes it or retry gives it back with a later due time. The lease is a
 * pair of columns, lease_until and lease_owner; done and retry act only where the owner still
 * matches, so a sender whose row has since been claimed by another cannot disturb it.
 */
#include "server/XapiOutbox.h"

#include <fmt/format.h>

namespace trainer::server {

namespace {

using native::SqlValue;
using Access = native::SqlDatabase::Access;

}  // namespace

void XapiOutbox::enqueue(native::SqlTransaction& tx, std::int64_t runId, std::int64_t now) {
  // The second parameter fills both times, so a new row is due at once. A run already queued keeps
  // its row, with its attempts and due time.
  const SqlValue params[] = {runId, now};
  tx.execute(
      "INSERT INTO xapi_outbox (run_id, enqueued_at, next_attempt_at) VALUES ($1, $2, $2) "
      "ON CONFLICT (run_id) DO NOTHING",
      params);
}

// The inner SELECT chooses the longest-due rows and the UPDATE leases them in the same statement.
// Attempts are counted here, before any sending, so a sender that dies midway has still used one.
// The ORDER BY decides which rows are taken, not the order in which RETURNING lists them.
std::vector<XapiOutbox::Claim> XapiOutbox::claim(std::string_view owner, int max, std::int64_t leaseMs) {
  const std::int64_t now = store_.now();
  // PostgreSQL's read committed lets two servers pick the same rows in the inner SELECT; SKIP
  // LOCKED makes the second pass over rows the first is taking. SQLite has one writer at a time.
  const bool postgres = store_.database().dialect() == native::SqlDialect::Postgres;
  const std::string sql = fmt::format(
      "UPDATE xapi_outbox SET lease_until = $1, lease_owner = $2, attempts = attempts + 1 "
      "WHERE lease_until <= $3 AND id IN (SELECT id FROM xapi_outbox WHERE next_attempt_at <= $3 AND "
      "lease_until <= $3 ORDER BY next_attempt_at, id LIMIT $4{}) RETURNING id, run_id, attempts",
      postgres ? " FOR UPDATE SKIP LOCKED" : "");
  return store_.database().transact(Access::Write, [&](native::SqlTransaction& tx) {
    // At now = 1,000,000 with a lease of 120,000, the row is out of reach until 1,120,000 and can
    // be claimed again from that millisecond on.
    const SqlValue params[] = {now + leaseMs, owner, now, std::int64_t{max}};
    std::vector<Claim> out;
    auto rows = tx.query(sql, params);
    while (rows->next()) out.push_back({rows->integer(0), rows->integer(1), rows->integer(2)});
    return out;
  });
}

void XapiOutbox::done(std::int64_t id, std::string_view owner) {
  store_.database().transact(Access::Write, [&](native::SqlTransaction& tx) {
    const SqlValue params[] = {id, owner};
    tx.execute("DELETE FROM xapi_outbox WHERE id = $1 AND lease_owner = $2", params);
  });
}

void XapiOutbox::retry(std::int64_t id, std::string_view owner, std::int64_t retryAt,
                       std::string_view error) {
  store_.database().transact(Access::Write, [&](native::SqlTransaction& tx) {
    const SqlValue params[] = {id, owner, retryAt, error};
    // Clearing the lease makes next_attempt_at the only thing that holds the row back. The
    // attempts stay, so the sender's next delay is longer.
    tx.execute(
        "UPDATE xapi_outbox SET lease_until = 0, lease_owner = '', next_attempt_at = $3, last_error = $4 "
        "WHERE id = $1 AND lease_owner = $2",
        params);
  });
}

std::vector<XapiOutbox::Waiting> XapiOutbox::waiting() {
  return store_.database().transact(Access::Read, [&](native::SqlTransaction& tx) {
    std::vector<Waiting> out;
    auto rows = tx.query("SELECT run_id, attempts, next_attempt_at, last_error FROM xapi_outbox ORDER BY id");
    while (rows->next())
      out.push_back({rows->integer(0), rows->integer(1), rows->integer(2), std::string(rows->text(3))});
    return out;
  });
}

}  // namespace trainer::server
