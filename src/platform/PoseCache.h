#pragma once
// The world pose of one transform, kept from frame to frame and worked out again only when a local
// value on its way to the root changed. Transforms are plain fields with no word of a change, so
// the local values it was worked out from are kept and compared, which is far cheaper than
// composing them again; the same values give the very same pose.
#include <array>
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace trainer {

class Transform;

class PoseCache {
 public:
  // Brings the pose up to that of `t`; true when it was worked out again. `treeRevision` is the
  // host's (Host::treeRevision): the chain of parents it was worked out along holds while that does.
  bool update(const Transform& t, std::uint64_t treeRevision);

  const glm::vec3& position() const { return position_; }
  const glm::quat& rotation() const { return rotation_; }
  const glm::vec3& forward() const { return forward_; }  // the +z axis, as Transform::forward

 private:
  struct Link {
    const Transform* transform;
    glm::vec3 position;
    glm::quat rotation;
    glm::vec3 scale;
  };
  // Deeper chains are worked out every time.
  static constexpr std::size_t kDepth = 16;
  bool holds(const Transform& t, std::uint64_t treeRevision) const;

  std::array<Link, kDepth> chain_{};
  std::size_t depth_ = 0;  // 0: nothing kept
  std::uint64_t treeRevision_ = 0;
  glm::vec3 position_{0.0f};
  glm::quat rotation_{1, 0, 0, 0};
  glm::vec3 forward_{0, 0, 1};
};

}  // namespace trainer
