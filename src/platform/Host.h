#pragma once
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/Camera.h"
#include "platform/ClipPlayer.h"
#include "platform/Collider.h"
#include "platform/ComponentKind.h"
#include "platform/FramePool.h"
#include "platform/FrameTable.h"
#include "platform/HeadsetRuntime.h"
#include "platform/Log.h"
#include "platform/Rig.h"
#include "platform/Routine.h"
#include "platform/RoutineScheduler.h"
#include "platform/SceneLoader.h"
#include "platform/SceneObject.h"
#include "platform/Script.h"
#include "platform/Selectable.h"
#include "platform/Services.h"
#include "platform/SoundSource.h"
#include "platform/UiGeometry.h"
#include "platform/UiInput.h"
#include "platform/UploadOutbox.h"

namespace trainer {

// Owns everything that lives longer than a scene and runs the frame loop.
class Host {
 public:
  explicit Host(Services services = {}, Settings settings = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // ---- clock
  double time() const { return time_; }  // scaled seconds at the start of this frame
  float deltaTime() const { return static_cast<float>(dt_); }
  double deltaTimeExact() const { return dt_; }
  std::uint64_t frameCount() const { return frame_; }
  double timeScale() const { return timeScale_; }
  void setTimeScale(double scale) { timeScale_ = scale; }
  double realTime() const { return realTime_; }  // unscaled seconds since start

  // ---- frames
  // Runs one frame whose real duration is `realSeconds`.
  void runFrame(double realSeconds);
  // A front end that plays the clips itself: players prepare once it reports their media ready
  // (ClipPlayer::mediaReady) or after `seconds` without a word. 0, the default: the players' own
  // preparation time alone.
  void setClipMediaWait(double seconds) { clipMediaWait_ = seconds; }

  // ---- scenes
  SceneLoader& loader() { return loader_; }
  const SceneLoader& loader() const { return loader_; }
  // Replaces the current scene at once (outside a frame): for starting a run and for tests.
  bool startScene(const SceneEntry& entry);
  bool startScene(int buildIndex);
  // Builds a scene from a function without a scene list entry: for tests and benchmarks.
  void startScene(std::string name, const std::function<void(Host&)>& build);

  // A new shown root object of the active scene.
  SceneObject& createObject(std::string name);
  std::vector<SceneObject*> roots() const;
  // Visits the roots in order without building a list; a destroyed root reads !isAlive(). A
  // `visit` that returns false ends the walk.
  template <class F>
  void forEachRoot(F&& visit) const {
    roots_.forEach(std::forward<F>(visit));
  }
  // Object path from a root ("Canvas/1/B"); survivors are searched too.
  SceneObject* find(std::string_view path) const;
  void destroy(SceneObject& object);
  void destroy(SceneObject& object, double delaySeconds);
  void keepAcrossScenes(SceneObject& object);

  // ---- services
  PrefStore& prefs() { return *prefs_; }
  FileSystem& files() { return *files_; }
  WebClient& web() { return *web_; }
  UploadOutbox& outbox() { return *outbox_; }
  Log& log() { return log_; }
  HeadsetRuntime& headset() { return headset_; }
  const Settings& settings() const { return settings_; }
  Settings& settings() { return settings_; }

  // Nearest collider hit along a ray on the layers of `mask`.
  std::optional<RaycastHit> raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                    LayerMask mask) const;
  Camera* mainCamera() const;

  // ---- UI input
  // The one clickability rule: why `control` cannot take a click now ("it is hidden", "its group
  // at Canvas/1 does not block raycasts", ...), or nothing when it can.
  std::optional<std::string> whyNotClickable(const Selectable& control) const;
  // The same rule, asked without building a reason.
  bool isClickable(const Selectable& control) const;
  // Clicks a button or flips a toggle now if it is clickable; false when it is not.
  bool click(Selectable& control);
  // Runs `action` in step 1 of the next frame (the front end's and the scripted trainee's input).
  void queueInput(std::function<void()> action) { input_.push_back(std::move(action)); }
  // The pointer: hover, press and click from a ray each frame (the driver sets it with
  // `uiInput().setPointer`, else the head's gaze points), in step 1 after the queued input.
  UiInput& uiInput() { return uiInput_; }
  const UiInput& uiInput() const { return uiInput_; }
  // The rectangles of the UI, up to date whenever asked for; a change of the tree or of what is
  // shown is worked in at the end of its frame.
  UiGeometry& uiGeometry() const { return uiGeometry_; }
  // Every object's world pose, alpha and activity, for readers of the whole scene each frame;
  // call its refresh() before reading.
  FrameTable& frameTable() const { return frameTable_; }
  // Rises whenever the tree changes: an object destroyed or kept across scenes, a component added,
  // a scene built (not when an object is made active or inactive).
  std::uint64_t treeRevision() const { return treeRevision_; }
  // Rises whenever an object is made active or inactive, whether or not that shows it.
  std::uint64_t shownRevision() const { return shownRevision_; }
  // What the scripts publish of the player for the drivers.
  Rig& rig() { return rig_; }
  const Rig& rig() const { return rig_; }

