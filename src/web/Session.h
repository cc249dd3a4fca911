#pragma once
// One run of content in the browser: the content, the host, the input record the page writes and
// the view it reads. The C entry points hold one; tests hold their own with in-memory services.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Host.h"
#include "platform/Log.h"
#include "run/Run.h"
#include "web/View.h"
#include "web/ViewFormat.h"

namespace trainer::web {

// The longest frame the host is given: a hidden tab that wakes up does not race the timeline.
inline constexpr double kMaxFrameSeconds = 0.1;
// 0 for a negative or non-finite time, else at most kMaxFrameSeconds.
double cappedFrameSeconds(double elapsed);
// While the page plays the clips: how long a clip may keep its player waiting for the page's word
// that it can play. A file that never loads then counts as prepared, and the page shows its
// stand-in; a few seconds is as long as a trainee should look at an empty sphere.
inline constexpr double kClipMediaWaitSeconds = 4;
// Entries of the input record's list of ready clips.
inline constexpr std::uint32_t kReadyVideoSlots = Input::readyVideosEnd_ - Input::readyVideos + 1;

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
  // One host frame with the input record applied in its input step; then the view is filled and
  // the touchpad events of the input record are cleared.
  void frame(double elapsedSeconds);

  const View& view() const { return view_; }
  Host& host() { return run_.host(); }

 private:
  void applyInput();
  void applyClipReadiness();

  Print print_;
  run::Run run_;
  View view_;
  std::array<std::uint32_t, Input::words> input_{};
  bool authorMode_ = false;
};

}  // namespace trainer::web
