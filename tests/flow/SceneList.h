#pragma once
// Scene list entries for the flow tests.
#include <functional>
#include <string>

#include "platform/SceneLoader.h"

namespace trainer::testing {

inline SceneEntry sceneEntry(int buildIndex, std::string name, std::function<void(Host&)> build = {},
                             double loadTime = 0.5) {
  SceneEntry e;
  e.buildIndex = buildIndex;
  e.name = std::move(name);
  e.loadTime = loadTime;
  e.build = std::move(build);
  return e;
}

}  // namespace trainer::testing
