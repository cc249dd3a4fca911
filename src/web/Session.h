#pragma once
// One run of content in the browser: the content, the host, the input record the page writes and
// the view it reads. The C entry points hold one; tests hold their own with in-memory services.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "platform/Log.h"
#include "run/FrameInput.h"
#include "run/FrameStep.h"
#include "run/Recorder.h"
#include "run/Run.h"
#include "view/View.h"
#include "view/ViewFormat.h"

namespace trainer::web {

// The longest frame the host is given: a hidden tab that wakes up does not race the timeline.
inline constexpr double kMaxFrameSeconds = 0.1;
// 0 for a negative or non-finite time, else at most kMaxFrameSeconds.
double cappedFrameSeconds(double elapsed);
// Entries of the input record's list of ready clips.
inline constexpr std::uint32_t kReadyVideoSlots = Input::readyVideosEnd_ - Input::readyVideos + 1;

// The recording of a run that has ended, with the identities the run's forms were sent under.
struct FinishedRun {
  std::string recording;
  std::vector<std::string> forms;
};

// Runs end where the trainee is back at the first scene of the list: the run's recording is then
// finished, and a new run begins on a new host, so that every recording starts from a host as
// new as the one that plays it again.
class Session {
 public:
  using Print = std::function<void(const std::string& line)>;
  using MakeServices = std::function<Services(Log& log)>;

  // Every log line goes to `print` as "[  12.347] text".
  explicit Session(Print print);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Loads and checks the content, builds the host on the services and starts `scene` (a name or
  // a build index; empty: the first scene). Returns what went wrong, empty on success.
  std::string start(const std::string& contentDir, const std::string& uploadUrl, const std::string& scene,
                    const MakeServices& makeServices);
  // Before `start`: whether the host shows the controls for trainers and authors.
  void setAuthorMode(bool on) { authorMode_ = on; }

  std::uint32_t* input() { return input_.data(); }
  // One host frame with the input record applied in its input step (its time and values put on the
  // recording's grids); then the view is filled and the touchpad events of the input record are
  // cleared. A frame that brings the trainee back to the first scene ends the run.
  void frame(double elapsedSeconds);

  // The record id of the front-most clickable control a ray meets now (world coordinates), 0 for
  // none: the page asks at a press whether it lands on a control or starts a drag of the view.
  std::uint32_t controlAt(const glm::vec3& origin, const glm::vec3& direction);

  // Presses the on-screen key labelled `label` in the next frame, as the trainee's `type` does;
  // returns its record id, 0 when no clickable key has that label.
  std::uint32_t pressKey(const std::string& label);
  // The record id of the clickable key labelled `label` now, by the same rule; 0 for none.
  std::uint32_t keyWithLabel(const std::string& label);

  const View& view() const { return view_; }
  Host& host() { return live_->run->host(); }

  // The runs that have ended, oldest first, until they are taken.
  std::deque<FinishedRun>& finished() { return finished_; }
  // The current run's recording so far, closed as if the run ended now; the run goes on.
  std::string recordingSoFar();

 private:
  // One run: the recorder outlives the host, whose store and files report to it.
  struct Live {
    explicit Live(const Print& print) : run(std::make_unique<run::Run>(print)) {}
    run::Recorder recorder;
    std::unique_ptr<run::Run> run;
    std::optional<run::FrameStep> step;
    std::string firstScene;
    bool left = false;  // the run has been outside the first scene
  };
  std::string begin(const std::string& scene);
  run::FrameInput readInput() const;
  void endRun();

  Print print_;
  std::unique_ptr<Live> live_;
  View view_;
  std::array<std::uint32_t, Input::words> input_{};
  run::FrameTimeGrid grid_;
  bool authorMode_ = false;
  std::string contentDir_;
  std::string uploadUrl_;
  MakeServices makeServices_;
  std::deque<FinishedRun> finished_;
  std::vector<run::ControlClick> keyClicks_;  // keys pressed for the next frame
};

}  // namespace trainer::web
