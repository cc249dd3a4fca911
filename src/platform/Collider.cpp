/*
 * Tests a ray against a collider in world space: a sphere by solving a quadratic, a box by
 * clipping the ray's span axis by axis. Both give 0 when the ray starts inside.
 */
#include "platform/Collider.h"

#include <algorithm>
#include <cmath>

#include "platform/SceneObject.h"

namespace trainer {

std::optional<float> Collider::intersect(const glm::vec3& origin, const glm::vec3& dir,
                                         float maxDistance) const {
  const glm::vec3 c = transform().position() + center;
  if (shape == Shape::Sphere) {
    const glm::vec3 oc = origin - c;
    // The quadratic leaves out the squared length of dir, so dir must have length 1. With the
    // centre 3 ahead and radius 1, b is -3, q is 8, disc is 1 and t is 2.
    const float b = glm::dot(oc, dir);
    const float q = glm::dot(oc, oc) - radius * radius;
    const float disc = b * b - q;
    if (disc < 0) return std::nullopt;
    const float s = std::sqrt(disc);
    float t = -b - s;
    if (t < 0) t = -b + s;  // the origin is inside
    if (t < 0) return std::nullopt;
    if (q <= 0) t = 0;
    if (t > maxDistance) return std::nullopt;
    return t;
  }
  const glm::vec3 half = size * 0.5f;
  const glm::vec3 lo = c - half, hi = c + half;
  float tmin = 0, tmax = maxDistance;
  for (int i = 0; i < 3; ++i) {
    // Along this axis the ray hardly moves, and dividing would blow up: it can hit only if the
    // origin already lies between the two faces.
    if (std::abs(dir[i]) < 1e-9f) {
      if (origin[i] < lo[i] || origin[i] > hi[i]) return std::nullopt;
      continue;
    }
    float t1 = (lo[i] - origin[i]) / dir[i];
    float t2 = (hi[i] - origin[i]) / dir[i];
    if (t1 > t2) std::swap(t1, t2);
    tmin = std::max(tmin, t1);
    tmax = std::min(tmax, t2);
    if (tmin > tmax) return std::nullopt;
  }
  return tmin;
}

}  // namespace trainer
