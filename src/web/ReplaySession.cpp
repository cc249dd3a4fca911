/*
 * Plays a recording step by step and fills a view from the replay's host. open() stores the bytes
 * and the folder, because reopen() needs them again each time playTo() has to go back. Stepping
 * ends as soon as a step yields an outcome, and stateJson() and marksJson() report on that same
 * replay.
 */
#include "web/ReplaySession.h"

#include <nlohmann/json.hpp>

#include "platform/Host.h"
#include "platform/RoutineScheduler.h"
#include "platform/Selectable.h"

namespace trainer::web {

namespace {

nlohmann::json vec(const glm::vec3& v) { return nlohmann::json::array({v.x, v.y, v.z}); }

std::string verdictOf(const std::optional<run::ReplayOutcome>& outcome) {
  if (!outcome) return "playing";
  switch (outcome->kind) {
    case run::ReplayOutcome::Kind::Matched:
      return "matched";
    case run::ReplayOutcome::Kind::Diverged:
      return "diverged";
    case run::ReplayOutcome::Kind::Refused:
      return "refused";
  }
  return "refused";
}

}  // namespace

std::string ReplaySession::reopen() {
  outcome_.reset();
  // Destroys the old replay before the new one is built; the assignment alone would have both
  // alive for a moment.
  replay_.reset();
  replay_ = std::make_unique<run::Replay>(print_);
  if (auto refused = replay_->open(bytes_, contentDir_, print_)) {
    replay_.reset();
    return refused->message;
  }
  return {};
}

std::string ReplaySession::open(std::string bytes, const std::string& contentDir) {
  bytes_ = std::move(bytes);
  contentDir_ = contentDir;
  if (std::string why = reopen(); !why.empty()) return why;
  // The start scene, so the first drawing has something to show.
  outcome_ = replay_->step();
  view_.fill(replay_->host());
  return {};
}

// A replay only runs forward, so going from 10 s back to 4 s reopens it and steps from the start.
// The slack on both comparisons keeps a request for the current time, off by rounding, from
// rewinding or stepping.
void ReplaySession::playTo(double seconds) {
  if (!replay_) return;
  if (seconds + kTimeSlack < replay_->host().time()) {
    if (!reopen().empty()) return;
    outcome_ = replay_->step();
  }
  while (!outcome_ && replay_->host().time() + kTimeSlack < seconds) outcome_ = replay_->step();
  // Filled once after the last step, so the steps passed on the way are not drawn.
  view_.fill(replay_->host());
}

// Without a replay the text has only the verdict and message. With one, `pointer` and `hit` are
// present even when there is nothing to report, as null.
std::string ReplaySession::stateJson() {
  nlohmann::json j;
  j["verdict"] = verdictOf(outcome_);
  j["message"] = outcome_ ? outcome_->message : "";
  if (!replay_) return j.dump();
  Host& host = replay_->host();
  j["time"] = host.time();
  j["duration"] = replay_->duration();
  j["played"] = replay_->played();
  j["frames"] = replay_->frames();
  j["scene"] = host.loader().activeSceneName();
  const UiInput& ui = host.uiInput();
  j["pointer"] = nullptr;
  if (const auto& p = ui.pointer())
    j["pointer"] = {{"origin", vec(p->origin)},
                    {"direction", vec(p->direction)},
                    {"down", p->down},
                    {"gaze", ui.source() == UiInput::Source::Gaze}};
  j["hit"] = nullptr;
  if (const auto& hit = ui.hit(); hit && hit->control)
    j["hit"] = {{"point", vec(hit->point)}, {"control", hit->control->object().path()}};
  return j.dump();
}

std::string ReplaySession::marksJson() const {
  nlohmann::json marks = nlohmann::json::array();
  if (replay_)
    for (const run::ReplayMark& m : replay_->marks())
      marks.push_back({{"time", m.time}, {"control", m.control}, {"answer", m.answer}});
  return marks.dump();
}

}  // namespace trainer::web
