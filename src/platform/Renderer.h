#pragma once
#include <array>
#include <glm/glm.hpp>
#include <map>
#include <optional>
#include <string>

#include "platform/Color.h"
#include "platform/Component.h"

namespace trainer {

// Named colour parameters of a rendered surface ("_Tint", "_Color").
class Material {
 public:
  void setColor(const std::string& name, const Color& c) {
    colors_[name] = c;
    if (name == "_Tint") tint_ = c;
    if (name == "_Color") color_ = c;
    ++writes_;
  }
  Color getColor(const std::string& name) const {
    auto it = colors_.find(name);
    return it == colors_.end() ? Color{} : it->second;
  }
  bool hasColor(const std::string& name) const { return colors_.count(name) != 0; }
  // "_Tint" and "_Color", which renderers read every frame, without a lookup by name.
  const std::optional<Color>& tint() const { return tint_; }
  const std::optional<Color>& color() const { return color_; }
  // How often a colour was set; lets a test see that a fade ran.
  int writeCount() const { return writes_; }

 private:
  std::map<std::string, Color> colors_;
  std::optional<Color> tint_;
  std::optional<Color> color_;
  int writes_ = 0;
};

// `enabled` is the visible flag.
class Renderer : public Component {
 public:
  Material material;
};

class MeshRenderer : public Renderer {
 public:
  // What it draws round the viewer: a whole sphere, or a sphere with a window open at the front
  // that masks the sides of what lies behind it.
  enum class Mesh { Sphere, SidesMask };
  Mesh mesh = Mesh::Sphere;
};

// An image asset, known by name.
struct Sprite {
  std::string name;
  friend bool operator==(const Sprite&, const Sprite&) = default;
};

class SpriteRenderer : public Renderer {
 public:
  Sprite sprite;
};

class LineRenderer : public Renderer {
 public:
  std::array<glm::vec3, 2> points{glm::vec3(0), glm::vec3(0)};
  Color startColor{1, 1, 1, 1};
  Color endColor{1, 1, 1, 1};
  float width = 0.01f;
};

class Camera : public Component {
 public:
  bool isMain = true;
};

}  // namespace trainer
