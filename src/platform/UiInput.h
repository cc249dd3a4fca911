#pragma once
// The UI input: one pointer a frame turned into hover, press and click of the controls whose
// rectangles its ray meets. The scene's own pointer script casts physics rays for 3D props; this
// is apart from it.
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <optional>
#include <vector>

#include "platform/Event.h"
#include "platform/Handle.h"
#include "platform/PoseCache.h"
#include "platform/Selectable.h"

namespace trainer {

class Host;
class PanelGroup;
class UiGeometry;

// A ray in the world and whether its button is down.
struct UiPointer {
  glm::vec3 origin{0.0f};
  glm::vec3 direction{0, 0, 1};
  bool down = false;
  friend bool operator==(const UiPointer&, const UiPointer&) = default;
};

// The front-most clickable control on a ray: where the ray meets its rectangle.
struct UiHit {
  Ref<Selectable> control;
  glm::vec3 point{0.0f};
  float distance = 0;
};

class UiInput {
 public:
  enum class Source { None, Driver, Gaze };

  UiInput(Host& host, UiGeometry& geometry);

  // The pointer of the next frame, from whoever drives the host. A frame that is given none
  // points with the head's gaze (the main camera's object, along its forward axis) when no
  // tracked remote is connected, the touchpad being its button; else it points at nothing. A
  // pointer without a direction points at nothing too (a mouse that is not over the page).
  void setPointer(const UiPointer& pointer) { given_ = pointer; }

  // Frame step 1, after the driver's queued input: the hovered control is the front-most
  // clickable one the ray meets; a press takes it, and a release over the same control clicks it
  // (or flips a toggle). A change of source, or a frame without a pointer, drops a press.
  void step();

  // The front-most control on the ray that passes the clickability rule. Alpha plays no part,
  // and a group that lets rays through holds no clickable control, so the ray reaches what lies
  // behind it. Of two controls at one distance the one drawn later (see UiGeometry) is in front.
  std::optional<UiHit> raycast(const glm::vec3& origin, const glm::vec3& direction);

  // What the latest frame pointed with, and where its ray met the hovered control.
  const std::optional<UiPointer>& pointer() const { return used_; }
  Source source() const { return source_; }
  const std::optional<UiHit>& hit() const { return hit_; }
  Selectable* hovered() const { return hovered_.get(); }
  Selectable* pressed() const { return pressed_.get(); }
  // The control the latest frame clicked or flipped, if any.
  Selectable* clicked() const { return clicked_.get(); }
  // Each click or flip the pointer makes, once its handlers have run: for whoever follows the
  // run, since the control may be gone by the end of the frame.
  Sink<Selectable&> clicks() { return clicks_; }

 private:
  void hover(Selectable* control);
  void press();
  void release();
  void dropPress();
  // The front-most clickable control on the ray, kept while nothing it rests on changes.
  const std::optional<UiHit>& pick(const glm::vec3& origin, const glm::vec3& direction);
  // The host's rule; `watching`, also noting the flags the answer rests on.
  bool clickable(const Selectable& control, bool watching);
  void watch(const Selectable& control);
  void watch(const PanelGroup& group);
  bool watchedFlagsHold() const;

  Host& host_;
  UiGeometry& geometry_;
  std::optional<UiPointer> given_;
  std::optional<UiPointer> used_;
  std::optional<UiHit> hit_;
  Source source_ = Source::None;
  bool buttonDown_ = false;  // the driver's button, as of the latest frame
  bool touchpadHeld_ = false;
  PoseCache headPose_;
  Ref<Selectable> hovered_;
  Ref<Selectable> pressed_;
  Ref<Selectable> clicked_;
  Event<Selectable&> clicks_;

  // The controls' rectangles the latest ray met, in drawing order, with the distance to each.
  struct Crossed {
    bool known = false;         // found for some ray yet
    std::uint64_t version = 0;  // of the geometry they were found in
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f};
    struct Hit {
      std::size_t element;
      float distance;
    };
    std::vector<Hit> elements;
    bool onePlane = true;  // all of them within one distance of each other
    // The clickable one picked among them, and the revisions of the host it was picked in. A pick
    // is kept only for a ray that stayed still: a moving one is picked afresh every frame anyway.
    bool picked = false;
    std::uint64_t treeRevision = 0;
    std::uint64_t shownRevision = 0;
    std::optional<UiHit> pick;
  };
  Crossed crossed_;
  // Besides the tree and what is shown, a pick rests on the flags of the controls it asked about
  // and of the panel groups at and above them. They are plain fields, so their values are kept and
  // compared. The lists stay within what was reserved (no steady frame allocates for them); a pick
  // that needs more is not kept.
  static constexpr std::size_t kWatched = 64;
  struct ControlFlags {
    const Selectable* control;
    bool enabled;
    bool interactable;
  };
  struct GroupFlags {
    const PanelGroup* group;
    bool interactable;
    bool blocksRaycasts;
  };
  std::vector<ControlFlags> watchedControls_;
  std::vector<GroupFlags> watchedGroups_;
  bool watchOverflow_ = false;
};

}  // namespace trainer
