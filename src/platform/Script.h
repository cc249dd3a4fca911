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
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

  virtual void awake() {}
  virtual void start() {}
  // The base versions note that a script has none, so the frame loop stops calling them. A
  // script never needs to call them.
  virtual void update() { noUpdate_ = true; }
  virtual void lateUpdate() { noLateUpdate_ = true; }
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
  bool isDestroyedScript() const { return destroyed_; }

 private:
  friend class Host;
  bool awoken_ = false;
  bool started_ = false;
  bool destroyed_ = false;
  bool noUpdate_ = false;
  bool noLateUpdate_ = false;
  // Awake, not destroyed, enabled, on an object active in the hierarchy; kept by the host.
  bool runnable_ = false;
};

}  // namespace trainer