  // ---- class-wide values of scripts, one per type
  template <class T>
  T& classWide() {
    static const std::size_t index = detail::classWideIndex(typeid(T));
    if (index >= classWide_.size()) classWide_.resize(index + 1);
    auto& slot = classWide_[index];
    if (!slot) slot = std::shared_ptr<void>(new T(), [](void* p) { delete static_cast<T*>(p); });
    return *static_cast<T*>(slot.get());
  }

  // How many scripts have run their start so far.
  std::uint64_t scriptsStarted() const { return scriptsStarted_; }
  // Routines still able to run.
  std::size_t routineCount() const { return routines_.count(); }
  // Where the frames of this host's routines come from.
  FramePool& routineFrames() { return *frames_; }

 private:
  // Objects and components report their changes, and the loader counts its loads like waits;
  // nothing else reaches these.
  friend class SceneObject;
  friend class Component;
  friend class SceneLoader;
  void attached(Component& component);
  void activated(SceneObject& object);
  void deactivated(SceneObject& object);
  void startRoutine(Component& owner, Routine routine);
  void refreshRunnable(Script& script);
  void refreshRunnable(SceneObject& subtree);

  enum class Phase { Outside, Input, Update, Routines, Late, EndOfFrame, SceneChange };
  enum class ClickBlock { None, Hidden, Disabled, NotInteractable, GroupNotInteractable, GroupNotBlocking };
  struct ClickCheck {
    ClickBlock block = ClickBlock::None;
    const SceneObject* group = nullptr;  // the object of the group that blocks
  };
  template <bool kReason>
  ClickCheck checkClickable(const Selectable& control) const;
  struct DestroyTimer {
    Ref<SceneObject> target;
    double due;
  };

  // When a wait begun now starts counting. A scene built in step 6 lives from the next frame on,
  // as one started between frames does, so its waits count from that frame's time.
  double waitOrigin() const { return phase_ == Phase::SceneChange ? time_ + dt_ : time_; }
  WaitClock waitClock() const {
    return {frame_, waitOrigin(), phase_ == Phase::Outside, phase_ < Phase::EndOfFrame};
  }
  void resumeRoutines(WaitKind kind);
  void awakeTree(SceneObject& object);
  void awakeScript(Script& script);
  void awakeSound(SoundSource& sound);
  void destroyTree(SceneObject& object);
  void treeChanged() {
    ++treeRevision_;
    uiGeometry_.markDirty();
  }
  // An object made active or inactive: the same objects, only what shows changed.
  void shownChanged(SceneObject& object) {
    ++shownRevision_;
    uiGeometry_.markShownChanged(object);
  }
  bool changeScene(const SceneEntry& entry);
  void buildScene(const std::string& name, int index, const std::function<void(Host&)>& build);
  void sweep();

  // First, so it goes last: whatever holds a routine frame inside the host is gone by then.
  std::unique_ptr<FramePool, FramePool::Release> frames_{new FramePool};
  std::unique_ptr<PrefStore> prefs_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<WebClient> web_;
  // Over files_ and web_: a delivery outlives the scene that handed the form over.
  std::unique_ptr<UploadOutbox> outbox_;
  Settings settings_;
  Log log_;
  HeadsetRuntime headset_;
  SceneLoader loader_;

  double time_ = 0;
  double realTime_ = 0;
  double dt_ = 0;
  double timeScale_ = 1;
  double clipMediaWait_ = 0;
  std::uint64_t frame_ = 0;
  Phase phase_ = Phase::Outside;
  bool building_ = false;

  ChildList roots_;
  std::vector<std::unique_ptr<SceneObject>> graveyard_;
  // The children awakeTree walks, at every depth.
  std::vector<SceneObject*> awakeStack_;
  std::vector<Script*> scripts_;  // creation order
  // The scripts whose update / lateUpdate has not turned out to be the empty base one.
  std::vector<Script*> updaters_;
  std::vector<Script*> lateUpdaters_;
  std::vector<Script*> pendingAwake_;
  std::vector<ClipPlayer*> players_;
  std::vector<Collider*> colliders_;
  std::vector<Camera*> cameras_;
  RoutineScheduler routines_;
  std::vector<DestroyTimer> destroyTimers_;
  std::deque<std::function<void()>> input_;
  std::vector<std::shared_ptr<void>> classWide_;  // by classWideIndex
  bool needsSweep_ = false;
  std::size_t pendingStarts_ = 0;
  std::uint64_t scriptsStarted_ = 0;
  // A cache of what the tree says, so reading it does not change the host.
  mutable UiGeometry uiGeometry_{*this};
  mutable FrameTable frameTable_{*this};
  std::uint64_t treeRevision_ = 0;
  std::uint64_t shownRevision_ = 0;
  // Whether the one camera was shown, as of these revisions.
  static constexpr std::uint64_t kNoRevision = ~std::uint64_t{0};
  mutable std::uint64_t cameraShownTree_ = kNoRevision;
  mutable std::uint64_t cameraShownRevision_ = kNoRevision;
  mutable bool cameraShown_ = false;
  UiInput uiInput_{*this, uiGeometry_};
  Rig rig_;
};

}  // namespace trainer
