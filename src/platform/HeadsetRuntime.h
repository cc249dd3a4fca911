#pragma once
#include <vector>

#include "platform/Event.h"

namespace trainer {

enum class ControllerId { None, LeftRemote, RightRemote, Touchpad, Gamepad };

// The headset runtime as the scripts see it; the front end or the scripted trainee sets it.
class HeadsetRuntime {
 public:
  Sink<> headsetPutOn() { return putOn_; }
  Sink<> headsetTakenOff() { return takenOff_; }

  bool leftRemoteConnected = false;
  bool rightRemoteConnected = false;
  ControllerId activeController = ControllerId::None;
  // Primary touchpad of the active controller went down / up this frame; cleared after the frame.
  bool touchpadDown = false;
  bool touchpadUp = false;

  void setHeadsetOn(bool on) {
    if (on == headsetOn_) return;
    headsetOn_ = on;
    (on ? putOn_ : takenOff_).fire();
  }
  bool headsetOn() const { return headsetOn_; }

  void requestRefreshRate(float hz) {
    refreshRate_ = hz;
    refreshRequests_.push_back(hz);
  }
  float refreshRate() const { return refreshRate_; }
  const std::vector<float>& refreshRequests() const { return refreshRequests_; }

  // Head tracking: orientation always, position unless switched off.
  bool positionalTracking = true;

  void endFrame() { touchpadDown = touchpadUp = false; }

 private:
  Event<> putOn_;
  Event<> takenOff_;
  bool headsetOn_ = true;
  float refreshRate_ = 60.0f;
  std::vector<float> refreshRequests_;
};

}  // namespace trainer
