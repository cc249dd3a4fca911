#pragma once
// Where the UI lies: the layout of canvas rectangles, their place in the world, the ray test and
// the measure of text. The free functions are pure; `UiGeometry` keeps the rectangles of a host's
// scene and recomputes only what changed.
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/PoseCache.h"
#include "platform/StackLayout.h"
#include "platform/UiCanvas.h"
#include "platform/UiRect.h"

namespace trainer {

class Host;
class SceneObject;
class Selectable;
class TextLabel;

// ---------------------------------------------------------------- layout in canvas units

// One object of a UI tree as the layout sees it. Nodes come parents first and each node's
// children in their order, as a depth-first walk gives them.
struct UiNode {
  int parent = -1;  // index of the parent's node; -1 for a root
  bool shown = true;
  const UiCanvas* canvas = nullptr;  // set: the node starts a canvas of its own
  const UiRect* rect = nullptr;
  const StackLayout* stack = nullptr;
};

struct UiPlacement {
  int canvas = -1;  // the node of its canvas; -1: under no canvas, so it has no rectangle
  CanvasRect rect;
  // For a stack: how many canvas units its shown children need beyond its inner height.
  float overflow = 0;
};

// The rectangle of an element with `rect` (null: none) inside `parent`.
CanvasRect placeRect(const UiRect* rect, const CanvasRect& parent);

// One placement per node.
std::vector<UiPlacement> layoutUi(const std::vector<UiNode>& nodes);

// ---------------------------------------------------------------- the world

// A canvas plane: its centre and turn in the world, and the length of a canvas unit.
struct CanvasPlane {
  glm::vec3 centre{0.0f};
  glm::quat rotation{1, 0, 0, 0};
  float metresPerUnit = 0.001f;
  friend bool operator==(const CanvasPlane&, const CanvasPlane&) = default;
};

// The plane of `canvas` for an object at `pivot` (its own position, or the head's when the
// canvas follows the head) turned by `rotation`.
CanvasPlane placeCanvas(const UiCanvas& canvas, const glm::vec3& pivot, const glm::quat& rotation);
WorldRect toWorld(const CanvasPlane& plane, const CanvasRect& rect);

// Metres along the ray to where it crosses the rectangle, from either side, if it does so
// ahead of the origin.
std::optional<float> intersectRect(const WorldRect& rect, const glm::vec3& origin,
                                   const glm::vec3& direction);

// ---------------------------------------------------------------- text

// A deliberately roomy measure of set text, so text that passes fits any ordinary font: every
// glyph advances 0.55 font sizes, and a line is 1.2 font sizes high.
inline constexpr float kGlyphAdvance = 0.55f;
inline constexpr float kLineHeight = 1.2f;

// The lines `text` takes in a rectangle `width` canvas units wide: its own line feeds, and with
// `wrap`, breaks between words. A word wider than the rectangle keeps a line of its own.
std::vector<std::string> wrapText(std::string_view text, float fontSize, float width, bool wrap);
// Canvas units a line of text spans at `fontSize`.
float lineWidth(std::string_view line, float fontSize);
// Why `text` cannot fit a rectangle of `size` canvas units; empty when it fits.
std::string textFitProblem(std::string_view text, float fontSize, bool wrap, glm::vec2 size);

// ---------------------------------------------------------------- checking a layout

// What the checker knows of a node beyond its layout.
struct UiCheckNode {
  const TextLabel* label = nullptr;
  const Selectable* control = nullptr;  // a Button or Toggle
};

struct UiProblem {
  int node = -1;
  const Component* component = nullptr;  // whose field is at fault
  std::string field;                     // empty when the problem is not one field's
  std::string message;
  bool warning = false;  // the scene works as written, but not as its author likely meant
};

// The faults of a UI tree a person would meet: negative sizes, controls that lie outside every
// canvas (under none, or reaching past the edge of theirs), stacks whose children do not fit,
// and text that cannot fit its rectangle by the measure above. Give every node as shown: a
// layout with all children in place is the tightest one.
std::vector<UiProblem> checkUi(const std::vector<UiNode>& nodes, const std::vector<UiCheckNode>& extras);

// ---------------------------------------------------------------- the host's rectangles

// The rectangles of every UI element of a host's scene (the objects at or below a `UiCanvas`),
// brought up to date whenever they are asked for: a change of the tree (an object made or
// destroyed, a component added) rebuilds them, an object shown or hidden in a stack lays out that
// stack again, and a canvas whose plane moved has its world rectangles redone. The host settles
// the first two at the end of every frame. Code that changes a `UiRect`, `UiCanvas` or
// `StackLayout` field at run time calls `markDirty()`.
class UiGeometry {
 public:
  struct Element {
    SceneObject* object = nullptr;
    SceneObject* canvasObject = nullptr;  // the object of its canvas
    const UiCanvas* canvas = nullptr;
    Selectable* control = nullptr;  // its Button or Toggle, if it has one
    CanvasRect local;               // on its canvas
    WorldRect world;
    float metresPerUnit = 0.001f;  // of its canvas: font sizes and canvas lengths in metres
    int canvasIndex = 0;
  };

