#pragma once
// Where each object of a host's scene is and how its panel groups show it, in one table in scene
// order (depth first, parents before children): the world pose as the host composes transforms,
// the product of the panel groups' alphas at and above it, whether it is active in the hierarchy,
// and whether its groups let its controls take clicks. Readers that need these for many objects a frame (the
// view) take them from here instead of walking the tree again. The list of objects is rebuilt only after a
// change of the tree; a refresh recomputes the poses and alphas.
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <vector>

#include "platform/HugePages.h"

namespace trainer {

class Host;
class PanelGroup;
class SceneObject;
class Selectable;
class Transform;

class FrameTable {
 public:
  static constexpr std::uint32_t kNoParent = 0xffffffffu;

  // What every refresh reads and every reader of a record looks at, in 24 bytes: at 30,000
  // controls the table is read from memory each frame, and the poses are read only when they move.
  struct Entry {
    const Transform* transform = nullptr;  // the object's, read without going through the object
    std::uint32_t parent = kNoParent;      // index of the parent's entry
    float alpha = 1;
    // The refresh (refreshCount()) in which its pose last changed: a reader that remembers the
    // count of its last look knows what moved since (movedSince), whoever refreshed the table in
    // between.
    std::uint32_t movedAt = 0;
    bool active = true;
    bool groupsInteractable = true;  // every panel group at and above it is interactable
    bool groupsBlockRays = true;     // and blocks raycasts
  };
  // The world pose, as the host composes transforms, and the object's own scale.
  struct Pose {
    glm::vec3 position{0.0f};
    glm::quat rotation{1, 0, 0, 0};
    glm::vec3 scale{1.0f};  // its own: a child's offset is scaled by its parent's own scale
  };

  // The host's clickability rule (Host::isClickable) for a control on the object of `entry`, from
  // what the table already holds.
  static bool isClickable(const Selectable& control, const Entry& entry);

  explicit FrameTable(const Host& host) : host_(host) {}

  // Recomputes every pose and alpha, after rebuilding the list when the tree changed; activity is
  // read again only when something was shown or hidden.
  void refresh();
  // Refreshes so far, counted round past 2^32.
  std::uint32_t refreshCount() const { return refreshes_; }
  // Whether the pose of `entry` changed after the refresh that counted `refresh`.
  static bool movedSince(const Entry& entry, std::uint32_t refresh) {
    return static_cast<std::int32_t>(entry.movedAt - refresh) > 0;
  }
  using Entries = std::vector<Entry, HugePageAllocator<Entry>>;
  const Entries& entries() const { return entries_; }
  const Pose& pose(std::size_t entry) const { return poses_[entry]; }
  SceneObject& object(std::size_t entry) const { return *objects_[entry]; }
  // Rises whenever the list was rebuilt; an entry's index holds until then.
  std::uint64_t version() const { return version_; }

 private:
  void rebuild();
  void add(SceneObject& object, std::uint32_t parent);

  // The local transform a pose was worked out from: a pose is done again only when it or a
  // parent's moved. Read every refresh, written only on a move.
  struct Local {
    glm::vec3 position{0.0f};
    glm::quat rotation{1, 0, 0, 0};
    glm::vec3 scale{1.0f};
  };

  const Host& host_;
  Entries entries_;
  std::vector<SceneObject*> objects_;
  std::vector<Pose, HugePageAllocator<Pose>> poses_;
  std::vector<Local, HugePageAllocator<Local>> locals_;
  // Each entry's panel groups: [groupStart_[i], groupStart_[i + 1]) of groups_.
  std::vector<std::uint32_t> groupStart_;
  std::vector<const PanelGroup*> groups_;
  std::uint64_t treeRevision_ = ~0ull;
  std::uint64_t shownRevision_ = ~0ull;
  std::uint32_t refreshes_ = 0;
  bool rebuilt_ = true;
  std::uint64_t version_ = 0;
};

}  // namespace trainer
