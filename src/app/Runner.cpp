#include "app/Runner.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ostream>
#include <thread>

#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/Host.h"
#include "platform/RoutineScheduler.h"
#include "platform/TextLabel.h"
#include "platform/Toggle.h"
#include "run/Keys.h"
#include "run/Recorder.h"
#include "run/SceneStart.h"

namespace trainer::app {

namespace {

using Kind = TraineeCommand::Kind;

double wallNow() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Shows a text the way a script writes it, with line feeds as \n.
std::string shown(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\n')
      out += "\\n";
    else if (c == '"')
      out += "\\\"";
    else
      out += c;
  }
  return out + "\"";
}

// The control at `path`: its toggle, or its button.
Selectable* controlAt(Host& host, const std::string& path, bool toggle) {
  SceneObject* object = host.find(path);
  if (!object) return nullptr;
  if (toggle) return object->getComponent<Toggle>();
  return object->getComponent<Button>();
}

// Why there is no clickable control at `path`; asked only once a wait has timed out.
std::string whyNotClickableAt(Host& host, const std::string& path, bool toggle) {
  SceneObject* object = host.find(path);
  if (!object) return "there is no object at that path";
  if (Selectable* control = controlAt(host, path, toggle)) return host.whyNotClickable(*control).value_or("");
  if (toggle) return object->getComponent<Button>() ? "it is a button; use click" : "it has no toggle";
  return object->getComponent<Toggle>() ? "it is a toggle; use toggle" : "it has no button";
}

// Splits text into its UTF-8 characters, so a key label may be any one character.
std::vector<std::string> characters(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    n = std::min(n, text.size() - i);
    out.push_back(text.substr(i, n));
    i += n;
  }
  return out;
}

// The source that will change last in the pointer's first frame: the runtime's active controller
// type, raised after the connected-remote choice, unless it is none and so does not change.
ControllerId firstSource(const HeadsetRuntime& headset) {
  if (headset.activeController != ControllerId::None) return headset.activeController;
  if (headset.leftRemoteConnected) return ControllerId::LeftRemote;
  if (headset.rightRemoteConnected) return ControllerId::RightRemote;
  return ControllerId::Touchpad;
}

}  // namespace

SceneObject* activeAnchor(Host& host) {
  const Rig& rig = host.rig();
  // The pointer's origin follows whichever source changed last, so once it has one, that is it.
  if (SceneObject* origin = rig.pointerOrigin()) return origin;
  // Before its first source arrives: the anchor the first frame will give it. A controller
  // without an anchor of its own points from the head, as the pointer does.
  SceneObject* anchor = nullptr;
  switch (firstSource(host.headset())) {
    case ControllerId::LeftRemote:
      anchor = rig.leftAnchor();
      break;
    case ControllerId::RightRemote:
      anchor = rig.rightAnchor();
      break;
    default:
      break;
  }
  return anchor ? anchor : rig.headAnchor();
}

glm::vec3 pointerOrigin(Host& host) {
  if (const SceneObject* anchor = activeAnchor(host)) return anchor->transform().position();
  if (const Camera* head = host.mainCamera()) return head->object().transform().position();
  if (const auto& last = host.uiInput().pointer()) return last->origin;
  return glm::vec3(0.0f);
}

// The log sink outlives the runner inside the host, so it reaches the stream through this.
struct Runner::Echo {
  std::ostream* out = nullptr;
  std::string text;  // one line at a time; its capacity is kept from line to line
};

Runner::Runner(Host& host, RunOptions options, std::ostream& out)
    : host_(host), options_(options), out_(out), echo_(std::make_shared<Echo>()) {
  echo_->out = &out_;
  host_.setTimeScale(options_.timeScale);
  host_.log().addSink([echo = echo_](double time, std::string_view line) {
    if (!echo->out) return;
    echo->text.clear();
    appendLogLine(echo->text, time, line);
    echo->text += '\n';
    echo->out->write(echo->text.data(), static_cast<std::streamsize>(echo->text.size()));
  });
  startTime_ = host_.time();
}

Runner::~Runner() {
  out_.flush();
  echo_->out = nullptr;
}

double Runner::elapsed() const { return host_.time() - startTime_; }

void Runner::record(run::Recorder& recorder, run::RecordingFacts facts) {
  recorder_ = &recorder;
  facts_ = std::move(facts);
}

