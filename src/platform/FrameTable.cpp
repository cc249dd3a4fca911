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
bool sameLocal(const Transform& t, const FrameTable::Entry& e) {
  static_assert(sizeof(glm::vec3) == 12 && sizeof(glm::quat) == 16);
  return (differs(&t.localPosition, &e.localPosition, 0) | differs32(&t.localPosition, &e.localPosition, 8) |
          differs(&t.localRotation, &e.localRotation, 0) | differs(&t.localRotation, &e.localRotation, 8) |
          differs(&t.localScale, &e.scale, 0) | differs32(&t.localScale, &e.scale, 8)) == 0;
}
}  // namespace

void FrameTable::add(SceneObject& object, std::uint32_t parent) {
  if (!object.isAlive()) return;
  const auto index = static_cast<std::uint32_t>(entries_.size());
  Entry& e = entries_.emplace_back();
  e.object = &object;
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
  groups_.clear();
  groupStart_.assign(1, 0);
  host_.forEachRoot([this](SceneObject& root) { add(root, kNoParent); });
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
    const Entry* p = e.parent == kNoParent ? nullptr : &entries_[e.parent];
    // Most objects stand still: their pose is kept unless they or a parent moved.
    e.moved = rebuilt_ || (p && p->moved) || !sameLocal(t, e);
    if (e.moved) {
      e.localPosition = t.localPosition;
      e.localRotation = t.localRotation;
      e.scale = t.localScale;
      e.position = p ? p->position + p->rotation * (p->scale * t.localPosition) : t.localPosition;
      e.rotation = p ? p->rotation * t.localRotation : t.localRotation;
      e.movedAt = refreshes_;
    }
    e.alpha = p ? p->alpha : 1.0f;
    if (shownChanged) e.active = (!p || p->active) && e.object->activeSelf();
    e.groupsInteractable = !p || p->groupsInteractable;
    e.groupsBlockRays = !p || p->groupsBlockRays;
    for (std::uint32_t g = groupStart_[i]; g < groupStart_[i + 1]; ++g) {
      const PanelGroup& group = *groups_[g];
      e.alpha *= group.alpha;
      e.groupsInteractable = e.groupsInteractable && group.interactable;
      e.groupsBlockRays = e.groupsBlockRays && group.blocksRaycasts;
    }
  }
  rebuilt_ = false;
}

bool FrameTable::isClickable(const Selectable& control, const Entry& entry) {
  return control.isAlive() && control.enabled() && control.interactable && entry.active &&
         entry.groupsInteractable && entry.groupsBlockRays;
}

}  // namespace trainer
