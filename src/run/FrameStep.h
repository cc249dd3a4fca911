#pragma once
// The one way a driver runs a frame: its time and its input as data, applied in the host's input
// step, and told to whoever observes the run.
#include <string>
#include <vector>

#include "platform/Event.h"
#include "run/FrameInput.h"

namespace trainer {
class Host;
class SceneObject;
}  // namespace trainer

namespace trainer::run {

class RunObserver;

// While a front end plays the clips: how long a clip may keep its player waiting for the front
// end's word that it can play. A file that never loads then counts as prepared, and the front end
// shows its stand-in; a few seconds is as long as a trainee should look at an empty sphere.
inline constexpr double kClipMediaWaitSeconds = 4;

// `object` as an ObjectRef, and back; null when no live object has the path any more.
ObjectRef refOf(const SceneObject& object);
SceneObject* resolve(const Host& host, const ObjectRef& ref);

class FrameStep {
 public:
  explicit FrameStep(Host& host) : host_(host) {}

  // From now on the run's clicks, scene changes and frames reach `observer` (null: nobody).
  void observe(RunObserver* observer);
  // After the start scene is built: tells the observer, and notes the scene.
  void started();
  // One frame of `seconds` with `input`: what changed of its held state and its events are
  // applied in the input step (the clips the front end can play, just before it).
  void run(double seconds, const FrameInput& input);
  // Whether each click the latest frame's input named landed.
  const std::vector<bool>& clicksLanded() const { return landed_; }

 private:
  void apply(const FrameInput& input);

  Host& host_;
  RunObserver* observer_ = nullptr;
  // The held state as the latest frame left it; the host's own state to begin with. Only what is
  // applied on a change is kept: copying the whole input each frame cost more than applying it.
  struct Held {
    bool headsetOn = FrameInput{}.headsetOn;
    bool leftConnected = FrameInput{}.leftConnected;
    bool rightConnected = FrameInput{}.rightConnected;
    ControllerId activeController = FrameInput{}.activeController;
  } held_;
  std::string scene_;
  std::vector<bool> landed_;
  Connection clicks_;
};

}  // namespace trainer::run