  explicit UiGeometry(Host& host);

  void markDirty() { dirty_ = true; }
  // Only what is shown changed (`object` made active or inactive): the elements stay, and only
  // the stack the object lies in, if any, is laid out again.
  void markShownChanged(const SceneObject& object);
  // Recomputes what changed since the last refresh.
  void refresh();
  // Does what a change of the tree or of what is shown left to do, so that the lists it makes are
  // made in the frame of the change; where the canvases lie is left to the next reader.
  void settle() {
    if (dirty_ || relayoutAll_ || !pendingStacks_.empty()) settleChanges();
  }

  // Null for an object under no canvas. The pointer holds until the next change of the tree.
  const Element* find(const SceneObject& object);
  std::optional<WorldRect> worldRect(const SceneObject& object);
  // Every element, in drawing order: parents before children, siblings in order, so of two
  // elements on one plane the later is drawn over the earlier.
  const std::vector<Element>& elements();
  // Rises whenever any rectangle may have changed.
  std::uint64_t version() const { return version_; }

 private:
  struct CanvasEntry {
    SceneObject* object = nullptr;
    const UiCanvas* canvas = nullptr;
    CanvasPlane plane;
    int node = 0;
    PoseCache pose;      // of its object
    PoseCache headPose;  // of the head, for a canvas that follows it
    // What the plane was last placed from, besides the poses.
    bool placed = false;
    bool followedHead = false;
    float distance = 0;
  };
  // Stacks waiting to be laid out again, up to this many; more, and everything is.
  static constexpr std::size_t kPendingStacks = 64;

  void settleChanges();
  void rebuild();
  // True when a rectangle moved.
  bool relayout();
  // Brings the plane of a canvas up to date; true when it moved.
  bool updatePlane(CanvasEntry& entry) const;

  Host& host_;
  bool dirty_ = true;
  std::uint64_t version_ = 0;
  // The UI tree of the last rebuild, depth first: its nodes, their objects, where each node's
  // subtree ends, each node's children, placement and stack slot, and its element (-1: none).
  std::vector<UiNode> nodes_;
  std::vector<SceneObject*> nodeObjects_;
  std::vector<int> nodeEnd_;
  std::vector<int> kidStart_;
  std::vector<int> kids_;
  std::vector<UiPlacement> placed_;
  std::vector<CanvasRect> slots_;
  std::vector<int> nodeElement_;
  std::vector<int> canvasOfNode_;  // a canvas node's index in canvases_
  std::vector<int> pendingStacks_;
  bool relayoutAll_ = false;
  std::vector<Element> elements_;
  std::vector<CanvasEntry> canvases_;
  std::unordered_map<const SceneObject*, std::size_t> index_;  // the node of each object
};

}  // namespace trainer
