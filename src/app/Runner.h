#pragma once
// Runs content on a host: the frame loop (fixed frame time, as fast as the machine allows, or
// paced to the wall clock) and the scripted trainee that drives it.
#include <csignal>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "app/TraineeScript.h"
#include "platform/Host.h"
#include "run/FrameInput.h"
#include "run/FrameStep.h"
#include "run/Recording.h"

namespace trainer::run {
class Recorder;
}

namespace trainer::app {

// The exit codes of the program.
inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // an expectation failed, a wait timed out, the run ran out of time
inline constexpr int kExitUsage = 2;   // bad usage, content or script

struct RunOptions {
  double fps = 72;
  double timeScale = 1;
  bool realtime = false;
  double maxSeconds = 3600;   // scene time
  double clickTimeout = 120;  // scene time a click, toggle or key waits for its control
  double uploadWait = 30;     // wall seconds the end of a run waits for the upload outbox
};

struct Outcome {
  int exitCode = kExitOk;
  std::string message;  // empty on success
};

class Runner {
 public:
  // Prints every log line of the host to `out` for as long as the runner lives.
  Runner(Host& host, RunOptions options, std::ostream& out);
  ~Runner();
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;

  // Starts the scene given by name or build index, or the first scene of the list when `scene`
  // is empty. Fails with kExitUsage when there is no such scene or it does not load.
  Outcome start(const std::string& scene = {});
  // Drives the running content with the script to its end (or its `end` command).
  Outcome run(const TraineeScript& script);
  // Runs frames until --max-seconds of scene time have passed; reaching it is a failure.
  Outcome runUnscripted();

  // Once the frames have ended: lets the upload outbox deliver what is in flight or due, without
  // running frames, for at most --upload-wait seconds of wall time. An interrupted run does not
  // wait; its forms stay in the outbox.
  void settleUploads();

  // Before start(): the run is written down by `recorder` from its start scene on; `facts` gives
  // what the host does not know (the content's digest, the driver).
  void record(run::Recorder& recorder, run::RecordingFacts facts);

  // Set from a signal handler; the loop stops between frames and the run fails.
  void setStopFlag(const volatile std::sig_atomic_t* flag) { stop_ = flag; }

  // Scene time since the run started.
  double elapsed() const;

 private:
  enum class WaitResult { Ready, TimedOut, OutOfTime };
  struct Echo;

  void frame();
  bool outOfTime() const;
  // Runs frames until `ready` holds, at most `timeout` seconds of scene time.
  WaitResult waitUntil(const std::function<bool()>& ready, double timeout);
  void echo(const TraineeCommand& command);
  // Returns a failure message, empty when the command succeeded.
  std::string execute(const TraineeCommand& command);
  std::string clickControl(const TraineeCommand& command, bool toggle);
  std::string typeText(const TraineeCommand& command);
  std::string waitScene(const TraineeCommand& command);
  std::string expectPref(const TraineeCommand& command) const;
  std::string expectText(const TraineeCommand& command) const;
  std::string aim(const TraineeCommand& command);
  std::string point(const TraineeCommand& command);
  // Runs the next frame with the input as the commands have left it.
  std::string applyInput();
  std::string outOfTimeMessage() const;

  Host& host_;
  RunOptions options_;
  run::FrameStep frames_{host_};
  run::FrameInput input_;
  run::Recorder* recorder_ = nullptr;
  run::RecordingFacts facts_;
  std::ostream& out_;
  std::shared_ptr<Echo> echo_;
  double startTime_ = 0;
  double wallStart_ = 0;
  const volatile std::sig_atomic_t* stop_ = nullptr;
  bool stopped_ = false;
  // Wall seconds that frames of a fixed duration may still wait for first answers of the upload.
  double answerWaitLeft_ = 5;
};

// The anchor the pointer's ray leaves from now, as the rig has it: the pointer's origin, which
// follows whichever source changed last; before it has one, the anchor that the next frame gives
// it. Null when there is none.
SceneObject* activeAnchor(Host& host);

// Where the trainee's pointer ray starts: that anchor, else the head (the main camera's object),
// else where the latest frame's pointer started.
glm::vec3 pointerOrigin(Host& host);

}  // namespace trainer::app