Outcome Runner::start(const std::string& scene) {
  if (recorder_) {
    facts_.scene = scene;
    recorder_->begin(host_, facts_);
    frames_.observe(recorder_);
  }
  if (const auto failed = run::startScene(host_, scene)) {
    // A person at the command line is shown what there is to choose from.
    if (failed->kind == run::Failure::Kind::UnknownScene && !host_.loader().scenes().empty())
      return {kExitUsage, failed->message + "; its scenes: " + host_.loader().listing()};
    return {kExitUsage, failed->message};
  }
  frames_.started();
  startTime_ = host_.time();
  wallStart_ = wallNow();
  return {};
}

void Runner::frame() {
  const double dt = 1.0 / options_.fps;
  if (options_.realtime) {
    // Paced against the run's start, so slow frames are caught up rather than accumulated.
    const double due = wallStart_ + (host_.realTime() + dt);
    const double wait = due - wallNow();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double>(wait));
  }
  frames_.run(dt, input_);
  // A click, a touch or a turn is of one frame; the trainee's pointer is given only in the frames
  // of a press and its release.
  input_.clearEvents();
  input_.pointer.reset();
  if (stop_ && *stop_) stopped_ = true;
  // Frames of a fixed duration run far ahead of the wall clock; a form's first answer is given the
  // wall time it takes (up to a bound for the whole run), so the scene that handed the form over
  // sees the answer it would see in real time.
  UploadOutbox& outbox = host_.outbox();
  if (!options_.realtime && answerWaitLeft_ > 0 && !stopped_ && outbox.awaitingAnswer()) {
    const double start = wallNow();
    outbox.wait(UploadOutbox::Until::Answered, std::min(answerWaitLeft_, 0.1));
    answerWaitLeft_ -= wallNow() - start;
  }
}

bool Runner::outOfTime() const { return stopped_ || elapsed() + kTimeSlack >= options_.maxSeconds; }

std::string Runner::outOfTimeMessage() const {
  if (stopped_) return "the run was interrupted";
  return fmt::format("the run reached --max-seconds ({} s of scene time)", options_.maxSeconds);
}

Runner::WaitResult Runner::waitUntil(const std::function<bool()>& ready, double timeout) {
  const double deadline = host_.time() + timeout;
  for (;;) {
    if (ready()) return WaitResult::Ready;
    if (outOfTime()) return WaitResult::OutOfTime;
    if (host_.time() + kTimeSlack >= deadline) return WaitResult::TimedOut;
    frame();
  }
}

void Runner::echo(const TraineeCommand& command) {
  out_ << formatLogLine(host_.time(), "> " + command.source) << '\n';
}

Outcome Runner::run(const TraineeScript& script) {
  wallStart_ = wallNow() - host_.realTime();
  for (const TraineeCommand& command : script.commands) {
    if (command.kind == Kind::End) {
      echo(command);
      break;
    }
    if (outOfTime()) return {kExitFailed, formatScriptError(script.name, {command.line, outOfTimeMessage()})};
    std::string failure = execute(command);
    if (!failure.empty()) return {kExitFailed, formatScriptError(script.name, {command.line, failure})};
  }
  out_.flush();
  return {};
}

Outcome Runner::runUnscripted() {
  wallStart_ = wallNow() - host_.realTime();
  while (!outOfTime()) frame();
  // Nothing ends an unscripted run but the limit or an interruption, and both count as failures:
  // the limit is a safety net, not a way for content to finish.
  return {kExitFailed, outOfTimeMessage()};
}

void Runner::settleUploads() {
  UploadOutbox& outbox = host_.outbox();
  // No routine runs any more to report an answer, so the outbox reports them all.
  outbox.reportAll();
  outbox.poll();
  if (!(options_.uploadWait > 0) || stopped_ || (stop_ && *stop_) || !outbox.busy()) return;
  host_.log().write(fmt::format("waiting up to {:g} s for the upload outbox", options_.uploadWait));
  const double deadline = wallNow() + options_.uploadWait;
  // The wait wakes on every answer; it is cut into slices only to notice Ctrl-C.
  for (;;) {
    const double left = deadline - wallNow();
    if (outbox.wait(UploadOutbox::Until::Idle, std::min(left, 0.1))) return;
    if (stop_ && *stop_) return;
    if (left <= 0.1) break;
  }
  host_.log().write(
      fmt::format("the upload outbox is still sending after {:g} s; what it has not delivered stays in it",
                  options_.uploadWait));
}

