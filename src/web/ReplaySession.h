#pragma once
// A recorded run played again for a page to draw: the same host as the run's, frame by frame up to
// the time the page asks for, with the view filled as a live session fills it. Going back plays
// again from the start at full speed, then draws.
#include <functional>
#include <memory>
#include <string>

#include "run/Replay.h"
#include "view/View.h"

namespace trainer::web {

class ReplaySession {
 public:
  using Print = std::function<void(const std::string& line)>;

  explicit ReplaySession(Print print) : print_(std::move(print)) {}

  // Checks the recording and the content, and builds its host; what is wrong, empty when all is well.
  std::string open(std::string bytes, const std::string& contentDir);
  // Plays until the run's time reaches `seconds` (from the start again when it lies behind), or
  // the recording ends; then fills the view.
  void playTo(double seconds);

  const View& view() const { return view_; }
  run::Replay& replay() { return *replay_; }
  const std::optional<run::ReplayOutcome>& outcome() const { return outcome_; }
  // Where the run is, as JSON: its time and frames, the verdict once there is one, and the pointer
  // of the latest frame with what it hit (in the host's world).
  std::string stateJson();
  // The moments of the time line, as JSON: [{"time", "control", "answer"}].
  std::string marksJson() const;

 private:
  std::string reopen();

  Print print_;
  std::string bytes_;
  std::string contentDir_;
  std::unique_ptr<run::Replay> replay_;
  std::optional<run::ReplayOutcome> outcome_;
  View view_;
};

}  // namespace trainer::web
