#include "web/Session.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <typeinfo>

#include "content/Content.h"
#include "platform/ClipPlayer.h"
#include "platform/TypeRegistry.h"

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

SceneObject* objectField(const TypeInfo& info, const Component& c, const char* name) {
  const FieldInfo* field = info.field(name);
  if (!field) return nullptr;
  const Value v = field->get(c);
  if (const auto* object = std::get_if<SceneObject*>(&v.data)) return *object;
  return nullptr;
}

const Component* findScript(const TypeInfo& info, SceneObject& object) {
  if (const Component* c = info.find(object)) return c;
  for (std::size_t i = 0; i < object.childCount(); ++i)
    if (const Component* c = findScript(info, *object.child(i))) return c;
  return nullptr;
}

}  // namespace

double cappedFrameSeconds(double elapsed) {
  if (!std::isfinite(elapsed) || elapsed < 0) return 0;
  return elapsed > kMaxFrameSeconds ? kMaxFrameSeconds : elapsed;
}

Session::Session(Print print) : print_(std::move(print)) {
  // As the headset runtime starts: a person is there.
  input_[Input::flags] = InputFlag::headsetOn;
  serviceLog_.addSink([this](double time, std::string_view line) { print_(formatLogLine(time, line)); });
}

Session::~Session() {
  // The host's scripts may still log while it goes; the content must outlive it.
  host_.reset();
}

std::string Session::start(const std::string& contentDir, const std::string& uploadUrl,
                           const std::string& scene, const MakeServices& makeServices) {
  std::vector<content::Issue> issues;
  content_ = content::Content::load(contentDir, issues);
  if (content_) {
    auto more = content_->check();
    issues.insert(issues.end(), more.begin(), more.end());
  }
  int errors = 0;
  for (const auto& issue : issues)
    if (issue.severity == content::Issue::Severity::Error) {
      print_(issue.format());
      ++errors;
    }
  if (!content_ || errors)
    return fmt::format("the content in {} cannot be run ({} errors)", contentDir, errors);

  Settings settings;
  settings.contentDir = contentDir;
  settings.uploadUrl = uploadUrl;
  settings.authorMode = authorMode_;
  Services services = makeServices(serviceLog_);
  if (services.files) settings.dataDir = services.files->dataPath();
  host_ = std::make_unique<Host>(std::move(services), settings);
  host_->log().addSink([this](double time, std::string_view line) { print_(formatLogLine(time, line)); });
  serviceLog_.setClock([this] { return host_ ? host_->time() : 0.0; });
  content_->install(*host_);

  const SceneEntry* entry = nullptr;
  if (scene.empty()) {
    for (const auto& s : host_->loader().scenes())
      if (!entry || s.buildIndex < entry->buildIndex) entry = &s;
    if (!entry) return "the scene list is empty";
  } else {
    entry = host_->loader().find(scene);
    int index = 0;
    const auto [end, ec] = std::from_chars(scene.data(), scene.data() + scene.size(), index);
    if (!entry && ec == std::errc() && end == scene.data() + scene.size())
      entry = host_->loader().find(index);
    if (!entry) return fmt::format("no scene named or numbered \"{}\" in the scene list", scene);
  }
  if (!host_->startScene(*entry) || host_->loader().activeSceneName() != entry->name)
    return fmt::format("the scene \"{}\" could not be started", entry->name);
  view_.fill(*host_);
  return {};
}

void Session::findRig() {
  const bool sceneChanged = rigScene_ != host_->loader().activeSceneName();
  const bool lost = rigFound_ && !leftAnchor_ && !rightAnchor_;
  if (!sceneChanged && !lost) return;
  rigScene_ = host_->loader().activeSceneName();
  rigFound_ = false;
  leftAnchor_.reset();
  rightAnchor_.reset();
  const TypeInfo* info = TypeRegistry::global().find("PlayerEvents");
  if (!info) return;
  host_->forEachRoot([&](SceneObject& root) {
    if (!root.isAlive()) return true;
    const Component* events = findScript(*info, root);
    if (!events) return true;
    leftAnchor_ = objectField(*info, *events, "m_LeftAnchor");
    rightAnchor_ = objectField(*info, *events, "m_RightAnchor");
    rigFound_ = leftAnchor_ || rightAnchor_;
    return false;
  });
}

void Session::applyInput() {
  const std::uint32_t* in = input_.data();
  const std::uint32_t flags = in[Input::flags];
  HeadsetRuntime& headset = host_->headset();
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
    host_->uiInput().setPointer({wordVec3(in, Input::pointerOrigin), wordVec3(in, Input::pointerDirection),
                                 (flags & InputFlag::pointerDown) != 0});

  if (flags & InputFlag::headPose)
    if (Camera* camera = host_->mainCamera()) {
      Transform& head = camera->transform();
      // A desktop page knows no head position: the scene's own stays.
      if (headset.positionalTracking && (flags & InputFlag::headTracked))
        head.localPosition = wordVec3(in, Input::headPosition);
      head.localRotation = wordQuat(in, Input::headRotation);
    }
  if (flags & (InputFlag::leftPose | InputFlag::rightPose)) findRig();
  if ((flags & InputFlag::leftPose) && leftAnchor_) {
    leftAnchor_->transform().localPosition = wordVec3(in, Input::leftPosition);
    leftAnchor_->transform().localRotation = wordQuat(in, Input::leftRotation);
  }
  if ((flags & InputFlag::rightPose) && rightAnchor_) {
    rightAnchor_->transform().localPosition = wordVec3(in, Input::rightPosition);
    rightAnchor_->transform().localRotation = wordQuat(in, Input::rightRotation);
  }
}

void Session::applyClipReadiness() {
  const bool byPage = (input_[Input::flags] & InputFlag::clipsByPage) != 0;
  host_->setClipMediaWait(byPage ? kClipMediaWaitSeconds : 0);
  if (!byPage) return;
  // Between frames nothing sets a clip, so an id listed now means the clip the page last saw.
  const std::uint32_t count = std::min<std::uint32_t>(input_[Input::readyVideoCount], kReadyVideoSlots);
  for (std::uint32_t i = 0; i < count; ++i) {
    Component* c = view_.componentWithId(input_[Input::readyVideos + i]);
    if (c && typeid(*c) == typeid(ClipPlayer)) static_cast<ClipPlayer*>(c)->mediaReady();
  }
}

void Session::frame(double elapsedSeconds) {
  // Before the frame, so the players' step 1 counts it.
  applyClipReadiness();
  host_->queueInput([this] { applyInput(); });
  host_->runFrame(cappedFrameSeconds(elapsedSeconds));
  input_[Input::flags] &= ~(InputFlag::touchpadDown | InputFlag::touchpadUp);
  input_[Input::readyVideoCount] = 0;
  view_.fill(*host_);
}

}  // namespace trainer::web
