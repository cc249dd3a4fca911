/*
 * Forms are held in memory slots and posted one at a time, while the journal keeps their copies in
 * the outbox file. Slots are only appended, so a slot's index is its age and the handle that every
 * queue stores. A new form enters fresh_, startNext() sends it, and finish() marks it delivered or
 * parks it in paused_, from where hasDue() moves it to retry_. Deliveries and forms from other
 * processes arrive through apply(). Time passes only inside calls, so a caller has to keep calling
 * poll() or wait().
 */
#include "platform/OutboxDelivery.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/UploadEndpoint.h"

namespace trainer {

namespace {

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

// The member order matters: problem_ is worked out from endpoint_, and path() needs files_ before
// journal_ is built. An empty clock is replaced by steadySeconds.
OutboxDelivery::OutboxDelivery(FileSystem& files, WebClient& web, std::string endpoint, LogFn log,
                               Options options, Clock clock, Observer observer)
    : files_(files),
      web_(web),
      endpoint_(std::move(endpoint)),
      problem_(uploadEndpointProblem(endpoint_)),
      log_(std::move(log)),
      options_(options),
      clock_(clock ? std::move(clock) : Clock(steadySeconds)),
      observer_(std::move(observer)),
      journal_(files.share(path())) {
  blocked_ = blockedBy(endpoint_);
  std::random_device device;
  // The clock is mixed in because the standard lets random_device repeat its sequence, which would
  // give two runs the same identities.
  random_.seed((std::uint64_t{device()} << 32) ^ device() ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  OutboxJournal::Changes first;
  if (!journal_.refresh(first)) {
    // The queue starts empty then, and the message waits for the first poll().
    unreadable_ = true;
    return;
  }
  apply(first);
}

// An empty endpoint gives the bare problem, since nothing was refused; any other bad one gets the
// prefix.
std::string OutboxDelivery::blockedBy(const std::string& endpoint) {
  const std::string problem = uploadEndpointProblem(endpoint);
  if (problem.empty()) return {};
  return endpoint.empty() ? problem : "upload endpoint refused: " + problem;
}

// A request in flight is not waited for. If its form was stored, its line stays in the file and a
// later run finds it waiting.
OutboxDelivery::~OutboxDelivery() {
  OutboxJournal::Changes ignored;  // no one is left to send what they hold
  journal_.releaseRole(ignored);
}

std::string OutboxDelivery::path() const {
  std::string p = files_.dataPath();
  p += kUploadOutboxFile;
  return p;
}

std::size_t OutboxDelivery::addSlot(OutboxEntry entry, std::weak_ptr<const void> reporter, bool own) {
  const std::size_t i = slots_.size();
  // The identity is copied into the index before the entry is moved from on the next line.
  index_.emplace(entry.id, i);
  slots_.push_back({std::move(entry), 0, std::move(reporter), own});
  fresh_.push_back(i);
  changed(slots_[i]);
  return i;
}

void OutboxDelivery::changed(const Slot& slot) const {
  if (observer_) observer_(slot.entry);
}

// A first answer is left to the submitter while it holds its receipt; later answers are logged
// here. finish() raises attempts before asking, so the first answer counts as 1. Forms read from
// the file have an empty reporter, which counts as expired, so they are logged from the start.
bool OutboxDelivery::reports(const Slot& slot) const {
  return reportAll_ || slot.entry.attempts > 1 || slot.reporter.expired();
}

// Takes in what other processes did: the forms they handed over join the queue, the ones they
// delivered leave it.
void OutboxDelivery::apply(const OutboxJournal::Changes& changes) {
  for (const OutboxLine& line : changes.added) {
    if (index_.count(line.id)) continue;
    OutboxEntry e;
    e.id = line.id;
    e.body = line.body;
    e.earlier = true;
    e.filed = e.stored = true;
    addSlot(std::move(e), {}, false);
  }
  for (const auto& [id, status] : changes.delivered) {
    auto it = index_.find(id);
    if (it == index_.end()) continue;
    Slot& s = slots_[it->second];
    // A form being sent here keeps its state, as its own answer will settle it. The queues are not
    // searched for the slot; prune() drops it when it reaches the front.
    if (s.entry.state != OutboxEntry::State::Waiting) continue;
    s.entry.state = OutboxEntry::State::Delivered;
    s.entry.elsewhere = true;
    s.entry.status = status;
    changed(s);
    if (s.own && (reportAll_ || s.reporter.expired()))
      note(fmt::format("upload {} {}", s.entry.id, outboxOutcome(s.entry, blocked_)));
  }
}

// Sets filed whether or not the write worked: it means the file was tried, stored means it took
// the form.
void OutboxDelivery::store(std::size_t slot) {
  Slot& s = slots_[slot];
  OutboxJournal::Changes changes;
  s.entry.stored = journal_.add({s.entry.id, s.entry.body}, changes);
  s.entry.filed = true;
  // A slot is listed once, although store() runs again after each failed sending of an unstored
  // form.
  if (!s.entry.stored && std::find(unstored_.begin(), unstored_.end(), slot) == unstored_.end())
    unstored_.push_back(slot);
  changed(s);
  // Applied last, because a form added by another process can make slots_ reallocate and leave s
  // dangling.
  apply(changes);
}

// Two 64-bit draws make 32 hex digits; the loop draws again on a clash with a known form.
std::string OutboxDelivery::newId() {
  for (;;) {
    // Unique across every headset that sends to one service, not only within this outbox.
    std::string id = fmt::format("{:016x}{:016x}", random_(), random_());
    if (!index_.count(id)) return id;
  }
}

OutboxReceipt OutboxDelivery::submit(std::string body) {
  const std::string id = newId();
  // The number means nothing, only its lifetime does: once the receipt's copies are gone the weak
  // pointer expires and the log takes over reporting.
  auto reporter = std::make_shared<int>(0);
  submit(id, std::move(body), reporter);
  return {id, std::move(reporter)};
}

bool OutboxDelivery::submit(std::string id, std::string body, std::weak_ptr<const void> reporter) {
  if (index_.count(id)) return false;
  OutboxEntry e;
  e.id = std::move(id);
  e.body = std::move(body);
  const std::size_t slot = addSlot(std::move(e), std::move(reporter), true);
  unanswered_.push_back(slot);
  // The forms the file could not take before go first, in their order, should it take them now.
  std::vector<std::size_t> earlier;
  // Emptied before the loop, since store() puts the forms that fail again back into unstored_.
  earlier.swap(unstored_);
  for (std::size_t i : earlier)
    if (slots_[i].entry.state != OutboxEntry::State::Delivered && !slots_[i].entry.stored) store(i);
  store(slot);
  if (!slots_[slot].entry.stored) note("upload outbox could not be written; this run is sent without a copy");
  // Comes after the filing, so a process that ends during the request leaves a stored form behind
  // for the next run.
  startNext(clock_());
  return true;
}

std::optional<OutboxEntry> OutboxDelivery::entry(const std::string& id) const {
  auto it = index_.find(id);
  if (it == index_.end()) return std::nullopt;
  return slots_[it->second].entry;
}

std::vector<OutboxEntry> OutboxDelivery::entries() const {
  std::vector<OutboxEntry> out;
  out.reserve(slots_.size());
  for (const Slot& s : slots_) out.push_back(s.entry);
  return out;
}

// Only the heads are checked, which is enough because only heads are taken. Anything deeper is
// dropped when it comes up.
void OutboxDelivery::prune() const {
  auto waiting = [this](std::size_t i) { return slots_[i].entry.state == OutboxEntry::State::Waiting; };
  while (!fresh_.empty() && !waiting(fresh_.front())) fresh_.pop_front();
  while (!retry_.empty() && !waiting(retry_.top())) retry_.pop();
  while (!paused_.empty() && !waiting(paused_.top().second)) paused_.pop();
}

// Only moves the forms back in line; the next poll() or submit() starts them.
void OutboxDelivery::retryNow() {
  for (; !paused_.empty(); paused_.pop()) {
    slots_[paused_.top().second].due = 0;
    retry_.push(paused_.top().second);
  }
}

bool OutboxDelivery::hasDue(double now) const {
  // Pauses that have ended put their forms back in line.
  while (!paused_.empty() && paused_.top().first <= now) {
    // Ordered by slot from here on and no longer by due time, so the oldest form goes first.
    retry_.push(paused_.top().second);
    paused_.pop();
  }
  prune();
  return !fresh_.empty() || !retry_.empty();
}

// The right to send is tried for now and then while another process holds it; taking it brings
// what that process did.
bool OutboxDelivery::haveRight(double now) {
  // After a failed try nothing is asked again until roleRetry has passed. Taking the right has
  // just read the file, so the next look is put off by lookEvery.
  if (journal_.holdsRole()) return true;
  if (now < nextRightTry_) return false;
  OutboxJournal::Changes changes;
  const bool taken = journal_.takeRole(changes);
  apply(changes);
  if (taken)
    nextLook_ = now + options_.lookEvery;
  else
    nextRightTry_ = now + options_.roleRetry;
  return taken;
}

void OutboxDelivery::startNext(double now) {
  // The right is tried only when a form is due. What haveRight() brings in may show that form
  // delivered elsewhere, hence the second hasDue().
  if (inFlight_ || !blocked_.empty() || !hasDue(now) || !haveRight(now) || !hasDue(now)) return;
  std::size_t i = 0;
  // The lower slot is the older form: with 4 at the front of fresh_ and 2 on top of retry_, slot 2
  // goes first.
  if (!fresh_.empty() && (retry_.empty() || fresh_.front() < retry_.top())) {
    i = fresh_.front();
    fresh_.pop_front();
  } else {
    i = retry_.top();
    retry_.pop();
  }
  Slot& s = slots_[i];
  s.entry.state = OutboxEntry::State::Sending;
  changed(s);
  inFlight_ = web_.postForm(runAddress(endpoint_, s.entry.id), s.entry.body);
  inFlightSlot_ = i;
}

void OutboxDelivery::poll() {
  if (!announced_) {
    announced_ = true;
    if (unreadable_) note(fmt::format("upload outbox {} cannot be read; it is left as it is", path()));
    const auto earlier = static_cast<std::size_t>(
        std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return s.entry.earlier; }));
    const std::string kept = plural(earlier, "earlier upload", "earlier uploads") + " kept in the outbox";
    if (!endpoint_.empty() && !problem_.empty())
      note(fmt::format("upload endpoint {} refused: {}{}", shownUrl(endpoint_), problem_,
                       earlier ? "; " + kept : std::string()));
    else if (!problem_.empty() && earlier)
      note(fmt::format("{} ({})", kept, problem_));
  }
  // An outbox with nothing waiting and no right held has nothing to time: most frames of a run
  // pass here, and reading the clock would be the most of what they cost it.
  if (!inFlight_ && fresh_.empty() && retry_.empty() && paused_.empty() && !journal_.holdsRole()) return;
  // Read once for the whole pass, so a form that fails in the loop below, and is then paused
  // beyond this time, is not tried again in the same pass.
  const double now = clock_();
  // Settles a finished request and starts the next, until one is still pending or none can start.
  for (;;) {
    if (inFlight_) {
      if (!inFlight_->isDone()) break;
      finish();
    }
    startNext(now);
    if (!inFlight_ || !inFlight_->isDone()) break;
  }
  if (!journal_.holdsRole()) return;
  // The holder looks at the file now and then for the forms that other processes hand over.
  if (journal_.shared() && now >= nextLook_) {
    nextLook_ = now + options_.lookEvery;
    OutboxJournal::Changes changes;
    journal_.refresh(changes);
    apply(changes);
    startNext(now);
  }
  // Forms in a pause do not keep the right, so another process can send meanwhile.
  if (!inFlight_ && !hasDue(now)) {
    OutboxJournal::Changes changes;
    journal_.releaseRole(changes);
    apply(changes);
    // What the last look brought may be due at once: the right is taken again at the next try.
  }
}

void OutboxDelivery::finish() {
  const std::shared_ptr<WebRequest> request = std::move(inFlight_);
  inFlight_.reset();
  Slot& s = slots_[inFlightSlot_];
  OutboxEntry& e = s.entry;
  ++e.attempts;
  e.status = request->status();
  e.error = request->error();
  const bool report = reports(s);
  const std::string who = fmt::format("{}upload {}", e.earlier ? "earlier " : "", e.id);
  if (request->succeeded()) {
    e.state = OutboxEntry::State::Delivered;
    OutboxJournal::Changes changes;
    // A form that was never stored has no line to mark, so it counts as recorded. Stored stays
    // true only when the delivery line could not be written.
    const bool recorded = !e.stored || journal_.delivered(e.id, e.status, changes);
    e.stored = e.stored && !recorded;
    changed(s);
    if (report) note(fmt::format("{} {}", who, outboxOutcome(e, blocked_)));
    if (!recorded)
      note("upload outbox could not be rewritten; a delivered run stays in it and may be sent again");
    apply(changes);
    return;
  }
  e.state = OutboxEntry::State::Waiting;
  // With the default options the first failure pauses 5 s, the second 10 s, and the seventh 300 s,
  // as 5 * 64 = 320 is over the limit.
  const double pause = std::min(options_.longestPause, options_.firstPause * std::pow(2.0, e.attempts - 1));
  s.due = clock_() + pause;
  paused_.push({s.due, inFlightSlot_});
  changed(s);
  if (!e.stored) store(inFlightSlot_);  // the file may take it now
  if (report) note(fmt::format("{} {}, next try in {:g} s", who, outboxOutcome(e, blocked_), pause));
}

// Forms in a pause do not count, so waiting for Idle can end while failed forms are still
// undelivered.
bool OutboxDelivery::busy() const { return inFlight_ || (blocked_.empty() && hasDue(clock_())); }

// The result is a delay and not a time: a pause ending at 110 gives 6 when the clock says 104.
// Something overdue gives 0.
double OutboxDelivery::nextWake() const {
  constexpr double never = std::numeric_limits<double>::infinity();
  if (!blocked_.empty()) return never;
  const double now = clock_();
  double at = never;
  prune();
  if (!paused_.empty()) at = paused_.top().first;
  // Without the right, waiting forms can do nothing before the next try for it.
  if (!fresh_.empty() || !retry_.empty()) at = std::min(at, journal_.holdsRole() ? now : nextRightTry_);
  if (journal_.holdsRole() && journal_.shared()) at = std::min(at, nextLook_);
  return std::max(0.0, at - now);
}

// A failed first try is an answer too, as is a delivery by another process. When sending is
// blocked, having been filed is enough. Settled forms are dropped from the list for good.
bool OutboxDelivery::awaitingAnswer() const {
  std::erase_if(unanswered_, [this](std::size_t i) {
    const OutboxEntry& e = slots_[i].entry;
    return e.filed && (!blocked_.empty() || e.attempts > 0 || e.state == OutboxEntry::State::Delivered);
  });
  return !unanswered_.empty();
}

bool OutboxDelivery::wait(Until until, double seconds) {
  auto done = [&] { return until == Until::Idle ? !busy() : !awaitingAnswer(); };
  const double deadline = clock_() + seconds;
  for (;;) {
    web_.poll();
    poll();
    // Tested before the deadline, so a wait of 0 seconds still makes one full pass.
    if (done()) return true;
    const double now = clock_();
    if (now >= deadline) return false;
    // With a request in flight, nextWake() can be 0 for the forms queued behind it and the loop
    // would spin, so the deadline alone limits the wait.
    web_.wait(std::min(deadline - now, inFlight_ ? deadline - now : nextWake()));
  }
}

void OutboxDelivery::note(const std::string& line) const {
  if (log_) log_(line);
}

}  // namespace trainer
