/*
 * Serves a transform's world pose from stored values while the tree revision and the recorded
 * local values still match, and otherwise reads it afresh and records the chain again.
 */
#include "platform/PoseCache.h"

#include "platform/SceneObject.h"
#include "platform/Transform.h"

namespace trainer {

bool PoseCache::holds(const Transform& t, std::uint64_t treeRevision) const {
  // Tested before the loop, which follows stored pointers that hold only for this tree revision.
  if (depth_ == 0 || treeRevision != treeRevision_ || chain_[0].transform != &t) return false;
  bool same = true;
  for (std::size_t i = 0; i < depth_; ++i) {
    const Link& l = chain_[i];
    const Transform& c = *l.transform;
    same &= c.localPosition == l.position && c.localRotation == l.rotation && c.localScale == l.scale;
  }
  return same;
}

bool PoseCache::update(const Transform& t, std::uint64_t treeRevision) {
  if (holds(t, treeRevision)) return false;
  position_ = t.position();
  rotation_ = t.rotation();
  forward_ = t.forward();
  treeRevision_ = treeRevision;
  depth_ = 0;
  for (const Transform* c = &t; c;) {
    // A chain of 17 gets here with depth_ at 16; zeroing it makes the next holds fail, while the
    // pose read above stands.
    if (depth_ == kDepth) {
      depth_ = 0;
      break;
    }
    chain_[depth_++] = {c, c->localPosition, c->localRotation, c->localScale};
    const SceneObject* parent = c->object().parent();
    c = parent ? &parent->transform() : nullptr;
  }
  return true;
}

}  // namespace trainer
