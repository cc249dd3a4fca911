#pragma once
// A renderer drawn round the viewer: a sphere, or a mask of the sides.
#include "platform/Renderer.h"

namespace trainer {

class MeshRenderer : public Renderer {
 public:
  // What it draws round the viewer: a whole sphere, or a sphere with a window open at the front
  // that masks the sides of what lies behind it.
  enum class Mesh { Sphere, SidesMask };
  Mesh mesh = Mesh::Sphere;
};

}  // namespace trainer
