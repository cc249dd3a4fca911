#pragma once
// Anything drawn with a material of named colours.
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

}  // namespace trainer
