#include "platform/FrameTable.h"

#include <cstdint>
#include <cstring>

#include "platform/Host.h"
#include "platform/PanelGroup.h"
#include "platform/SceneObject.h"
#include "platform/Selectable.h"
#include "platform/Transform.h"

namespace trainer {

namespace {
constexpr std::size_t kAhead = 32;

std::uint64_t differs(const void* a, const void* b, std::size_t at) {
  std::uint64_t x, y;
  std::memcpy(&x, static_cast<const char*>(a) + at, sizeof x);
  std::memcpy(&y, static_cast<const char*>(b) + at, sizeof y);
  return x ^ y;
}
std::uint32_t differs32(const void* a, const void* b, std::size_t at) {
  std::uint32_t x, y;
  std::memcpy(&x, static_cast<const char*>(a) + at, sizeof x);
  std::memcpy(&y, static_cast<const char*>(b) + at, sizeof y);
  return x ^ y;
}

// Bit for bit, in one branch where ten float compares took ten (the most of a refresh in the
// browser build). A zero of the other sign counts as a move, which only costs a pose done again.
bool sameLocal(const Transform& t, const glm::vec3& position, const glm::quat& rotation,
               const glm::vec3& scale) {
  static_assert(sizeof(glm::vec3) == 12 && sizeof(glm::quat) == 16);
  return (differs(&t.localPosition, &position, 0) | differs32(&t.localPosition, &position, 8) |
          differs(&t.localRotation, &rotation, 0) | differs(&t.localRotation, &rotation, 8) |
          differs(&t.localScale, &scale, 0) | differs32(&t.localScale, &scale, 8)) == 0;
}
}  // namespace

void FrameTable::add(SceneObject& object, std::uint32_t parent) {
  if (!object.isAlive()) return;
  const auto index = static_cast<std::uint32_t>(entries_.size());
  Entry& e = entries_.emplace_back();
  objects_.push_back(&object);
  e.transform = &object.transform();
  e.parent = parent;
  for (const auto& c : object.components())
    if (c->isAlive() && kindIsExactly<PanelGroup>(*c))
      groups_.push_back(static_cast<const PanelGroup*>(c.get()));
  groupStart_.push_back(static_cast<std::uint32_t>(groups_.size()));
  for (std::size_t i = 0; i < object.childCount(); ++i) add(*object.child(i), index);
}

void FrameTable::rebuild() {
  entries_.clear();
  objects_.clear();
  groups_.clear();
  groupStart_.assign(1, 0);
  host_.forEachRoot([this](SceneObject& root) { add(root, kNoParent); });
  poses_.resize(entries_.size());
  locals_.resize(entries_.size());
  treeRevision_ = host_.treeRevision();
  rebuilt_ = true;
  ++version_;
}

void FrameTable::refresh() {
  if (treeRevision_ != host_.treeRevision()) rebuild();
  ++refreshes_;
  const bool shownChanged = rebuilt_ || shownRevision_ != host_.shownRevision();
  shownRevision_ = host_.shownRevision();
  const std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Entry& e = entries_[i];
    // The transforms lie apart from the table, one or two lines each: asked for a few entries
    // ahead, they are in the cache by the time they are read.
    if (i + kAhead < count) {
      const Transform* ahead = entries_[i + kAhead].transform;
      __builtin_prefetch(&ahead->localPosition);
      __builtin_prefetch(reinterpret_cast<const char*>(&ahead->localScale + 1) - 1);
    }
    const Transform& t = *e.transform;
    Local& local = locals_[i];
    const Entry* p = e.parent == kNoParent ? nullptr : &entries_[e.parent];
    // Most objects stand still: their pose is kept unless they or a parent moved.
    const bool moved = rebuilt_ || (p && p->movedAt == refreshes_) ||
                       !sameLocal(t, local.position, local.rotation, local.scale);
    if (moved) {
      local = {t.localPosition, t.localRotation, t.localScale};
      Pose& pose = poses_[i];
      if (p) {
        const Pose& up = poses_[e.parent];
        pose.position = up.position + up.rotation * (up.scale * t.localPosition);
        pose.rotation = up.rotation * t.localRotation;
      } else {
        pose.position = t.localPosition;
        pose.rotation = t.localRotation;
      }
      pose.scale = t.localScale;
      e.movedAt = refreshes_;
    }
    float alpha = p ? p->alpha : 1.0f;
    bool interactable = !p || p->groupsInteractable;
    bool blocksRays = !p || p->groupsBlockRays;
    for (std::uint32_t g = groupStart_[i]; g < groupStart_[i + 1]; ++g) {
      const PanelGroup& group = *groups_[g];
      alpha *= group.alpha;
      interactable = interactable && group.interactable;
      blocksRays = blocksRays && group.blocksRaycasts;
    }
    // Written only when they change, so a still table's lines stay clean.
    if (differs32(&e.alpha, &alpha, 0) != 0) e.alpha = alpha;
    if (e.groupsInteractable != interactable) e.groupsInteractable = interactable;
    if (e.groupsBlockRays != blocksRays) e.groupsBlockRays = blocksRays;
    if (shownChanged) e.active = (!p || p->active) && objects_[i]->activeSelf();
  }
  rebuilt_ = false;
}

bool FrameTable::isClickable(const Selectable& control, const Entry& entry) {
  return control.isAlive() && control.enabled() && control.interactable && entry.active &&
         entry.groupsInteractable && entry.groupsBlockRays;
}

}  // namespace trainer
