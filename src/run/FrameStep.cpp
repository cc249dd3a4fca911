/*
 * Drives the host through one frame from a FrameInput and reports what came of it to an optional
 * observer. run sets the clip waits, queues apply as input for the host, runs the frame, then
 * reports a scene change and the frame's end. apply passes the input on to the headset, pointer,
 * camera, rig anchors and controls. refOf and resolve translate between objects and path
 * references, and held_ and scene_ carry what the next frame is compared with.
 */
#include "run/FrameStep.h"

#include <glm/gtc/quaternion.hpp>

#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/ClipPlayer.h"
#include "platform/Host.h"
#include "platform/Selectable.h"
#include "platform/Toggle.h"
#include "run/RunObserver.h"

namespace trainer::run {

namespace {

// The objects at `path`, in scene order: each step keeps every child of that name, not the first.
std::vector<SceneObject*> objectsAt(const Host& host, std::string_view path) {
  // at holds the matches for the path so far, next those one level deeper. For A/B with two roots
  // A that each have a child B, the first pass keeps both A and the second both B.
  std::vector<SceneObject*> at, next;
  bool first = true;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    next.clear();
    auto keep = [&](SceneObject& o) {
      if (o.isAlive() && o.name() == part) next.push_back(&o);
    };
    if (first) {
      host.forEachRoot(keep);
    } else {
      for (SceneObject* o : at) o->forEachChild(keep);
    }
    first = false;
    std::swap(at, next);
    if (at.empty() || slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return at;
}

glm::quat rotationOf(const glm::vec4& xyzw) {
  // The glm constructor takes w first, while the pose stores it last.
  const glm::quat q(xyzw.w, xyzw.x, xyzw.y, xyzw.z);
  const float length = glm::length(q);
  // Written as a negation so that a NaN length also ends in the identity rotation.
  if (!(length > 1e-6f)) return glm::quat(1, 0, 0, 0);
  return q / length;
}

void place(SceneObject* object, const TrackedPose& pose) {
  if (!object) return;
  if (pose.position) object->transform().localPosition = *pose.position;
  object->transform().localRotation = rotationOf(pose.rotation);
}

}  // namespace

ObjectRef refOf(const SceneObject& object) {
  ObjectRef ref{object.path(), 0};
  // nth is counted in the same list that resolve indexes, so both must go through objectsAt for a
  // reference to lead back to its object.
  const auto all = objectsAt(object.host(), ref.path);
  for (std::uint32_t i = 0; i < all.size(); ++i)
    if (all[i] == &object) ref.nth = i;
  return ref;
}

SceneObject* resolve(const Host& host, const ObjectRef& ref) {
  const auto all = objectsAt(host, ref.path);
  return ref.nth < all.size() ? all[ref.nth] : nullptr;
}

void FrameStep::observe(RunObserver* observer) {
  observer_ = observer;
  // Takes the current scene as known, so run reports only changes from here on.
  scene_ = host_.loader().activeSceneName();
  clicks_ = Connection();
  // The handler keeps the raw pointer, so the observer must live as long as this connection.
  if (observer)
    clicks_ = host_.uiInput().clicks().connect([observer](Selectable& control) {
      const ObjectRef ref = refOf(control.object());
      observer->event({RunEvent::Kind::Click, ref.path, ref.nth, 0, {}});
    });
}

void FrameStep::started() {
  scene_ = host_.loader().activeSceneName();
  if (!observer_) return;
  observer_->event({RunEvent::Kind::Scene, scene_, 0, 0, {}});
  observer_->started();
}

void FrameStep::apply(const FrameInput& in) {
  HeadsetRuntime& headset = host_.headset();
  // Held state is applied as it changes, so what the host's own state began with stands until then.
  if (in.headsetOn != held_.headsetOn) headset.setHeadsetOn(in.headsetOn);
  if (in.leftConnected != held_.leftConnected) headset.leftRemoteConnected = in.leftConnected;
  if (in.rightConnected != held_.rightConnected) headset.rightRemoteConnected = in.rightConnected;
  if (in.activeController != held_.activeController) headset.activeController = in.activeController;
  // The two touchpad flags are only raised here; an input without the event leaves them as they
  // are.
  if (in.touchpadDown) headset.touchpadDown = true;
  if (in.touchpadUp) headset.touchpadUp = true;
  // Without a pointer of the driver's, the host points with the head's gaze when no remote is
  // tracked, the touchpad being its button.
  if (in.pointer) host_.uiInput().setPointer(*in.pointer);
  if (in.head)
    if (Camera* camera = host_.mainCamera()) {
      TrackedPose pose = *in.head;
      // A head whose position is not tracked (a desktop page, or tracking switched off) only turns.
      if (!headset.positionalTracking) pose.position.reset();
      place(&camera->object(), pose);
    }
  const Rig& rig = host_.rig();
  if (in.left) place(rig.leftAnchor(), *in.left);
  if (in.right) place(rig.rightAnchor(), *in.right);
  for (const AnchorAim& aim : in.aims)
    if (SceneObject* anchor = resolve(host_, aim.anchor)) anchor->transform().lookAt(aim.at);
  for (const ControlClick& click : in.clicks) {
    Selectable* control = nullptr;
    if (SceneObject* object = resolve(host_, click.control)) {
      if (click.toggle)
        control = object->getComponent<Toggle>();
      else
        control = object->getComponent<Button>();
    }
    // Each click adds one entry in input order, false when its control was not found, so landed_
    // lines up with the input's clicks.
    const bool landed = control && host_.click(*control);
    landed_.push_back(landed);
    if (landed && observer_)
      observer_->event({RunEvent::Kind::Click, click.control.path, click.control.nth, 0, {}});
  }
  // Stored last, because the comparisons above need the previous frame's values.
  held_ = {in.headsetOn, in.leftConnected, in.rightConnected, in.activeController};
}

void FrameStep::run(double seconds, const FrameInput& input) {
  landed_.clear();
  // Before the frame, so the players' step 1 counts it.
  host_.setClipMediaWait(input.clipsByPage ? kClipMediaWaitSeconds : 0);
  if (input.clipsByPage)
    for (const ObjectRef& ref : input.readyClips)
      if (SceneObject* object = resolve(host_, ref))
        if (ClipPlayer* player = object->getComponent<ClipPlayer>()) player->mediaReady();
  // input is captured by reference, so the queued step has to run within this call, in runFrame
  // below.
  host_.queueInput([this, &input] { apply(input); });
  host_.runFrame(seconds);
  if (!observer_) return;
  // Compared after the frame, so a new scene is reported ahead of frameEnded; several changes
  // within one frame give one event with the last name.
  if (const std::string& scene = host_.loader().activeSceneName(); scene != scene_) {
    scene_ = scene;
    observer_->event({RunEvent::Kind::Scene, scene, 0, 0, {}});
  }
  observer_->frameEnded(seconds, input);
}

}  // namespace trainer::run
