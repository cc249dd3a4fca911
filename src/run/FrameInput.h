#pragma once
// What the outside gives one frame of a run, as data: the only way a driver reaches the host, so
// that a run is its frames' times and inputs, and a recording of them plays it again.
#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/HeadsetRuntime.h"
#include "platform/UiInput.h"

namespace trainer::run {

// An object by its path from a root and, among the objects with that path, its place in scene
// order (0 for the first).
struct ObjectRef {
  std::string path;
  std::uint32_t nth = 0;
  friend bool operator==(const ObjectRef&, const ObjectRef&) = default;
};

// A tracked pose as a front end gives it: the rotation as x, y, z, w (normalised when applied; a
// zero one turns nothing) and the position, unless it is not known.
struct TrackedPose {
  std::optional<glm::vec3> position;
  glm::vec4 rotation{0, 0, 0, 1};
  friend bool operator==(const TrackedPose&, const TrackedPose&) = default;
};

// A click that names its control, as the scripted trainee gives it (a front end points instead).
struct ControlClick {
  ObjectRef control;
  bool toggle = false;  // the control's toggle, else its button
  friend bool operator==(const ControlClick&, const ControlClick&) = default;
};

// An anchor turned to face a point of the world.
struct AnchorAim {
  ObjectRef anchor;
  glm::vec3 at{0.0f};
  friend bool operator==(const AnchorAim&, const AnchorAim&) = default;
};

struct FrameInput {
  // The state the driver holds from frame to frame.
  bool headsetOn = true;
  bool leftConnected = false;
  bool rightConnected = false;
  ControllerId activeController = ControllerId::None;
  bool clipsByPage = false;  // the front end plays the clips and says when each can play
  std::optional<UiPointer> pointer;
  std::optional<TrackedPose> head;  // the main camera
  std::optional<TrackedPose> left;  // the rig's anchors
  std::optional<TrackedPose> right;
  std::vector<ObjectRef> readyClips;  // players whose clip the front end can play now

  // What happens in this frame alone.
  bool touchpadDown = false;
  bool touchpadUp = false;
  std::vector<ControlClick> clicks;
  std::vector<AnchorAim> aims;

  bool hasEvents() const { return touchpadDown || touchpadUp || !clicks.empty() || !aims.empty(); }
  void clearEvents() {
    touchpadDown = touchpadUp = false;
    clicks.clear();
    aims.clear();
  }
  friend bool operator==(const FrameInput&, const FrameInput&) = default;
};

// The grids a front end's measured values are put on, so a recording holds them in a few bytes:
// frame times in steps of 2^-14 s (61 us), positions of 2^-12 m (a quarter millimetre), directions
// and rotation parts of 2^-14. A value off its grid is recorded whole.
inline constexpr int kTimeGridBits = 14;
inline constexpr int kPositionGridBits = 12;
inline constexpr int kUnitGridBits = 14;

// `value` on the grid of 2^-bits: the nearest step (halves away from zero).
float snapped(float value, int bits);
// Puts a front end's pointer and poses on their grids.
void snapToGrids(FrameInput& input);

// A front end's frame times on the time grid with what is cut off carried to the next frame, so
// the host's clock never drifts from the front end's.
class FrameTimeGrid {
 public:
  double next(double seconds);

 private:
  double carry_ = 0;
};

}  // namespace trainer::run