std::string Runner::execute(const TraineeCommand& command) {
  switch (command.kind) {
    case Kind::Wait: {
      echo(command);
      const double until = host_.time() + command.seconds;
      if (waitUntil([&] { return host_.time() + kTimeSlack >= until; }, command.seconds + 1) ==
          WaitResult::OutOfTime)
        return outOfTimeMessage();
      return {};
    }
    case Kind::Click:
      return clickControl(command, false);
    case Kind::Toggle:
      return clickControl(command, true);
    case Kind::Type:
      return typeText(command);
    case Kind::Scene:
      return waitScene(command);
    case Kind::ExpectPref:
      echo(command);
      return expectPref(command);
    case Kind::ExpectText:
      echo(command);
      return expectText(command);
    case Kind::Headset:
      echo(command);
      input_.headsetOn = command.on;
      return applyInput();
    case Kind::Remote:
      echo(command);
      (command.left ? input_.leftConnected : input_.rightConnected) = command.on;
      return applyInput();
    case Kind::ActiveRemote:
      echo(command);
      input_.activeController = command.controller;
      return applyInput();
    case Kind::Touchpad:
      echo(command);
      (command.on ? input_.touchpadDown : input_.touchpadUp) = true;
      return applyInput();
    case Kind::Aim:
      return aim(command);
    case Kind::Point:
      return point(command);
    case Kind::End:
      return {};
  }
  return {};
}

// Trainee input is applied in the input step of the next frame, as a front end's would be.
std::string Runner::applyInput() {
  frame();
  return {};
}

std::string Runner::clickControl(const TraineeCommand& command, bool toggle) {
  // Resolved once and kept while it lives, so a long wait does not look the path up every frame.
  Ref<Selectable> control;
  bool echoed = false;
  bool missed = false;  // the last try found it clickable, but the click did not land
  const auto result = waitUntil(
      [&] {
        if (!control) control = controlAt(host_, command.target, toggle);
        missed = false;
        if (!control || !host_.isClickable(*control)) return false;
        if (!echoed) echo(command);
        echoed = true;
        // The control can change within the frame before the input step; the click reports it.
        input_.clicks.push_back({run::refOf(control->object()), toggle});
        frame();
        missed = frames_.clicksLanded().empty() || !frames_.clicksLanded().front();
        return !missed;
      },
      options_.clickTimeout);
  if (result == WaitResult::Ready) return {};
  if (result == WaitResult::OutOfTime) return fmt::format("{}: {}", command.source, outOfTimeMessage());
  const std::string why = missed ? "it stopped being clickable before the click"
                                 : whyNotClickableAt(host_, command.target, toggle);
  return fmt::format("{}: not clickable within {} s: {}", command.source, options_.clickTimeout, why);
}

std::string Runner::typeText(const TraineeCommand& command) {
  bool echoed = false;
  for (const std::string& ch : characters(command.target)) {
    bool seen = false;
    const auto result = waitUntil(
        [&] {
          Button* key = run::keyLabelled(host_, ch, &seen);
          if (!key) return false;
          if (!echoed) echo(command);
          echoed = true;
          input_.clicks.push_back({run::refOf(key->object()), false});
          frame();
          return !frames_.clicksLanded().empty() && frames_.clicksLanded().front();
        },
        options_.clickTimeout);
    if (result == WaitResult::OutOfTime) return fmt::format("{}: {}", command.source, outOfTimeMessage());
    if (result == WaitResult::TimedOut)
      return fmt::format("{}: no clickable key labelled {} within {} s{}", command.source, shown(ch),
                         options_.clickTimeout, seen ? " (a key with that label is not clickable)" : "");
  }
  return {};
}

std::string Runner::waitScene(const TraineeCommand& command) {
  if (!host_.loader().find(command.target))
    return fmt::format("{}: there is no scene of that name in the scene list", command.source);
  echo(command);
  // Bounded by --max-seconds only: a scene may run for minutes before it hands over.
  const auto result =
      waitUntil([&] { return host_.loader().activeSceneName() == command.target; }, options_.maxSeconds + 1);
  if (result == WaitResult::Ready) return {};
  return fmt::format("{}: still in \"{}\": {}", command.source, host_.loader().activeSceneName(),
                     outOfTimeMessage());
}

