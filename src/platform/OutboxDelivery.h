#pragma once
// The outbox over the data directory's outbox file and a web client: forms go out oldest first,
// one request at a time, from the one process that holds the right to send; a form that fails
// waits a growing pause while the ones behind it still go. All of it happens in the calls made to
// it, on the thread that makes them.
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/OutboxJournal.h"
#include "platform/UploadOutbox.h"
#include "platform/WebClient.h"

namespace trainer {

class OutboxDelivery : public UploadOutbox {
 public:
  struct Options {
    double firstPause = 5;      // seconds before a failed form is tried again
    double longestPause = 300;  // the pause doubles with each failure up to this
    double roleRetry = 0.25;    // seconds between tries for the right to send while another run has it
    double lookEvery = 1;       // seconds between looks at the file for forms other runs hand over
  };
  using LogFn = std::function<void(std::string_view line)>;
  // Monotonic seconds; the pauses are wall time, whatever the frames' time scale.
  using Clock = std::function<double()>;
  // Told every change of an entry: when it first appears, and each time its state moves.
  using Observer = std::function<void(const OutboxEntry&)>;

  // Reads the outbox file of `files` at once; `endpoint` is checked by the upload endpoint rules.
  OutboxDelivery(FileSystem& files, WebClient& web, std::string endpoint, LogFn log, Options options,
                 Clock clock = {}, Observer observer = {});
  OutboxDelivery(FileSystem& files, WebClient& web, std::string endpoint, LogFn log)
      : OutboxDelivery(files, web, std::move(endpoint), std::move(log), Options{}) {}
  // Hands the right to send on, the file compacted first.
  ~OutboxDelivery() override;
  OutboxDelivery(const OutboxDelivery&) = delete;
  OutboxDelivery& operator=(const OutboxDelivery&) = delete;

  // Why an outbox for `endpoint` sends nothing at all; empty when it sends.
  static std::string blockedBy(const std::string& endpoint);

  OutboxReceipt submit(std::string body) override;
  // A form under an identity that its caller made, unique in this outbox; `reporter` as in a
  // receipt. False when the identity is taken.
  bool submit(std::string id, std::string body, std::weak_ptr<const void> reporter);
  std::optional<OutboxEntry> entry(const std::string& id) const override;
  std::vector<OutboxEntry> entries() const override;
  const std::string& blocked() const override { return blocked_; }
  void poll() override;
  bool busy() const override;
  void reportAll() override { reportAll_ = true; }
  bool wait(Until until, double seconds) override;
  bool awaitingAnswer() const override;
  void retryNow() override;

  // A request is in flight.
  bool sending() const { return inFlight_ != nullptr; }
  // Seconds until something falls due that no answer brings (a pause that ends, a try for the
  // right to send, a look at the file); infinite when nothing will.
  double nextWake() const;

 private:
  struct Slot {
    OutboxEntry entry;
    double due = 0;
    std::weak_ptr<const void> reporter;
    bool own = false;  // handed over in this process
  };
  using Paused = std::pair<double, std::size_t>;  // due time, slot

  std::string path() const;
  std::size_t addSlot(OutboxEntry entry, std::weak_ptr<const void> reporter, bool own);
  void store(std::size_t slot);
  void apply(const OutboxJournal::Changes& changes);
  void prune() const;
  bool hasDue(double now) const;
  bool haveRight(double now);
  void startNext(double now);
  void finish();
  void changed(const Slot& slot) const;
  bool reports(const Slot& slot) const;
  void note(const std::string& line) const;
  std::string newId();

  FileSystem& files_;
  WebClient& web_;
  std::string endpoint_;
  std::string problem_;  // of the endpoint, as the endpoint rules say it
  std::string blocked_;
  LogFn log_;
  Options options_;
  Clock clock_;
  Observer observer_;
  OutboxJournal journal_;
  std::vector<Slot> slots_;  // oldest first
  std::unordered_map<std::string, std::size_t> index_;
  // The waiting forms: never tried (in order), due again (oldest first), pausing (soonest first).
  // A form may stand in them after it stopped waiting; it is skipped when it comes up.
  mutable std::deque<std::size_t> fresh_;
  mutable std::priority_queue<std::size_t, std::vector<std::size_t>, std::greater<>> retry_;
  mutable std::priority_queue<Paused, std::vector<Paused>, std::greater<>> paused_;
  std::vector<std::size_t> unstored_;            // forms the file could not take yet
  mutable std::vector<std::size_t> unanswered_;  // forms of this process still without a first answer
  std::shared_ptr<WebRequest> inFlight_;
  std::size_t inFlightSlot_ = 0;
  double nextRightTry_ = 0;
  double nextLook_ = 0;
  bool announced_ = false;
  bool unreadable_ = false;
  bool reportAll_ = false;
  std::mt19937_64 random_;
};

}  // namespace trainer
