#pragma once
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "platform/Color.h"
#include "platform/Component.h"
#include "platform/Event.h"

namespace trainer {

// The tint of a control in each of its states. Under the pointer a control turns a clear blue,
// which reads on a light control and stands apart from the verdicts' green and red.
struct ColorBlock {
  Color normalColor{1, 1, 1, 1};
  Color highlightedColor{0.75f, 0.86f, 1, 1};
  Color pressedColor{0.55f, 0.69f, 0.92f, 1};
  Color selectedColor{0.75f, 0.86f, 1, 1};
  Color disabledColor{0.7843f, 0.7843f, 0.7843f, 0.502f};
  float colorMultiplier = 1.0f;
  float fadeDuration = 0.1f;
  friend bool operator==(const ColorBlock&, const ColorBlock&) = default;
};

template <class... Args>
class UiEvent;

// The listening side of a control event: the scene loader binds, code connects.
template <class... Args>
class UiSink {
 public:
  explicit UiSink(UiEvent<Args...>& event) : event_(&event) {}
  void bind(std::function<void(Args...)> binding) const { event_->bindings_.push_back(std::move(binding)); }
  std::size_t bindingCount() const { return event_->bindings_.size(); }
  Connection connect(std::function<void(Args...)> listener) const {
    return event_->listeners_.sink().connect(std::move(listener));
  }

 private:
  UiEvent<Args...>* event_;
};

// A control event, held and fired by its control: handlers bound in the scene run first, in
// binding order, then listeners added by code, in the order added.
template <class... Args>
class UiEvent {
 public:
  UiSink<Args...> sink() { return UiSink<Args...>(*this); }
  void fire(Args... args) {
    // Copied: a binding may change the control's bindings.
    const auto bindings = bindings_;
    for (const auto& b : bindings) b(args...);
    listeners_.fire(args...);
  }

 private:
  friend class UiSink<Args...>;
  std::vector<std::function<void(Args...)>> bindings_;
  Event<Args...> listeners_;
};

// Base of buttons and toggles: an interactable flag and state colours.
class Selectable : public Component {
 public:
  bool interactable = true;

 private:
  // Beside the flag: what a frame reads of every control lies in its first lines.
  bool hovered_ = false;
  bool pressed_ = false;

 public:
  ColorBlock colors;

  // Its own flag and that of every enclosing PanelGroup.
  bool isInteractable() const;
  // Under the pointer's ray, and pressed (the pointer's button went down on it and is held);
  // set by the host's UI input.
  bool isHovered() const { return hovered_; }
  bool isPressed() const { return pressed_; }
  // The tint the control shows now: disabled whenever it is not interactable, else pressed while
  // pressed and under the ray, highlighted while under the ray, else normal.
  Color shownTint() const { return shownTint(isInteractable()); }
  // The same, with isInteractable() already known (a reader of the frame table knows it).
  Color shownTint(bool interactable) const {
    if (!interactable) return colors.disabledColor;
    if (hovered_) return pressed_ ? colors.pressedColor : colors.highlightedColor;
    return colors.normalColor;
  }

 private:
  friend class UiInput;
};

}  // namespace trainer
