#pragma once
// A flat image facing the viewer (the reticle), and the image asset it shows.
#include <string>

#include "platform/Renderer.h"

namespace trainer {

// An image asset, known by name.
struct Sprite {
  std::string name;
  friend bool operator==(const Sprite&, const Sprite&) = default;
};

class SpriteRenderer : public Renderer {
 public:
  Sprite sprite;
};

}  // namespace trainer
