/*
 * Runs content live for a page, one run after another. Each call of frame turns the words of
 * input_ into a FrameInput, steps the host held by live_ and refills view_, whose record ids the
 * next input may name. A successful start has to come first, as begin is what makes the host and
 * the step. When a frame comes back to the first scene from elsewhere, endRun stores the finished
 * recording and puts a new Live in place, so a reference into live_ does not outlast that call.
 */
#include "web/Session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "content/Content.h"
#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/ClipPlayer.h"
#include "run/Keys.h"

namespace trainer::web {

namespace {

float wordFloat(const std::uint32_t* words, std::uint32_t at) {
  float out;
  std::memcpy(&out, words + at, sizeof out);
  return out;
}

glm::vec3 wordVec3(const std::uint32_t* words, std::uint32_t at) {
  return {wordFloat(words, at), wordFloat(words, at + 1), wordFloat(words, at + 2)};
}

}  // namespace

// The finite test comes first because NaN fails both comparisons and would pass through as it is.
// So 0.25 gives 0.1, 0.016 stays, and both -1 and infinity give 0.
double cappedFrameSeconds(double elapsed) {
  if (!std::isfinite(elapsed) || elapsed < 0) return 0;
  return elapsed > kMaxFrameSeconds ? kMaxFrameSeconds : elapsed;
}

Session::Session(Print print) : print_(std::move(print)), live_(std::make_unique<Live>(print_)) {
  // As the headset runtime starts: a person is there.
  input_[Input::flags] = InputFlag::headsetOn;
}

Session::~Session() = default;

// All but `scene` are kept, since endRun calls begin again with them for the next run.
std::string Session::start(const std::string& contentDir, const std::string& uploadUrl,
                           const std::string& scene, const MakeServices& makeServices) {
  contentDir_ = contentDir;
  uploadUrl_ = uploadUrl;
  makeServices_ = makeServices;
  return begin(scene);
}

// The order matters: the content is loaded before the host is opened, and the recorder is attached
// to the services, the host and the step before the scene starts, so that what happens during the
// start can reach it.
std::string Session::begin(const std::string& scene) {
  Live& live = *live_;
  run::Run& run = *live.run;
  if (const auto failed = run.load(contentDir_, print_))
    return fmt::format("{} ({} errors)", failed->message, failed->errors);
  Settings settings;
  settings.contentDir = contentDir_;
  settings.uploadUrl = uploadUrl_;
  settings.authorMode = authorMode_;
  Services services = live.recorder.observe(makeServices_(run.serviceLog()));
  // Read before the services are moved into run.open below.
  settings.dataDir = services.files->dataPath();
  Host& host = run.open(std::move(services), settings);
  host.log().addSink([this](double time, std::string_view line) { print_(formatLogLine(time, line)); });
  const SceneEntry* first = nullptr;
  // The first scene is the one with the lowest build index, wherever it stands in the list:
  // indices 2, 0, 1 pick the second entry.
  for (const auto& s : host.loader().scenes())
    if (!first || s.buildIndex < first->buildIndex) first = &s;
  if (first) live.firstScene = first->name;
  live.step.emplace(host);
  live.recorder.begin(host, {run.content().digest(), scene, {}, 1, false, "page", {}});
  live.step->observe(&live.recorder);
  if (const auto failed = run.start(scene)) return failed->message;
  live.step->started();
  // True at once when the run starts in another scene, so the first arrival at the first scene
  // ends that run.
  live.left = host.loader().activeSceneName() != live.firstScene;
  view_.fill(host);
  return {};
}

run::FrameInput Session::readInput() const {
  const std::uint32_t* in = input_.data();
  const std::uint32_t flags = in[Input::flags];
  run::FrameInput f;
  f.headsetOn = flags & InputFlag::headsetOn;
  f.leftConnected = flags & InputFlag::leftConnected;
  f.rightConnected = flags & InputFlag::rightConnected;
  const std::uint32_t active = in[Input::activeController];
  f.activeController = active <= static_cast<std::uint32_t>(ControllerId::Gamepad)
                           ? static_cast<ControllerId>(active)
                           : ControllerId::None;
  f.touchpadDown = flags & InputFlag::touchpadDown;
  f.touchpadUp = flags & InputFlag::touchpadUp;
  if (flags & InputFlag::pointer)
    f.pointer = UiPointer{wordVec3(in, Input::pointerOrigin), wordVec3(in, Input::pointerDirection),
                          (flags & InputFlag::pointerDown) != 0};
  auto pose = [&](std::uint32_t position, std::uint32_t rotation, bool withPosition) {
    run::TrackedPose p;
    if (withPosition) p.position = wordVec3(in, position);
    p.rotation = glm::vec4(wordFloat(in, rotation), wordFloat(in, rotation + 1), wordFloat(in, rotation + 2),
                           wordFloat(in, rotation + 3));
    return p;
  };
  // A desktop page knows no head position: the scene's own stays.
  if (flags & InputFlag::headPose)
    f.head = pose(Input::headPosition, Input::headRotation, (flags & InputFlag::headTracked) != 0);
  if (flags & InputFlag::leftPose) f.left = pose(Input::leftPosition, Input::leftRotation, true);
  if (flags & InputFlag::rightPose) f.right = pose(Input::rightPosition, Input::rightRotation, true);
  f.clipsByPage = flags & InputFlag::clipsByPage;
  if (f.clipsByPage) {
    // Between frames nothing sets a clip, so an id listed now means the clip the page last saw.
    const std::uint32_t count = std::min<std::uint32_t>(in[Input::readyVideoCount], kReadyVideoSlots);
    for (std::uint32_t i = 0; i < count; ++i) {
      // The ids come from the page, so each is looked up again: one that is not in the view, or is
      // not exactly a ClipPlayer, is skipped.
      Component* c = view_.componentWithId(in[Input::readyVideos + i]);
      if (c && kindIsExactly<ClipPlayer>(*c)) f.readyClips.push_back(run::refOf(c->object()));
    }
  }
  run::snapToGrids(f);
  return f;
}

std::uint32_t Session::controlAt(const glm::vec3& origin, const glm::vec3& direction) {
  if (!live_ || !live_->run->isOpen()) return 0;
  const auto hit = host().uiInput().raycast(origin, direction);
  return hit ? view_.recordIdOf(hit->control.get()) : 0;
}

void Session::frame(double elapsedSeconds) {
  Live& live = *live_;
  // Read before the step, while view_ still has the ids the page saw.
  run::FrameInput input = readInput();
  input.clicks = std::move(keyClicks_);
  keyClicks_.clear();
  live.step->run(grid_.next(cappedFrameSeconds(elapsedSeconds)), input);
  // These count for one frame. Left in place, a single touchpad press would be given to the host
  // again on each later frame.
  input_[Input::flags] &= ~(InputFlag::touchpadDown | InputFlag::touchpadUp);
  input_[Input::readyVideoCount] = 0;
  const bool atFirst = host().loader().activeSceneName() == live.firstScene;
  if (atFirst && live.left) endRun();
  // endRun may have destroyed the Live that `live` refers to, so this goes through live_. atFirst
  // is true in that case, so the new run's mark is left as begin set it.
  live_->left |= !atFirst;
  view_.fill(host());
}

std::uint32_t Session::keyWithLabel(const std::string& label) {
  if (!live_ || !live_->step) return 0;
  return view_.recordIdOf(run::keyLabelled(host(), label));
}

std::uint32_t Session::pressKey(const std::string& label) {
  if (!live_ || !live_->step) return 0;
  Button* key = run::keyLabelled(host(), label);
  if (!key) return 0;
  // A click of the frame's input, as the trainee's `type` gives it, so a recording holds it.
  keyClicks_.push_back({run::refOf(key->object()), false});
  return view_.recordIdOf(key);
}

void Session::endRun() {
  FinishedRun done;
  for (const OutboxEntry& e : host().outbox().entries())
    if (!e.earlier) done.forms.push_back(e.id);
  // Taken while the old recorder still exists; the reset below destroys it.
  done.recording = live_->recorder.finish();
  finished_.push_back(std::move(done));
  // The first scene again, on a new host over the same storage; the old host goes first, so
  // whatever it still writes is in the storage the new one opens.
  live_.reset();
  live_ = std::make_unique<Live>(print_);
  // The finished run is already in finished_ when this throws, so its recording is not lost with
  // the failure.
  if (std::string failed = begin(std::string()); !failed.empty())
    throw std::runtime_error("the next run could not start: " + failed);
}

std::string Session::recordingSoFar() {
  // A copy of the recorder: the run goes on being written down.
  run::Recorder copy = live_->recorder;
  return copy.finish();
}

}  // namespace trainer::web
