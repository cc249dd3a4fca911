/*
 * Words the state of one form, testing delivery first, then a request in flight, then failure;
 * each case relies on the earlier ones having been ruled out.
 */
#include "platform/UploadOutbox.h"

#include <fmt/format.h>

namespace trainer {

std::string outboxOutcome(const OutboxEntry& e, std::string_view blocked) {
  if (e.state == OutboxEntry::State::Delivered) {
    if (!e.elsewhere) return fmt::format("delivered (status {})", e.status);
    if (e.status == 0) return "delivered by another run";
    return fmt::format("delivered by another run (status {})", e.status);
  }
  const char* kept = e.stored ? "kept in the outbox" : "not kept: the outbox could not be written";
  if (e.state == OutboxEntry::State::Sending) return fmt::format("still in flight; {}", kept);
  // With no finished request there is no status or error to report, only the reason for being
  // blocked, if any.
  if (e.attempts == 0) {
    if (blocked.empty()) return fmt::format("not sent yet; {}", kept);
    return fmt::format("failed ({}); {}", blocked, kept);
  }
  if (!e.error.empty()) return fmt::format("failed ({}); {}", e.error, kept);
  return fmt::format("failed (status {}); {}", e.status, kept);
}

}  // namespace trainer
