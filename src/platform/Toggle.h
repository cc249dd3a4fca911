#pragma once
// A control that flips on and off, firing onValueChanged.
#include "platform/Selectable.h"

namespace trainer {

class Toggle : public Selectable {
 public:
  bool isOn = false;
  UiSink<bool> onValueChanged() { return onValueChanged_.sink(); }
  // Sets the state; fires onValueChanged when it changes.
  void setIsOn(bool on) {
    if (on == isOn) return;
    isOn = on;
    onValueChanged_.fire(isOn);
  }

 private:
  UiEvent<bool> onValueChanged_;
};

}  // namespace trainer
