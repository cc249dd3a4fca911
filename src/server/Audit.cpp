/*
 * Deletes runs while recording who did it, and reads those records back a page at a time.
 * deleteRun reads the run, removes it and writes the audit entry in a single write transaction, so
 * the removal and its record belong together.
 */
#include "server/Audit.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

namespace trainer::server {

namespace {

using native::SqlValue;
using Access = native::SqlDatabase::Access;

}  // namespace

bool AuditLog::deleteRun(std::int64_t id, std::string_view trainer) {
  const std::int64_t now = store_.now();
  return store_.database().transact(Access::Write, [&](native::SqlTransaction& tx) {
    const SqlValue which[] = {id};
    // Filled before the deletes, since afterwards there is no row left to describe.
    nlohmann::json detail;
    {
      auto rows = tx.query(
          "SELECT run_key, module, initials, score, time_text, received_at FROM runs WHERE id = $1", which);
      // An unknown id ends here, before anything is written, so it leaves no audit entry.
      if (!rows->next()) return false;
      detail = {{"key", rows->text(0)},      {"module", rows->text(1)}, {"initials", rows->text(2)},
                {"score", rows->integer(3)}, {"time", rows->text(4)},   {"receivedAt", rows->integer(5)}};
      while (rows->next()) {
      }
    }
    // Outbox rows refer to the run by run_id, so they go before the run itself.
    tx.execute("DELETE FROM xapi_outbox WHERE run_id = $1", which);
    tx.execute("DELETE FROM runs WHERE id = $1", which);
    // subject and text are named variables because entry holds only views of them, which must stay
    // valid until the insert has run.
    const std::string subject = fmt::format("run {}", id);
    const std::string text = detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    const SqlValue entry[] = {now, trainer, std::string_view("delete run"), std::string_view(subject),
                              std::string_view(text)};
    tx.execute("INSERT INTO audit_log (at, actor, action, subject, detail) VALUES ($1, $2, $3, $4, $5)",
               entry);
    return true;
  });
}

std::vector<AuditEntry> AuditLog::entries(std::int64_t limit, std::int64_t offset) {
  return store_.database().transact(Access::Read, [&](native::SqlTransaction& tx) {
    std::vector<AuditEntry> out;
    const SqlValue page[] = {limit, offset};
    auto rows = tx.query(
        "SELECT id, at, actor, action, subject, detail FROM audit_log ORDER BY id DESC LIMIT $1 OFFSET $2",
        page);
    while (rows->next())
      out.push_back({rows->integer(0), rows->integer(1), std::string(rows->text(2)),
                     std::string(rows->text(3)), std::string(rows->text(4)), std::string(rows->text(5))});
    return out;
  });
}

}  // namespace trainer::server
