/*
 * Picks a scene by name, by number or by lowest build index, starts it through the host, and
 * returns a Failure, or nullopt once the loader reports that scene as active.
 */
#include "run/SceneStart.h"

#include <fmt/format.h>

#include <charconv>
#include <system_error>

#include "platform/Host.h"
#include "platform/SceneLoader.h"

namespace trainer::run {

std::optional<Failure> startScene(Host& host, const std::string& scene) {
  const SceneLoader& loader = host.loader();
  const SceneEntry* entry = nullptr;
  if (scene.empty()) {
    for (const auto& s : loader.scenes())
      if (!entry || s.buildIndex < entry->buildIndex) entry = &s;
    if (!entry) return Failure{Failure::Kind::UnknownScene, "the scene list is empty"};
  } else {
    entry = loader.find(scene);
    int index = 0;
    const auto [end, ec] = std::from_chars(scene.data(), scene.data() + scene.size(), index);
    // A name wins over a number, and the number must fill the whole string: "3" can pick build
    // index 3, "3a" cannot.
    if (!entry && ec == std::errc() && end == scene.data() + scene.size()) entry = loader.find(index);
    if (!entry)
      return Failure{Failure::Kind::UnknownScene,
                     fmt::format("no scene named or numbered \"{}\" in the scene list", scene)};
  }
  // Success needs both a true result and the loader naming this entry as active.
  if (!host.startScene(*entry) || loader.activeSceneName() != entry->name)
    return Failure{Failure::Kind::SceneFailed,
                   fmt::format("the scene \"{}\" could not be started", entry->name)};
  return std::nullopt;
}

}  // namespace trainer::run
