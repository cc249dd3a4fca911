#include "web/Session.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Camera.h"
#include "platform/ClipPlayer.h"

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

// x, y, z, w in the record; a zero quaternion (an unset pose) reads as no turn.
glm::quat wordQuat(const std::uint32_t* words, std::uint32_t at) {
  glm::quat q(wordFloat(words, at + 3), wordFloat(words, at), wordFloat(words, at + 1),
              wordFloat(words, at + 2));
  const float length = glm::length(q);
  if (!(length > 1e-6f)) return glm::quat(1, 0, 0, 0);
  return q / length;
}

}  // namespace

double cappedFrameSeconds(double elapsed) {
  if (!std::isfinite(elapsed) || elapsed < 0) return 0;
  return elapsed > kMaxFrameSeconds ? kMaxFrameSeconds : elapsed;
}

Session::Session(Print print) : print_(std::move(print)), run_(print_) {
  // As the headset runtime starts: a person is there.
  input_[Input::flags] = InputFlag::headsetOn;
}

Session::~Session() = default;

std::string Session::start(const std::string& contentDir, const std::string& uploadUrl,
                           const std::string& scene, const MakeServices& makeServices) {
  if (const auto failed = run_.load(contentDir, print_))
    return fmt::format("{} ({} errors)", failed->message, failed->errors);
  Settings settings;
  settings.contentDir = contentDir;
  settings.uploadUrl = uploadUrl;
  settings.authorMode = authorMode_;
  Services services = makeServices(run_.serviceLog());
  if (services.files) settings.dataDir = services.files->dataPath();
  Host& host = run_.open(std::move(services), settings);
  host.log().addSink([this](double time, std::string_view line) { print_(formatLogLine(time, line)); });
  if (const auto failed = run_.start(scene)) return failed->message;
  view_.fill(host);
  return {};
}

void Session::applyInput() {
  const std::uint32_t* in = input_.data();
  const std::uint32_t flags = in[Input::flags];
  HeadsetRuntime& headset = host().headset();
  headset.setHeadsetOn((flags & InputFlag::headsetOn) != 0);
  headset.leftRemoteConnected = (flags & InputFlag::leftConnected) != 0;
  headset.rightRemoteConnected = (flags & InputFlag::rightConnected) != 0;
  const std::uint32_t active = in[Input::activeController];
  headset.activeController = active <= static_cast<std::uint32_t>(ControllerId::Gamepad)
                                 ? static_cast<ControllerId>(active)
                                 : ControllerId::None;
  if (flags & InputFlag::touchpadDown) headset.touchpadDown = true;
  if (flags & InputFlag::touchpadUp) headset.touchpadUp = true;

  // Without a pointer of the page's, the host points with the head's gaze when no remote is
  // tracked, the touchpad being its button.
  if (flags & InputFlag::pointer)
    host().uiInput().setPointer({wordVec3(in, Input::pointerOrigin), wordVec3(in, Input::pointerDirection),
                                 (flags & InputFlag::pointerDown) != 0});

  if (flags & InputFlag::headPose)
    if (Camera* camera = host().mainCamera()) {
      Transform& head = camera->transform();
      // A desktop page knows no head position: the scene's own stays.
      if (headset.positionalTracking && (flags & InputFlag::headTracked))
        head.localPosition = wordVec3(in, Input::headPosition);
      head.localRotation = wordQuat(in, Input::headRotation);
    }
  const Rig& rig = host().rig();
  if (SceneObject* left = rig.leftAnchor(); left && (flags & InputFlag::leftPose)) {
    left->transform().localPosition = wordVec3(in, Input::leftPosition);
    left->transform().localRotation = wordQuat(in, Input::leftRotation);
  }
  if (SceneObject* right = rig.rightAnchor(); right && (flags & InputFlag::rightPose)) {
    right->transform().localPosition = wordVec3(in, Input::rightPosition);
    right->transform().localRotation = wordQuat(in, Input::rightRotation);
  }
}

void Session::applyClipReadiness() {
  const bool byPage = (input_[Input::flags] & InputFlag::clipsByPage) != 0;
  host().setClipMediaWait(byPage ? kClipMediaWaitSeconds : 0);
  if (!byPage) return;
  // Between frames nothing sets a clip, so an id listed now means the clip the page last saw.
  const std::uint32_t count = std::min<std::uint32_t>(input_[Input::readyVideoCount], kReadyVideoSlots);
  for (std::uint32_t i = 0; i < count; ++i) {
    Component* c = view_.componentWithId(input_[Input::readyVideos + i]);
    if (c && kindIsExactly<ClipPlayer>(*c)) static_cast<ClipPlayer*>(c)->mediaReady();
  }
}

void Session::frame(double elapsedSeconds) {
  // Before the frame, so the players' step 1 counts it.
  applyClipReadiness();
  host().queueInput([this] { applyInput(); });
  host().runFrame(cappedFrameSeconds(elapsedSeconds));
  input_[Input::flags] &= ~(InputFlag::touchpadDown | InputFlag::touchpadUp);
  input_[Input::readyVideoCount] = 0;
  view_.fill(host());
}

}  // namespace trainer::web
