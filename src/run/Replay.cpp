/*
 * Plays a recording back on a newly built host and ends at the first point where the run and the
 * recording disagree. open() decodes the bytes once for the time line and the click marks, then
 * loads the content and prepares an in-memory store and file system. Each step() takes pieces
 * through a one-piece lookahead, next_, and runs the scene start or one frame. What the run does
 * arrives through event() and gathers in events_, which is checked against the recording before
 * the next step.
 */
#include "run/Replay.h"

#include <fmt/format.h>

#include <utility>

#include "content/Content.h"
#include "platform/Host.h"
#include "platform/WebClient.h"
#include "run/ObservedServices.h"
#include "run/SceneStart.h"

namespace trainer::run {

namespace {

std::string stepName(std::uint64_t step, double time) {
  if (step == 0) return fmt::format("the start scene ({:.3f} s)", time);
  return fmt::format("frame {} ({:.3f} s)", step, time);
}

}  // namespace

// The callback holds this object's address, which stays good because a Replay cannot be copied or
// moved.
Replay::Replay(Print print)
    : print_(std::move(print)), run_([this](const std::string& line) {
        if (print_) print_(line);
      }) {}

Replay::~Replay() = default;

std::optional<ReplayOutcome> Replay::open(std::string bytes, const std::string& contentDir,
                                          const Print& issues) {
  using Kind = ReplayOutcome::Kind;
  bytes_ = std::move(bytes);
  if (auto problem = RecordingReader::check(bytes_)) return ReplayOutcome{Kind::Refused, problem->message};
  // Read through once before anything runs: a recording that does not decode to its end is
  // refused whole, and the time line is known before the first frame.
  {
    RecordingReader pass(bytes_);
    std::uint64_t step = 0;
    double time = 0;
    bool wrote = false;
    std::size_t stepMarks = 0;
    // A store write may follow the click within the same step, so marks get their answer only when
    // the step closes. With five marks and stepMarks at 2, indices 3 and 4 are set.
    auto endStep = [&] {
      for (std::size_t i = marks_.size() - stepMarks; i < marks_.size(); ++i) marks_[i].answer = wrote;
      wrote = false;
      stepMarks = 0;
    };
    while (auto piece = pass.next()) {
      // A frame's record comes before its events, so meeting the next one closes the step before.
      // Three alike frames of 0.02 s at time scale 2 add 3 to step and 0.12 s to time.
      if (const auto* f = std::get_if<FrameRecord>(&*piece)) {
        endStep();
        step += f->count;
        time += static_cast<double>(f->count) * f->seconds * pass.facts().timeScale;
        frames_ += f->count;
      } else if (const auto* e = std::get_if<RunEvent>(&*piece)) {
        if (e->kind == RunEvent::Kind::Click) {
          // A click ends its frame's time, so it is marked where that frame ends.
          marks_.push_back({step, time, e->name, false});
          ++stepMarks;
        }
        wrote |= e->kind == RunEvent::Kind::StoreInt || e->kind == RunEvent::Kind::StoreString;
      } else if (std::holds_alternative<StartMark>(*piece)) {
        endStep();
      }
    }
    endStep();
    // next() comes back empty both after the end record and on a decoding failure; problem() tells
    // them apart.
    if (pass.problem()) return ReplayOutcome{Kind::Refused, pass.problem()->message};
    duration_ = time;
    facts_ = pass.facts();
  }
  if (const auto failed = run_.load(contentDir, issues)) return ReplayOutcome{Kind::Refused, failed->message};
  if (run_.content().digest() != facts_.contentDigest)
    return ReplayOutcome{
        Kind::Refused,
        fmt::format("it was recorded with other content (its digest {:016x}; the content in {} "
                    "has {:016x})",
                    facts_.contentDigest, contentDir, run_.content().digest())};

  Services services;
  auto store = std::make_unique<MemoryPrefStore>();
  // The store is filled before observed() wraps it, so these keys are not reported as things the
  // replay did.
  for (const auto& [key, value] : facts_.store) {
    if (const auto* n = std::get_if<std::int32_t>(&value))
      store->setInt(key, *n);
    else
      store->setString(key, std::get<std::string>(value));
  }
  auto files = std::make_unique<MemoryFileSystem>(facts_.dataPath);
  // Kept before ownership moves on, so step() can put file seeds straight into the inner file
  // system without raising events.
  files_ = files.get();
  services.prefs = std::move(store);
  services.files = std::move(files);
  // What an endpoint answers decides only what the log says, so nothing is sent again.
  services.web = std::make_unique<OfflineWebClient>();
  Settings settings;
  settings.dataDir = facts_.dataPath;
  settings.contentDir = contentDir;
  settings.authorMode = facts_.authorMode;
  Host& host = run_.open(observed(std::move(services), *this), settings);
  host.setTimeScale(facts_.timeScale);
  host.log().addSink([this](double time, std::string_view line) {
    if (print_) print_(formatLogLine(time, line));
  });
  step_.emplace(host);
  step_->observe(this);
  reader_.emplace(bytes_);
  return std::nullopt;
}

void Replay::event(RunEvent event) {
  outcomeDigest_.event(event);
  events_.push_back(std::move(event));
}

// Reads ahead only when next_ is empty; a caller consumes the piece by resetting next_. Still
// empty afterwards means the end or a decoding failure.
std::optional<RecordingPiece>& Replay::peek() {
  if (!next_) next_ = reader_->next();
  return next_;
}

// Keeps the outcome, so a later step() returns it again without running anything.
ReplayOutcome& Replay::finishWith(ReplayOutcome outcome) {
  outcome_ = std::move(outcome);
  return *outcome_;
}

// Takes the recorded events up to the next other piece, so the step's own record must already be
// out of next_. Events are matched by position: the same ones in another order count as a
// divergence.
std::optional<ReplayOutcome> Replay::compare(double time) {
  std::vector<RunEvent> recorded;
  while (peek() && std::holds_alternative<RunEvent>(*next_)) {
    recorded.push_back(std::get<RunEvent>(std::move(*next_)));
    next_.reset();
  }
  std::vector<RunEvent> live = std::move(events_);
  events_.clear();
  // Runs to the longer list's length: with 2 recorded events matched and 3 live ones, index 2
  // reports the extra live one.
  for (std::size_t i = 0; i < recorded.size() || i < live.size(); ++i) {
    if (i < recorded.size() && i < live.size() && recorded[i] == live[i]) continue;
    std::string what;
    if (i < recorded.size() && i < live.size())
      what = fmt::format("the recorded run {}; the replay {}", recorded[i].describe(), live[i].describe());
    else if (i < recorded.size())
      what = fmt::format("the recorded run {}; the replay did not", recorded[i].describe());
    else
      what = fmt::format("the replay {}; the recorded run did not", live[i].describe());
    return finishWith(
        {ReplayOutcome::Kind::Diverged, fmt::format("{}: {}", stepName(played_, time), what), played_, time});
  }
  return std::nullopt;
}

std::optional<ReplayOutcome> Replay::step() {
  using Kind = ReplayOutcome::Kind;
  if (outcome_) return outcome_;
  if (!reader_) return finishWith({Kind::Refused, "no recording is open"});
  // A data file's first contents go in before the step that first touched it.
  while (peek() && std::holds_alternative<FileSeed>(*next_)) {
    const FileSeed& seed = std::get<FileSeed>(*next_);
    // No text means the file did not exist when first touched, so the replay must not find one
    // either.
    if (seed.text)
      files_->writeText(seed.path, *seed.text);
    else
      files_->deleteFile(seed.path);
    next_.reset();
  }
  if (!peek()) {
    const auto& problem = reader_->problem();
    return finishWith({Kind::Refused, problem ? problem->message : "it ends without its end record"});
  }
  RecordingPiece piece = std::move(*next_);
  next_.reset();
  const double time = host().time();

  if (std::holds_alternative<StartMark>(piece)) {
    if (started_) return finishWith({Kind::Refused, "it is damaged: it starts twice"});
    if (const auto failed = startScene(host(), facts_.scene))
      return finishWith({Kind::Diverged, fmt::format("{}: {}", stepName(0, time), failed->message), 0, time});
    started_ = true;
    step_->started();
    return compare(time);
  }
  if (auto* f = std::get_if<FrameRecord>(&piece)) {
    if (!started_) return finishWith({Kind::Refused, "it is damaged: a frame comes before the start"});
    input_ = f->input;
    ++played_;
    step_->run(f->seconds, f->input);
    // With count 3, the first two calls put the piece back with 2 and then 1 left, and diverge if
    // the frame did anything; the third goes to compare(), which reads the events that follow.
    if (f->count > 1) {
      // The rest of a run of frames alike, each of them without events of its own.
      --f->count;
      next_ = std::move(piece);
      std::vector<RunEvent> live = std::move(events_);
      events_.clear();
      if (!live.empty())
        return finishWith({Kind::Diverged,
                           fmt::format("{}: the replay {}; the recorded run did not", stepName(played_, time),
                                       live.front().describe()),
                           played_, time});
      return std::nullopt;
    }
    return compare(time);
  }
  if (const auto* end = std::get_if<EndRecord>(&piece)) {
    if (end->frames != played_)
      return finishWith(
          {Kind::Refused, fmt::format("it is damaged: it says it holds {} frames, not the {} it has",
                                      end->frames, played_)});
    const std::uint64_t outcome = outcomeDigest_.value();
    if (outcome != end->outcome)
      return finishWith({Kind::Diverged,
                         fmt::format("at the end ({:.3f} s): the outcome differs (the store or the results "
                                     "files): digest {:016x} recorded, {:016x} replayed",
                                     time, end->outcome, outcome),
                         played_, time});
    return finishWith(
        {Kind::Matched,
         fmt::format("the replay of {} frames ({:.3f} s) ends with the recorded outcome ({:016x})", played_,
                     time, outcome)});
  }
  // Seeds, the start, frames and the end are handled above, so only a RunEvent gets here: one that
  // compare() did not take up directly after a start or a frame.
  return finishWith({Kind::Refused, "it is damaged: something the run did comes before it began"});
}

ReplayOutcome Replay::play() {
  for (;;)
    if (auto outcome = step()) return *outcome;
}

}  // namespace trainer::run
