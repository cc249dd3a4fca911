#pragma once
#include <functional>
#include <string_view>

#include "platform/Component.h"

namespace trainer {

class PrefStore;

// Base of every scene script. The host calls the moments in a fixed order: awake when created,
// start before the first frame, update and lateUpdate each frame, onDestroy once.
class Script : public Component {
 public:
  virtual void awake() {}
  virtual void start() {}
  virtual void update() {}
  virtual void lateUpdate() {}
  virtual void onDestroy() {}

  // The TimedAction: waits `seconds` of scaled frame time, then calls `action` once. A delay of
  // zero or less fires in the next frame.
  Routine Delay(float seconds, std::function<void()> action);
  // Starts a Delay on this script.
  void after(float seconds, std::function<void()> action) { startRoutine(Delay(seconds, std::move(action))); }

  void log(std::string_view line) const;
  PrefStore& prefs() const;
  // Scaled duration of the current frame.
  float deltaTime() const;

  bool hasAwoken() const { return awoken_; }
  bool hasStarted() const { return started_; }

 private:
  friend class Host;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyed_ = false;
};

}  // namespace trainer
