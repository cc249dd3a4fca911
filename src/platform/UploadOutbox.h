#pragma once
// The upload outbox: encoded forms kept in a file of the data directory until the endpoint has
// answered them with success. It is a service of the host, so a delivery outlives the scene that
// handed the form over.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trainer {

// The outbox file in the data directory. A file rather than a store key, so a wipe of the store
// does not lose unsent results.
inline constexpr std::string_view kUploadOutboxFile = "Upload_Outbox.txt";

// One form, and what has become of it so far in this process.
struct OutboxEntry {
  enum class State { Waiting, Sending, Delivered };
  std::string id;  // its identity: kept with it in the outbox and sent with it as "?run=ID"
  std::string body;
  bool earlier = false;  // already in the outbox when this process started
  State state = State::Waiting;
  int attempts = 0;        // finished requests
  long status = 0;         // of the last answer; 0 when none came
  std::string error;       // why the last request failed in transport; empty otherwise
  bool filed = false;      // the outbox file has been tried, so `stored` says how it went
  bool stored = false;     // the outbox file holds it (false when the file could not be written)
  bool elsewhere = false;  // delivered by another run sharing the data directory
};

// What a submit gives back. While `reporter` is held, its holder logs the answer to the first
// request itself; once it is dropped, the outbox logs every answer.
struct OutboxReceipt {
  std::string id;
  std::shared_ptr<const void> reporter;
};

// What has become of `e`, as the log and the summary say it: "delivered (status 200)", "failed
// (status 500); kept in the outbox". `blocked` is the outbox's reason for sending nothing.
std::string outboxOutcome(const OutboxEntry& e, std::string_view blocked);

class UploadOutbox {
 public:
  virtual ~UploadOutbox() = default;
  // Stores the form in the outbox file, then queues it behind the older ones; its request starts
  // at once when nothing else is being sent.
  virtual OutboxReceipt submit(std::string body) = 0;
  // What has become of a form so far; empty for an unknown identity.
  virtual std::optional<OutboxEntry> entry(const std::string& id) const = 0;
  // Every form handled in this process, oldest first, delivered ones included.
  virtual std::vector<OutboxEntry> entries() const = 0;
  // Why nothing can be sent at all (no endpoint, or one that is refused); empty otherwise.
  virtual const std::string& blocked() const = 0;
  // Reads a finished answer and starts the next request that is due; the host calls it once per
  // frame, after the web client's poll.
  virtual void poll() = 0;
  // A request is in flight, or a form is due to be sent now.
  virtual bool busy() const = 0;
  // From now on the outbox logs every answer itself, receipts held or not: the frames have ended.
  virtual void reportAll() = 0;
  // Lets the outbox work, with no frame run, for at most `seconds` of wall time, waking on each
  // answer: until it is no longer busy (Idle: the frames have ended), or until every form handed
  // over in this process has its first answer, or is kept where no request can go (Answered: a
  // run at a fixed frame time runs ahead of the wall clock, and waits so that the scene that
  // handed a form over sees its answer as it would in real time). True when that came.
  enum class Until { Idle, Answered };
  virtual bool wait(Until until, double seconds) = 0;
  // Some form handed over in this process still waits for its first answer, as `Answered` says.
  virtual bool awaitingAnswer() const = 0;
  // The network is back (a browser says so): every form that waits out a pause after a failure
  // is due now, not when its pause ends.
  virtual void retryNow() = 0;
};

}  // namespace trainer
