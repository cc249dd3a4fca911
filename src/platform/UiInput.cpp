#include "platform/UiInput.h"

#include <algorithm>

#include "platform/Camera.h"
#include "platform/Host.h"
#include "platform/PanelGroup.h"
#include "platform/SceneObject.h"
#include "platform/UiGeometry.h"

namespace trainer {

namespace {
// Metres within which two controls count as lying at one distance (on one plane).
constexpr float kSameDistance = 1e-4f;
}  // namespace

UiInput::UiInput(Host& host, UiGeometry& geometry) : host_(host), geometry_(geometry) {
  watchedControls_.reserve(kWatched);
  watchedGroups_.reserve(kWatched);
}

std::optional<UiHit> UiInput::raycast(const glm::vec3& origin, const glm::vec3& direction) {
  return pick(origin, direction);
}

void UiInput::watch(const Selectable& control) {
  if (watchedControls_.size() == watchedControls_.capacity())
    watchOverflow_ = true;
  else
    watchedControls_.push_back({&control, control.enabled(), control.interactable});
}

void UiInput::watch(const PanelGroup& group) {
  for (const GroupFlags& w : watchedGroups_)
    if (w.group == &group) return;
  if (watchedGroups_.size() == watchedGroups_.capacity())
    watchOverflow_ = true;
  else
    watchedGroups_.push_back({&group, group.interactable, group.blocksRaycasts});
}

bool UiInput::clickable(const Selectable& control, bool watching) {
  // A hidden control stays unclickable whatever its flags, until something is shown or the tree
  // changes, and a kept pick is given up when either happens.
  if (!control.isAlive() || !control.object().activeInHierarchy()) return false;
  const bool yes = host_.isClickable(control);
  if (!watching) return yes;
  // One flag that keeps a control from clicks keeps it so for as long as it stays; a clickable
  // control rests on all of them.
  if (!control.enabled() || !control.interactable) {
    watch(control);
    return false;
  }
  if (yes) {
    watch(control);
    for (const SceneObject* o = &control.object(); o; o = o->parent())
      o->forEachComponent<PanelGroup>([this](const PanelGroup& g) { watch(g); });
    return true;
  }
  // What is left in the way is a group.
  const PanelGroup* blocking = nullptr;
  for (const SceneObject* o = &control.object(); o && !blocking; o = o->parent())
    o->forEachComponent<PanelGroup>([&blocking](const PanelGroup& g) {
      if (g.interactable && g.blocksRaycasts) return true;
      blocking = &g;
      return false;
    });
  if (blocking)
    watch(*blocking);
  else
    watchOverflow_ = true;  // a reason this does not know of: keep nothing
  return false;
}

bool UiInput::watchedFlagsHold() const {
  for (const ControlFlags& w : watchedControls_)
    if (w.control->enabled() != w.enabled || w.control->interactable != w.interactable) return false;
  for (const GroupFlags& w : watchedGroups_)
    if (w.group->interactable != w.interactable || w.group->blocksRaycasts != w.blocksRaycasts) return false;
  return true;
}

const std::optional<UiHit>& UiInput::pick(const glm::vec3& origin, const glm::vec3& direction) {
  static const std::optional<UiHit> kNothing;
  const auto& elements = geometry_.elements();
  // Which rectangles a ray meets changes only with the ray or the rectangles; a pointer held
  // still (the head's gaze in a headless run) tests them once.
  const bool still = crossed_.known && crossed_.version == geometry_.version() && crossed_.origin == origin &&
                     crossed_.direction == direction;
  if (!still) {
    // Asked only of a new ray: the one kept had a direction.
    if (glm::length(direction) < 1e-9f) return kNothing;
    crossed_.known = true;
    crossed_.version = geometry_.version();
    crossed_.origin = origin;
    crossed_.direction = direction;
    crossed_.elements.clear();
    float nearest = 0, farthest = 0;
    for (std::size_t i = 0; i < elements.size(); ++i)
      if (elements[i].control)
        if (const auto t = intersectRect(elements[i].world, origin, direction)) {
          nearest = crossed_.elements.empty() ? *t : std::min(nearest, *t);
          farthest = crossed_.elements.empty() ? *t : std::max(farthest, *t);
          crossed_.elements.push_back({i, *t});
        }
    crossed_.onePlane = farthest - nearest <= kSameDistance;
    crossed_.picked = false;
  } else if (crossed_.picked && crossed_.treeRevision == host_.treeRevision() &&
             crossed_.shownRevision == host_.shownRevision() && watchedFlagsHold()) {
    return crossed_.pick;
  }
  // The pick asks the same controls in the same order for as long as their answers stay the same,
  // so the flags of the ones asked are all it rests on.
  const bool watching = still;
  watchedControls_.clear();
  watchedGroups_.clear();
  watchOverflow_ = false;
  const UiGeometry::Element* best = nullptr;
  float bestDistance = 0;
  if (crossed_.onePlane) {
    // All at one distance: the last clickable one in drawing order is on top.
    for (auto it = crossed_.elements.rbegin(); it != crossed_.elements.rend() && !best; ++it)
      if (clickable(*elements[it->element].control, watching)) {
        best = &elements[it->element];
        bestDistance = it->distance;
      }
  } else {
    for (const auto& [index, t] : crossed_.elements) {
      // Elements come in drawing order, so at one distance the later one is on top.
      if (best && t > bestDistance + kSameDistance) continue;
      const UiGeometry::Element& e = elements[index];
      if (!clickable(*e.control, watching)) continue;
      best = &e;
      bestDistance = t;
    }
  }
  if (best)
    crossed_.pick = UiHit{Ref<Selectable>(best->control), origin + glm::normalize(direction) * bestDistance,
                          bestDistance};
  else
    crossed_.pick.reset();
  crossed_.picked = watching && !watchOverflow_;
  crossed_.treeRevision = host_.treeRevision();
  crossed_.shownRevision = host_.shownRevision();
  return crossed_.pick;
}

void UiInput::hover(Selectable* control) {
  if (hovered_.get() == control) return;
  if (Selectable* old = hovered_.get()) old->hovered_ = false;
  hovered_ = Ref<Selectable>(control);
  if (control) control->hovered_ = true;
}

void UiInput::press() {
  dropPress();
  pressed_ = hovered_;
  if (Selectable* p = pressed_.get()) p->pressed_ = true;
}

void UiInput::release() {
  Selectable* p = pressed_.get();
  const bool over = p && p == hovered_.get();
  dropPress();
  if (over && host_.click(*p)) {
    clicked_ = Ref<Selectable>(p);
    clicks_.fire(*p);
  }
}

void UiInput::dropPress() {
  if (Selectable* p = pressed_.get()) p->pressed_ = false;
  pressed_.reset();
}

void UiInput::step() {
  clicked_.reset();
  const HeadsetRuntime& headset = host_.headset();
  // Written in place: a pointer put together elsewhere and copied in costs more than the rest.
  Source source = Source::None;
  if (given_) {
    used_ = *given_;
    given_.reset();
    source = Source::Driver;
  } else if (const Camera* head = !headset.leftRemoteConnected && !headset.rightRemoteConnected
                                      ? host_.mainCamera()
                                      : nullptr) {
    headPose_.update(head->object().transform(), host_.treeRevision());
    UiPointer& gaze = used_ ? *used_ : used_.emplace();
    gaze.origin = headPose_.position();
    gaze.direction = headPose_.forward();
    gaze.down = (touchpadHeld_ || headset.touchpadDown) && !headset.touchpadUp;
    source = Source::Gaze;
  } else {
    used_.reset();
  }
  if (source != source_) {
    dropPress();
    buttonDown_ = false;
  }
  source_ = source;

  if (used_)
    hit_ = pick(used_->origin, used_->direction);
  else
    hit_.reset();
  hover(hit_ ? hit_->control.get() : nullptr);

  if (source == Source::Gaze) {
    // A tap may go down and up within one frame: a press, then its release.
    if (headset.touchpadDown) press();
    if (headset.touchpadUp) release();
  } else if (source == Source::Driver) {
    const bool down = used_->down;
    if (down && !buttonDown_) press();
    if (!down && buttonDown_) release();
    buttonDown_ = down;
  }
  if (headset.touchpadDown) touchpadHeld_ = true;
  if (headset.touchpadUp) touchpadHeld_ = false;
}

}  // namespace trainer
