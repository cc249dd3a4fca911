#include "platform/UiInput.h"

#include <algorithm>

#include "platform/Camera.h"
#include "platform/Host.h"
#include "platform/UiGeometry.h"

namespace trainer {

namespace {
// Metres within which two controls count as lying at one distance (on one plane).
constexpr float kSameDistance = 1e-4f;
}  // namespace

std::optional<UiHit> UiInput::raycast(const glm::vec3& origin, const glm::vec3& direction) {
  if (glm::length(direction) < 1e-9f) return std::nullopt;
  const auto& elements = geometry_.elements();
  // Which rectangles a ray meets changes only with the ray or the rectangles; a pointer held
  // still (the head's gaze in a headless run) tests them once, and only clickability each frame.
  if (!crossed_.known || crossed_.version != geometry_.version() || crossed_.origin != origin ||
      crossed_.direction != direction) {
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
  }
  const UiGeometry::Element* best = nullptr;
  float bestDistance = 0;
  if (crossed_.onePlane) {
    // All at one distance: the last clickable one in drawing order is on top.
    for (auto it = crossed_.elements.rbegin(); it != crossed_.elements.rend() && !best; ++it)
      if (host_.isClickable(*elements[it->element].control)) {
        best = &elements[it->element];
        bestDistance = it->distance;
      }
  } else {
    for (const auto& [index, t] : crossed_.elements) {
      // Elements come in drawing order, so at one distance the later one is on top.
      if (best && t > bestDistance + kSameDistance) continue;
      const UiGeometry::Element& e = elements[index];
      if (!host_.isClickable(*e.control)) continue;
      best = &e;
      bestDistance = t;
    }
  }
  if (!best) return std::nullopt;
  return UiHit{Ref<Selectable>(best->control), origin + glm::normalize(direction) * bestDistance,
               bestDistance};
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
  std::optional<UiPointer> pointer = std::exchange(given_, std::nullopt);
  Source source = pointer ? Source::Driver : Source::None;
  if (!pointer && !headset.leftRemoteConnected && !headset.rightRemoteConnected)
    if (const Camera* head = host_.mainCamera()) {
      const Transform& t = head->object().transform();
      const bool held = (touchpadHeld_ || headset.touchpadDown) && !headset.touchpadUp;
      pointer = UiPointer{t.position(), t.forward(), held};
      source = Source::Gaze;
    }
  if (source != source_) {
    dropPress();
    buttonDown_ = false;
  }
  source_ = source;
  used_ = pointer;

  hit_ = pointer ? raycast(pointer->origin, pointer->direction) : std::nullopt;
  hover(hit_ ? hit_->control.get() : nullptr);

  if (source == Source::Gaze) {
    // A tap may go down and up within one frame: a press, then its release.
    if (headset.touchpadDown) press();
    if (headset.touchpadUp) release();
  } else if (source == Source::Driver) {
    if (pointer->down && !buttonDown_) press();
    if (!pointer->down && buttonDown_) release();
    buttonDown_ = pointer->down;
  }
  if (headset.touchpadDown) touchpadHeld_ = true;
  if (headset.touchpadUp) touchpadHeld_ = false;
}

}  // namespace trainer
