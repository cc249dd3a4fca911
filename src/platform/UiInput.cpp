#include "platform/UiInput.h"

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
  const UiGeometry::Element* best = nullptr;
  float bestDistance = 0;
  for (const UiGeometry::Element& e : elements) {
    if (!e.control) continue;
    const auto t = intersectRect(e.world, origin, direction);
    // Elements come in drawing order, so at one distance the later one is on top.
    if (!t || (best && *t > bestDistance + kSameDistance)) continue;
    if (!host_.isClickable(*e.control)) continue;
    best = &e;
    bestDistance = *t;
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
  if (over && host_.click(*p)) clicked_ = Ref<Selectable>(p);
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