std::string Runner::expectPref(const TraineeCommand& command) const {
  const PrefStore& prefs = host_.prefs();
  const auto entries = prefs.entries();
  const auto it =
      std::find_if(entries.begin(), entries.end(), [&](const auto& e) { return e.first == command.target; });
  if (it == entries.end()) return fmt::format("{}: the key is not set", command.source);
  if (const auto* text = std::get_if<std::string>(&it->second)) {
    if (*text == command.value) return {};
    return fmt::format("{}: the key holds the string {}", command.source, shown(*text));
  }
  const std::int32_t number = std::get<std::int32_t>(it->second);
  std::int32_t expected = 0;
  const auto& v = command.value;
  const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), expected);
  if (ec == std::errc() && end == v.data() + v.size() && expected == number) return {};
  return fmt::format("{}: the key holds the integer {}", command.source, number);
}

std::string Runner::expectText(const TraineeCommand& command) const {
  const SceneObject* object = host_.find(command.target);
  if (!object) return fmt::format("{}: there is no object at that path", command.source);
  const TextLabel* label = object->getComponent<TextLabel>();
  if (!label) label = object->getComponentInChildren<TextLabel>(true);
  if (!label) return fmt::format("{}: the object has no text label", command.source);
  if (label->text == command.value) return {};
  return fmt::format("{}: the text is {}", command.source, shown(label->text));
}

std::string Runner::aim(const TraineeCommand& command) {
  SceneObject* anchor = nullptr;
  if (!command.anchor.empty()) {
    anchor = host_.find(command.anchor);
    if (!anchor) return fmt::format("{}: there is no anchor object at {}", command.source, command.anchor);
  } else {
    anchor = activeAnchor(host_);
    if (!anchor)
      return fmt::format(
          "{}: no PlayerEvents script with an anchor in the scene; name one: aim ANCHOR TARGET",
          command.source);
  }
  SceneObject* target = host_.find(command.target);
  if (!target) return fmt::format("{}: there is no object at that path", command.source);
  echo(command);
  // An element below a canvas lies where its rectangle is, not where its transform is.
  const UiGeometry::Element* element = host_.uiGeometry().find(*target);
  input_.aims.push_back(
      {run::refOf(*anchor), element ? element->world.centre : target->transform().position()});
  return applyInput();
}

// A person's click: the ray from the pointer's origin to the centre of the control, pressed in one
// frame and released in the next, through the UI input like any front end's pointer.
std::string Runner::point(const TraineeCommand& command) {
  std::string why;
  bool echoed = false;
  const auto result = waitUntil(
      [&] {
        SceneObject* object = host_.find(command.target);
        if (!object) {
          why = "there is no object at that path";
          return false;
        }
        Selectable* control = object->getComponent<Selectable>();
        if (!control) {
          why = "it has no button or toggle";
          return false;
        }
        if (auto reason = host_.whyNotClickable(*control)) {
          why = std::move(*reason);
          return false;
        }
        const UiGeometry::Element* element = host_.uiGeometry().find(*object);
        if (!element) {
          why = "it lies on no canvas, so it has no rectangle to point at";
          return false;
        }
        const glm::vec3 origin = pointerOrigin(host_);
        const glm::vec3 direction = element->world.centre - origin;
        const auto hit = host_.uiInput().raycast(origin, direction);
        if (!hit || hit->control.get() != control) {
          why = hit ? fmt::format("the ray to its centre meets {} first", hit->control->object().path())
                    : "the ray to its centre meets no control";
          return false;
        }
        if (!echoed) echo(command);
        echoed = true;
        const Ref<Selectable> ref(control);
        input_.pointer = UiPointer{origin, direction, true};
        frame();
        if (!ref || host_.uiInput().pressed() != ref.get()) {
          why = "it stopped being clickable before the press";
          return false;
        }
        input_.pointer = UiPointer{origin, direction, false};
        frame();
        if (ref && host_.uiInput().clicked() == ref.get()) return true;
        why = ref && host_.isClickable(*ref) ? "it moved off the ray before the release"
                                             : "it stopped being clickable before the release";
        return false;
      },
      options_.clickTimeout);
  if (result == WaitResult::Ready) return {};
  if (result == WaitResult::OutOfTime) return fmt::format("{}: {}", command.source, outOfTimeMessage());
  return fmt::format("{}: not clickable by pointing within {} s: {}", command.source, options_.clickTimeout,
                     why);
}

}  // namespace trainer::app
