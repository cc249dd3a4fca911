#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace trainer {

class Host;

// One scene of the scene list. `build` creates the scene's objects; `validate`, when given, runs
// before the old scene is torn down, and a false result keeps the current scene running.
struct SceneEntry {
  int buildIndex = 0;
  std::string name;
  double loadTime = 0.5;
  std::function<bool(Host&, std::string& error)> validate;
  std::function<void(Host&)> build;
  // While this scene is up, a module is under way: leaving now leaves the trainee's run unfinished.
  bool inModule = false;
};

// A background load. Progress rises to 0.9 over the scene's load time and holds there while
// the activation gate is closed; opening it lets the load finish and replace the scene.
class AsyncLoad {
 public:
  float progress() const { return progress_; }
  bool isDone() const { return done_; }
  bool allowSceneActivation() const { return allow_; }
  void setAllowSceneActivation(bool allow);

 private:
  friend class SceneLoader;
  class SceneLoader* loader_ = nullptr;
  const SceneEntry* entry_ = nullptr;
  double origin_ = 0;  // the time its load time counts from, as for a wait begun when it was asked for
  float progress_ = 0;
  bool done_ = false;
  bool allow_ = true;
  bool dropped_ = false;
};

class SceneLoader {
 public:
  explicit SceneLoader(Host& host) : host_(host) {}

  void setScenes(std::vector<SceneEntry> scenes) { scenes_ = std::move(scenes); }
  void addScene(SceneEntry scene) { scenes_.push_back(std::move(scene)); }
  const std::vector<SceneEntry>& scenes() const { return scenes_; }
  const SceneEntry* find(int buildIndex) const;
  const SceneEntry* find(std::string_view name) const;
  // The list for a message: `0 "0. Start", 1 "1. Initials"`, in build order.
  std::string listing() const;

  // Synchronous loads take effect at the end of the frame; the last request of a frame wins.
  void loadScene(int buildIndex);
  void loadScene(std::string_view name);
  std::shared_ptr<AsyncLoad> loadSceneAsync(int buildIndex);
  std::shared_ptr<AsyncLoad> loadSceneAsync(std::string_view name);

  const std::string& activeSceneName() const { return activeName_; }
  int activeSceneIndex() const { return activeIndex_; }
  // The active scene's list entry says a module is under way.
  bool inModule() const { return activeInModule_; }

  // Host side. `now` is the time of the frame being run.
  void advance(double now);
  const SceneEntry* takeRequest();
  void dropLoads();
  void setActive(const SceneEntry& entry) {
    activeName_ = entry.name;
    activeIndex_ = entry.buildIndex;
    activeInModule_ = entry.inModule;
  }

 private:
  friend class AsyncLoad;
  void request(const SceneEntry* entry) { requested_ = entry; }
  std::shared_ptr<AsyncLoad> startAsync(const SceneEntry* entry, const std::string& what);

  Host& host_;
  std::vector<SceneEntry> scenes_;
  std::vector<std::shared_ptr<AsyncLoad>> loads_;
  const SceneEntry* requested_ = nullptr;
  std::string activeName_;
  int activeIndex_ = -1;
  bool activeInModule_ = false;
};

}  // namespace trainer
