/*
 * Turns load calls into one pending scene entry, which takeRequest hands over and clears. A
 * synchronous load sets it at once; an asynchronous one gathers progress in advance and sets it
 * when its time has passed and activation is allowed. If the gate opens after that,
 * setAllowSceneActivation sets it instead. Loads and the pending request point into scenes_, so
 * the list must stay unchanged while any is outstanding.
 */
#include "platform/SceneLoader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "platform/Host.h"

namespace trainer {

void AsyncLoad::setAllowSceneActivation(bool allow) {
  allow_ = allow;
  // Progress gets to 0.9f only once the load time has passed, so opening the gate earlier just
  // leaves the finish to advance.
  if (allow && !done_ && !dropped_ && loader_ && progress_ >= 0.9f) {
    done_ = true;
    progress_ = 1.0f;
    loader_->request(entry_);
  }
}

const SceneEntry* SceneLoader::find(int buildIndex) const {
  for (const auto& s : scenes_)
    if (s.buildIndex == buildIndex) return &s;
  return nullptr;
}

const SceneEntry* SceneLoader::find(std::string_view name) const {
  for (const auto& s : scenes_)
    if (s.name == name) return &s;
  return nullptr;
}

std::string SceneLoader::listing() const {
  std::vector<const SceneEntry*> sorted;
  for (const auto& s : scenes_) sorted.push_back(&s);
  std::sort(sorted.begin(), sorted.end(),
            [](const SceneEntry* a, const SceneEntry* b) { return a->buildIndex < b->buildIndex; });
  std::string out;
  for (const SceneEntry* s : sorted)
    out += fmt::format("{}{} \"{}\"", out.empty() ? "" : ", ", s->buildIndex, s->name);
  return out;
}

void SceneLoader::loadScene(int buildIndex) {
  if (auto* e = find(buildIndex))
    request(e);
  else
    host_.log().write(fmt::format("Scene with build index {} is not in the scene list", buildIndex));
}

void SceneLoader::loadScene(std::string_view name) {
  if (auto* e = find(name))
    request(e);
  else
    host_.log().write(fmt::format("Scene \"{}\" is not in the scene list", name));
}

std::shared_ptr<AsyncLoad> SceneLoader::startAsync(const SceneEntry* entry, const std::string& what) {
  auto load = std::make_shared<AsyncLoad>();
  // An unknown scene still gives the caller a non-null load, but one that never enters loads_: its
  // progress stays 0 and isDone stays false.
  if (!entry) {
    host_.log().write(fmt::format("Scene {} is not in the scene list", what));
    load->dropped_ = true;
    return load;
  }
  load->loader_ = this;
  load->entry_ = entry;
  load->origin_ = host_.waitOrigin();
  loads_.push_back(load);
  return load;
}

std::shared_ptr<AsyncLoad> SceneLoader::loadSceneAsync(int buildIndex) {
  return startAsync(find(buildIndex), fmt::format("with build index {}", buildIndex));
}

std::shared_ptr<AsyncLoad> SceneLoader::loadSceneAsync(std::string_view name) {
  return startAsync(find(name), fmt::format("\"{}\"", name));
}

void SceneLoader::advance(double now) {
  for (auto& load : loads_) {
    if (load->done_ || load->dropped_) continue;
    // Reaches 0.9 in the frame in which a wait of the load time, begun at the request, would end.
    const double elapsed = now - load->origin_;
    const double time = load->entry_->loadTime;
    const bool loaded = elapsed + kTimeSlack >= time;
    // Short of the time it stays short of 0.9, whatever the rounding.
    static const float below = std::nextafter(0.9f, 0.0f);
    // With a load time of 0.5 and 0.25 elapsed this gives 0.9 * 0.25 / 0.5 = 0.45. A load time of
    // 0 with nothing elapsed already counts as loaded, so it does not divide by zero.
    load->progress_ =
        loaded ? 0.9f : std::min(below, static_cast<float>(0.9 * std::max(0.0, elapsed) / time));
    if (loaded && load->allow_) {
      load->done_ = true;
      load->progress_ = 1.0f;
      request(load->entry_);
    }
  }
  // Also removes loads that setAllowSceneActivation finished between passes; callers' shared
  // pointers remain usable.
  std::erase_if(loads_, [](const auto& l) { return l->done_ || l->dropped_; });
}

const SceneEntry* SceneLoader::takeRequest() { return std::exchange(requested_, nullptr); }

void SceneLoader::dropLoads() {
  // Callers may still hold these loads, and the mark keeps a later setAllowSceneActivation(true)
  // from requesting their scene.
  for (auto& load : loads_) load->dropped_ = true;
  loads_.clear();
}

}  // namespace trainer
