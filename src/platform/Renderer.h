#pragma once
// Anything drawn with a material of named colours.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Color.h"
#include "platform/Component.h"

namespace trainer {

// Named colour parameters of a rendered surface ("_Tint", "_Color").
class Material {
 public:
  // "_Tint" and "_Color" are kept apart from the others: fades write them every frame.
  void setColor(std::string_view name, const Color& c) {
    if (name == "_Tint")
      tint_ = c;
    else if (name == "_Color")
      color_ = c;
    else if (auto it = colors_.find(name); it != colors_.end())
      it->second = c;
    else
      colors_.emplace(name, c);
    ++writes_;
  }
  Color getColor(std::string_view name) const { return find(name).value_or(Color{}); }
  bool hasColor(std::string_view name) const { return find(name).has_value(); }
  // "_Tint" and "_Color", which renderers read every frame, without a lookup by name.
  const std::optional<Color>& tint() const { return tint_; }
  const std::optional<Color>& color() const { return color_; }
  // How often a colour was set; lets a test see that a fade ran.
  int writeCount() const { return writes_; }

 private:
  std::optional<Color> find(std::string_view name) const {
    if (name == "_Tint") return tint_;
    if (name == "_Color") return color_;
    auto it = colors_.find(name);
    return it == colors_.end() ? std::nullopt : std::optional<Color>(it->second);
  }

  std::map<std::string, Color, std::less<>> colors_;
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
