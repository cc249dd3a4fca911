#include "platform/OutboxDelivery.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <map>
#include <set>

#include "platform/UploadEndpoint.h"

namespace trainer {

namespace {

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// 64-bit FNV-1a: stable across runs and builds, which is all an identity made from text needs.
std::uint64_t textHash(std::string_view text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string plural(std::size_t n, const char* one, const char* many) {
  return fmt::format("{} {}", n, n == 1 ? one : many);
}

}  // namespace

std::vector<OutboxLine> parseOutbox(const std::vector<std::string>& lines) {
  std::vector<OutboxLine> out;
  std::set<std::string> ids;
  std::map<std::string, int> seen;  // bodies without an identity, by how often they came
  for (const std::string& line : lines) {
    const auto tab = line.find('\t');
    OutboxLine l;
    if (tab != std::string::npos && tab > 0) {
      l.id = line.substr(0, tab);
      l.body = line.substr(tab + 1);
    } else {
      l.body = tab == std::string::npos ? line : line.substr(1);
    }
    if (l.body.empty()) continue;
    if (l.id.empty()) {
      const int n = ++seen[l.body];
      l.id = fmt::format("{:016x}", textHash(l.body));
      if (n > 1) l.id += fmt::format("-{}", n);
    }
    if (ids.insert(l.id).second) out.push_back(std::move(l));
  }
  return out;
}

OutboxDelivery::OutboxDelivery(FileSystem& files, WebClient& web, std::string endpoint, LogFn log,
                               Options options, Clock clock)
    : files_(files),
      web_(web),
      endpoint_(std::move(endpoint)),
      problem_(uploadEndpointProblem(endpoint_)),
      log_(std::move(log)),
      options_(options),
      clock_(clock ? std::move(clock) : Clock(steadySeconds)) {
  if (!problem_.empty()) blocked_ = endpoint_.empty() ? problem_ : "upload endpoint refused: " + problem_;
  std::random_device device;
  random_.seed((std::uint64_t{device()} << 32) ^ device() ^
               static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::vector<OutboxLine> lines;
  if (!readFile(lines)) {
    unreadable_ = true;
    return;
  }
  for (auto& l : lines) {
    Slot s;
    s.entry.id = std::move(l.id);
    s.entry.body = std::move(l.body);
    s.entry.earlier = true;
    s.entry.stored = true;
    slots_.push_back(std::move(s));
  }
}

std::string OutboxDelivery::path() const {
  std::string p = files_.dataPath();
  p += kUploadOutboxFile;
  return p;
}

bool OutboxDelivery::readFile(std::vector<OutboxLine>& out) const {
  out.clear();
  if (!files_.exists(path())) return true;
  auto lines = files_.readLines(path());
  if (!lines) return false;
  out = parseOutbox(*lines);
  return true;
}

bool OutboxDelivery::rewrite() {
  std::vector<OutboxLine> lines;
  if (!readFile(lines)) return false;  // replacing a file it cannot read would lose its forms
  std::set<std::string> delivered, present;
  for (const Slot& s : slots_)
    if (s.entry.state == OutboxEntry::State::Delivered) delivered.insert(s.entry.id);
  std::erase_if(lines, [&](const OutboxLine& l) { return delivered.count(l.id) != 0; });
  for (const auto& l : lines) present.insert(l.id);
  // A form once stored but gone now was taken out by another process; only forms that never
  // reached the file are added.
  std::vector<Slot*> added;
  for (Slot& s : slots_)
    if (!s.entry.stored && s.entry.state != OutboxEntry::State::Delivered && !present.count(s.entry.id)) {
      lines.push_back({s.entry.id, s.entry.body});
      added.push_back(&s);
    }
  if (lines.empty()) {
    files_.deleteFile(path());
    return !files_.exists(path());
  }
  std::string text;
  for (const auto& l : lines) text += l.id + '\t' + l.body + '\n';
  if (!files_.writeText(path(), text)) return false;
  for (Slot* s : added) s->entry.stored = true;
  return true;
}

std::string OutboxDelivery::newId() {
  for (;;) {
    // Unique across every headset that sends to one service, not only within this outbox.
    std::string id = fmt::format("{:016x}{:016x}", random_(), random_());
    if (!entry(id)) return id;
  }
}

OutboxReceipt OutboxDelivery::submit(std::string body) {
  Slot s;
  s.entry.id = newId();
  s.entry.body = std::move(body);
  auto reporter = std::make_shared<int>(0);
  s.reporter = reporter;
  slots_.push_back(std::move(s));
  const std::string id = slots_.back().entry.id;
  if (!rewrite()) note("upload outbox could not be written; this run is sent without a copy");
  startNext();
  return {id, std::move(reporter)};
}

const OutboxEntry* OutboxDelivery::entry(const std::string& id) const {
  for (const Slot& s : slots_)
    if (s.entry.id == id) return &s.entry;
  return nullptr;
}

std::vector<OutboxEntry> OutboxDelivery::entries() const {
  std::vector<OutboxEntry> out;
  out.reserve(slots_.size());
  for (const Slot& s : slots_) out.push_back(s.entry);
  return out;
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
  for (;;) {
    if (inFlight_) {
      if (!inFlight_->isDone()) return;
      finish();
    }
    if (!startNext()) return;
  }
}

bool OutboxDelivery::startNext() {
  if (inFlight_ || !blocked_.empty()) return false;
  const double now = clock_();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    Slot& s = slots_[i];
    if (s.entry.state != OutboxEntry::State::Waiting || s.due > now) continue;
    s.entry.state = OutboxEntry::State::Sending;
    inFlight_ = web_.postForm(runAddress(endpoint_, s.entry.id), s.entry.body);
    inFlightSlot_ = i;
    return true;
  }
  return false;
}

void OutboxDelivery::finish() {
  const std::shared_ptr<WebRequest> request = std::move(inFlight_);
  inFlight_.reset();
  Slot& s = slots_[inFlightSlot_];
  OutboxEntry& e = s.entry;
  ++e.attempts;
  e.status = request->status();
  e.error = request->error();
  const bool report = reportAll_ || e.attempts > 1 || s.reporter.expired();
  const std::string who = fmt::format("{}upload {}", e.earlier ? "earlier " : "", e.id);
  if (request->succeeded()) {
    e.state = OutboxEntry::State::Delivered;
    const bool removed = rewrite();
    e.stored = !removed;
    if (report) note(fmt::format("{} {}", who, outboxOutcome(e, blocked_)));
    if (!removed)
      note("upload outbox could not be rewritten; a delivered run stays in it and may be sent again");
    return;
  }
  e.state = OutboxEntry::State::Waiting;
  const double pause = std::min(options_.longestPause, options_.firstPause * std::pow(2.0, e.attempts - 1));
  s.due = clock_() + pause;
  if (!e.stored) rewrite();  // the file may take it now
  if (report) note(fmt::format("{} {}, next try in {:g} s", who, outboxOutcome(e, blocked_), pause));
}

bool OutboxDelivery::busy() const {
  if (inFlight_) return true;
  if (!blocked_.empty()) return false;
  const double now = clock_();
  return std::any_of(slots_.begin(), slots_.end(), [now](const Slot& s) {
    return s.entry.state == OutboxEntry::State::Waiting && s.due <= now;
  });
}

void OutboxDelivery::note(const std::string& line) const {
  if (log_) log_(line);
}

}  // namespace trainer
