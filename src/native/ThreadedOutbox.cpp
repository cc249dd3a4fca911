/*
 * Hands forms to a worker thread and mirrors their progress back. submit() puts a copy in entries_
 * and queues the form in inbox_; run() empties that queue into an OutboxDelivery that it alone
 * holds, whose callback publish() overwrites the mirrored entry. One mutex guards the queue, the
 * flags, the mirror and the waiting log lines, and run() lets it go before calling the delivery or
 * the web client, since their callbacks lock it again. changed_ tells wait() that a pass is over.
 */
#include "native/ThreadedOutbox.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

namespace trainer {

namespace {
// The longest the thread sleeps without a reason to wake; a stop or a new form wakes it at once.
constexpr double kLongestSleep = 1.0;
}  // namespace

// Members are built in the order they are declared, so blocked_ reads endpoint_, already filled,
// rather than the parameter that was moved from.
ThreadedOutbox::ThreadedOutbox(FileSystem& files, std::string endpoint, LogFn log, CurlWebClient::Options web,
                               OutboxDelivery::Options options)
    : files_(files),
      endpoint_(std::move(endpoint)),
      blocked_(OutboxDelivery::blockedBy(endpoint_)),
      log_(std::move(log)),
      options_(options),
      web_(std::make_unique<CurlWebClient>(web, [this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        hasLines_.store(true, std::memory_order_release);
      })) {
  std::random_device device;
  random_.seed((std::uint64_t{device()} << 32) ^ device() ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  // Busy until the thread has read the file: earlier forms may be due.
  busy_ = blocked_.empty();
  thread_ = std::thread([this] { run(); });
}

ThreadedOutbox::~ThreadedOutbox() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  web_->wake();
  thread_.join();
  // With the thread joined no more lines can come, so this last drain passes on those written
  // while it was closing.
  drain();
}

void ThreadedOutbox::run() {
  OutboxDelivery outbox(
      files_, *web_, endpoint_,
      [this](std::string_view line) {
        std::lock_guard lock(mutex_);
        lines_.emplace_back(line);
        hasLines_.store(true, std::memory_order_release);
      },
      options_, {}, [this](const OutboxEntry& e) { publish(e); });
  for (;;) {
    std::vector<Handed> handed;
    bool all = false;
    bool retry = false;
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      stopping = stop_;
      handed.swap(inbox_);
      all = reportAll_;
      // retryNow_ is spent by one pass, while reportAll_ stays set and is passed on every time
      // round.
      retry = std::exchange(retryNow_, false);
    }
    if (all) outbox.reportAll();
    if (retry) outbox.retryNow();
    // A form handed over goes into the file even when the program is closing.
    for (Handed& h : handed) outbox.submit(std::move(h.id), std::move(h.body), std::move(h.reporter));
    if (stopping) break;
    web_->poll();
    outbox.poll();
    {
      std::lock_guard lock(mutex_);
      // A form handed over since the swap above is still in inbox_; counting it keeps
      // wait(Until::Idle) from returning before it is seen.
      busy_ = outbox.busy() || (!inbox_.empty() && blocked_.empty());
    }
    changed_.notify_all();
    // A request in flight wakes the wait when its answer comes; a new form or a stop wakes it too.
    web_->wait(outbox.sending() ? kLongestSleep : std::min(kLongestSleep, outbox.nextWake()));
  }
  std::lock_guard lock(mutex_);
  busy_ = false;
}

void ThreadedOutbox::publish(const OutboxEntry& e) {
  std::lock_guard lock(mutex_);
  auto it = index_.find(e.id);
  if (it == index_.end()) {
    // Entries are not removed, so a position stays good: with three held, the new one gets 3, its
    // place after the push.
    index_.emplace(e.id, entries_.size());
    entries_.push_back(e);
  } else {
    entries_[it->second] = e;
  }
}

OutboxReceipt ThreadedOutbox::submit(std::string body) {
  auto reporter = std::make_shared<int>(0);
  std::string id;
  {
    std::lock_guard lock(mutex_);
    do {
      // 48 random bits as twelve hex digits, so 0xabc becomes 000000000abc; an id already in
      // index_ is drawn again.
      id = fmt::format("{:012x}", random_() & 0xffffffffffffull);
    } while (index_.count(id));
    OutboxEntry e;
    e.id = id;
    e.body = body;
    index_.emplace(id, entries_.size());
    entries_.push_back(std::move(e));
    inbox_.push_back({id, std::move(body), reporter});
    unanswered_.push_back(id);
    busy_ = busy_ || blocked_.empty();
  }
  web_->wake();
  return {std::move(id), std::move(reporter)};
}

std::optional<OutboxEntry> ThreadedOutbox::entry(const std::string& id) const {
  std::lock_guard lock(mutex_);
  auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  return entries_[it->second];
}

std::vector<OutboxEntry> ThreadedOutbox::entries() const {
  std::lock_guard lock(mutex_);
  return entries_;
}

void ThreadedOutbox::drain() {
  // Called every frame: a frame with no line waiting takes no lock.
  if (!hasLines_.load(std::memory_order_acquire)) return;
  std::vector<std::string> lines;
  {
    std::lock_guard lock(mutex_);
    lines.swap(lines_);
    // Cleared under the lock: done later, it could wipe the flag of a line added after the swap
    // and leave that line waiting.
    hasLines_.store(false, std::memory_order_relaxed);
  }
  if (log_)
    for (const std::string& line : lines) log_(line);
}

void ThreadedOutbox::poll() { drain(); }

bool ThreadedOutbox::busy() const {
  std::lock_guard lock(mutex_);
  return busy_;
}

void ThreadedOutbox::reportAll() {
  {
    std::lock_guard lock(mutex_);
    reportAll_ = true;
  }
  web_->wake();
}

void ThreadedOutbox::retryNow() {
  {
    std::lock_guard lock(mutex_);
    retryNow_ = true;
  }
  web_->wake();
}

bool ThreadedOutbox::awaiting() const {
  // Forms with a first answer are dropped for good, so later calls look at fewer. With a blocked
  // endpoint, being filed is answer enough; otherwise an attempt or a delivery is needed too.
  std::erase_if(unanswered_, [this](const std::string& id) {
    const OutboxEntry& e = entries_[index_.at(id)];
    return e.filed && (!blocked_.empty() || e.attempts > 0 || e.state == OutboxEntry::State::Delivered);
  });
  return !unanswered_.empty();
}

bool ThreadedOutbox::awaitingAnswer() const {
  std::lock_guard lock(mutex_);
  return awaiting();
}

bool ThreadedOutbox::wait(Until until, double seconds) {
  auto done = [&] { return until == Until::Idle ? !busy_ : !awaiting(); };
  // Fixed once, so a wait of 2 seconds woken ten times still ends after 2.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  bool came = false;
  for (;;) {
    drain();
    std::unique_lock lock(mutex_);
    if (done()) {
      came = true;
      break;
    }
    if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
      came = done();
      break;
    }
  }
  drain();
  return came;
}

}  // namespace trainer
