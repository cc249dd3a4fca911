#pragma once
// Plays a recording through the same host, frame by frame, and compares what the run does with
// what the recording says it did: headless to the end for `trainer replay`, or a frame at a time
// for a page that draws it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "run/FrameStep.h"
#include "run/Recording.h"
#include "run/Run.h"
#include "run/RunObserver.h"

namespace trainer {
class MemoryFileSystem;
}

namespace trainer::run {

struct ReplayOutcome {
  enum class Kind {
    Matched,   // played to the end, with the recorded outcome
    Diverged,  // the run did something else than the recording says, at `step`
    Refused,   // not a recording this program can play, or not of this content: nothing ran
  };
  Kind kind = Kind::Matched;
  std::string message;
  std::uint64_t step = 0;  // Diverged: the frame that differs (0: the start scene)
  double time = 0;         // Diverged: the run's time as that frame began
};

// A moment of the run on its time line: a click, and whether it was an answer (the same frame wrote
// the store).
struct ReplayMark {
  std::uint64_t step = 0;
  double time = 0;
  std::string control;
  bool answer = false;
};

class Replay : public RunObserver {
 public:
  using Print = std::function<void(const std::string& line)>;

  // The host's log lines go to `print`, as "[  12.347] text".
  explicit Replay(Print print);
  ~Replay() override;
  Replay(const Replay&) = delete;
  Replay& operator=(const Replay&) = delete;

  // Checks the whole recording and the content folder, and builds the host on what the run began
  // with (the store, the data directory's path, the settings); nothing runs yet. A refusal when the
  // recording is not one to play or the content is not the one it was made with; the content's
  // own errors go to `issues`.
  std::optional<ReplayOutcome> open(std::string bytes, const std::string& contentDir, const Print& issues);
  // Starts the scene, or runs the next frame. An outcome once the recording has ended or the run
  // has left it; nothing runs after that.
  std::optional<ReplayOutcome> step();
  // Steps to the end.
  ReplayOutcome play();

  Host& host() { return run_.host(); }
  const RecordingFacts& facts() const { return facts_; }
  // Frames run so far (the start scene not counted), and in the whole recording.
  std::uint64_t played() const { return played_; }
  std::uint64_t frames() const { return frames_; }
  // Seconds of run time the whole recording covers.
  double duration() const { return duration_; }
  const std::vector<ReplayMark>& marks() const { return marks_; }
  // The input of the latest frame run (the pointer the page draws).
  const FrameInput& input() const { return input_; }
  bool done() const { return outcome_.has_value(); }

  void seed(FileSeed) override {}
  void event(RunEvent event) override;
  void started() override {}
  void frameEnded(double, const FrameInput&) override {}

 private:
  std::optional<RecordingPiece>& peek();
  ReplayOutcome& finishWith(ReplayOutcome outcome);
  // Compares what the step just run did with the events the recording gives it.
  std::optional<ReplayOutcome> compare(double time);

  Print print_;
  std::string bytes_;
  RecordingFacts facts_;
  std::optional<RecordingReader> reader_;
  std::optional<RecordingPiece> next_;
  bool started_ = false;
  std::uint64_t played_ = 0;
  std::uint64_t frames_ = 0;
  double duration_ = 0;
  std::vector<ReplayMark> marks_;
  FrameInput input_;
  std::vector<RunEvent> events_;  // what the step being run did
  OutcomeDigest outcomeDigest_;
  std::optional<ReplayOutcome> outcome_;
  // Last, so they go first: the host's store and files report here until it is gone.
  Run run_;
  std::optional<FrameStep> step_;
  MemoryFileSystem* files_ = nullptr;  // inside the host's observed files
};

}  // namespace trainer::run
