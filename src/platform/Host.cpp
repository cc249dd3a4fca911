#include "platform/Host.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "platform/Button.h"
#include "platform/OutboxDelivery.h"
#include "platform/PanelGroup.h"
#include "platform/Toggle.h"

namespace trainer {

Host::Host(Services services, Settings settings)
    : prefs_(std::move(services.prefs)),
      files_(std::move(services.files)),
      web_(std::move(services.web)),
      settings_(std::move(settings)),
      loader_(*this) {
  if (!prefs_) prefs_ = std::make_unique<MemoryPrefStore>();
  if (!files_) files_ = std::make_unique<MemoryFileSystem>();
  if (!web_) web_ = std::make_unique<OfflineWebClient>();
  auto log = [this](std::string_view line) { log_.write(line); };
  if (services.outbox)
    outbox_ = services.outbox(*files_, *web_, settings_.uploadUrl, log);
  else
    outbox_ = std::make_unique<OutboxDelivery>(*files_, *web_, settings_.uploadUrl, log);
  log_.setClock([this] { return time_; });
}

Host::~Host() {
  routines_.clear();
  // Over a copy: an onDestroy may create or keep objects.
  std::vector<SceneObject*> roots;
  roots.reserve(roots_.size());
  roots_.forEach([&roots](SceneObject& r) { roots.push_back(&r); });
  for (SceneObject* r : roots) destroyTree(*r);
  // What the hooks started goes before the objects it belongs to.
  routines_.clear();
  roots_.takeAll();
  graveyard_.clear();
  // The services may still log while they close; the log outlives them.
  outbox_.reset();
  web_.reset();
  files_.reset();
  prefs_.reset();
}

// ---------------------------------------------------------------- frames

void Host::runFrame(double realSeconds) {
  dt_ = realSeconds * timeScale_;
  realTime_ += realSeconds;

  // 1. The outside world.
  phase_ = Phase::Input;
  loader_.advance(time_);
  web_->poll();
  outbox_->poll();
  for (std::size_t i = 0; i < players_.size(); ++i) {
    ClipPlayer* p = players_[i];
    if (p->isAlive() && p->object().activeInHierarchy()) p->advance(dt_, clipMediaWait_);
  }
  while (!input_.empty()) {
    auto action = std::move(input_.front());
    input_.pop_front();
    action();
  }
  uiInput_.step();

  // 2. Scripts: pending starts, then updates, in creation order.
  phase_ = Phase::Update;
  // Scripts are only removed by the sweep at the end of a frame, and new ones are appended, so the
  // passes walk the scripts that existed when the step began.
  const std::size_t scriptCount = scripts_.size();
  if (pendingStarts_ > 0) {
    for (std::size_t i = 0; i < scriptCount; ++i)
      if (Script* s = scripts_[i]; s->runnable_ && !s->started_) {
        s->started_ = true;
        --pendingStarts_;
        ++scriptsStarted_;
        s->start();
      }
  }
  const std::size_t updaterCount = updaters_.size();
  for (std::size_t i = 0; i < updaterCount; ++i)
    if (Script* s = updaters_[i]; s->runnable_ && s->started_ && !s->noUpdate_) {
      s->update();
      needsSweep_ |= s->noUpdate_;
    }

  // 3. Routines and timed actions that are due.
  phase_ = Phase::Routines;
  resumeRoutines(WaitKind::NextFrame);
  if (!destroyTimers_.empty()) {
    // The due ones are taken out first: an onDestroy may ask for another delayed destroy, which
    // waits for a later frame.
    std::vector<Ref<SceneObject>> due;
    std::erase_if(destroyTimers_, [&](const DestroyTimer& t) {
      if (t.target && time_ + kTimeSlack < t.due) return false;
      if (t.target) due.push_back(t.target);
      return true;
    });
    for (const auto& target : due)
      if (target) destroy(*target);
  }

  // 4. Late updates.
  phase_ = Phase::Late;
  const std::size_t lateCount = lateUpdaters_.size();
  for (std::size_t i = 0; i < lateCount; ++i)
    if (Script* s = lateUpdaters_[i]; s->runnable_ && s->started_ && !s->noLateUpdate_) {
      s->lateUpdate();
      needsSweep_ |= s->noLateUpdate_;
    }

  // 5. End of frame.
  phase_ = Phase::EndOfFrame;
  resumeRoutines(WaitKind::EndOfFrame);

  // 6. Scene change.
  phase_ = Phase::SceneChange;
  if (const SceneEntry* next = loader_.takeRequest()) changeScene(*next);

  if (needsSweep_) sweep();
  graveyard_.clear();
  // A change of the tree or of what is shown is worked into the rectangles in the frame that made
  // it, lists and all. Where the canvases lie is asked by whoever reads them next (the front end
  // that draws, the next frame's input): the same answer, and one look a frame instead of two.
  uiGeometry_.settle();
  headset_.endFrame();
  log_.flush();
  time_ += dt_;
  ++frame_;
  phase_ = Phase::Outside;
}

// ---------------------------------------------------------------- routines

void Host::startRoutine(Component& owner, Routine routine) {
  routines_.start(owner, std::move(routine), waitClock());
}

void Host::resumeRoutines(WaitKind kind) {
  if (routines_.mayBeDue(kind, frame_, time_)) needsSweep_ |= routines_.resume(kind, time_, waitClock());
}

// ---------------------------------------------------------------- objects

SceneObject& Host::createObject(std::string name) {
  return roots_.add(std::make_unique<SceneObject>(*this, std::move(name)));
}

std::vector<SceneObject*> Host::roots() const {
  std::vector<SceneObject*> out;
  out.reserve(roots_.size());
  roots_.forEach([&out](SceneObject& r) {
    if (r.isAlive()) out.push_back(&r);
  });
  return out;
}

SceneObject* Host::find(std::string_view path) const {
  SceneObject* current = nullptr;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    current = current ? current->findChild(part) : roots_.find(part);
    if (!current) return nullptr;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return current;
}

void Host::attached(Component& component) {
  treeChanged();
  if (auto* s = kindCast<Script>(&component)) {
    scripts_.push_back(s);
    updaters_.push_back(s);
    lateUpdaters_.push_back(s);
    if (!building_ && s->object().activeInHierarchy()) awakeScript(*s);
  } else if (auto* p = kindCast<ClipPlayer>(&component)) {
    players_.push_back(p);
  } else if (auto* sound = kindCast<SoundSource>(&component)) {
    if (!building_ && sound->object().activeInHierarchy()) awakeSound(*sound);
  } else if (auto* c = kindCast<Collider>(&component)) {
    colliders_.push_back(c);
  } else if (auto* cam = kindCast<Camera>(&component)) {
    cameras_.push_back(cam);
  } else if (auto* g = kindCast<PanelGroup>(&component)) {
    SceneObject& o = component.object();
    if (o.panelGroups_++ == 0) o.firstGroup_ = g;
  }
}

void Host::awakeScript(Script& script) {
  if (script.awoken_ || !script.isAlive()) return;
  script.awoken_ = true;
  ++pendingStarts_;
  refreshRunnable(script);
  script.awake();
}

void Host::awakeSound(SoundSource& sound) {
  if (sound.awoken_ || !sound.isAlive()) return;
  sound.awoken_ = true;
  if (sound.playOnAwake && sound.enabled()) sound.play();
}

void Host::awakeTree(SceneObject& object) {
  if (!object.isAlive() || !object.activeInHierarchy()) return;
  for (std::size_t i = 0; i < object.components_.size(); ++i) {
    Component* c = object.components_[i].get();
    if (auto* s = kindCast<Script>(c))
      awakeScript(*s);
    else if (auto* sound = kindCast<SoundSource>(c))
      awakeSound(*sound);
  }
  // Over a copy: an awake may destroy or move a child, which must not make its siblings skipped.
  // Removed objects stay in memory until the frame or scene start is over. The copies share one
  // list as a stack, so that an object shown again in a steady frame allocates nothing.
  const std::size_t from = awakeStack_.size();
  object.children_.forEach([this](SceneObject& c) { awakeStack_.push_back(&c); });
  const std::size_t to = awakeStack_.size();
  for (std::size_t i = from; i < to; ++i) awakeTree(*awakeStack_[i]);
  awakeStack_.resize(from);
}

void Host::activated(SceneObject& object) {
  refreshRunnable(object);
  if (!building_) awakeTree(object);
}

void Host::refreshRunnable(Script& s) {
  s.runnable_ = !s.destroyed_ && s.awoken_ && s.enabled() && s.isAlive() && s.object().activeInHierarchy();
}

void Host::refreshRunnable(SceneObject& subtree) {
  subtree.forEachInTree([this](SceneObject& o) {
    for (auto& c : o.components_)
      if (auto* s = kindCast<Script>(c.get())) refreshRunnable(*s);
  });
}

void Host::deactivated(SceneObject& object) {
  // Every routine, timed action and tween below this object is dropped.
  object.forEachInTree([](SceneObject& o) {
    for (auto& c : o.components_) {
      ++c->epoch_;
      if (auto* s = kindCast<Script>(c.get())) s->runnable_ = false;
    }
  });
  needsSweep_ = true;
}

void Host::destroyTree(SceneObject& object) {
  if (!object.isAlive()) return;
  treeChanged();
  // Marked gone first, so an onDestroy that destroys again (or its own object) is a no-op.
  std::vector<SceneObject*> all;
  object.forEachInTree([&all](SceneObject& o) {
    if (!o.isAlive()) return false;
    all.push_back(&o);
    return true;
  });
  for (SceneObject* o : all) o->markDead();
  // By index: an onDestroy may add components to the objects going.
  for (SceneObject* o : all)
    for (std::size_t i = 0; i < o->components_.size(); ++i) {
      Component* c = o->components_[i].get();
      ++c->epoch_;
      if (auto* s = kindCast<Script>(c); s && !s->destroyed_) {
        s->destroyed_ = true;
        s->runnable_ = false;
        if (s->awoken_ && !s->started_) --pendingStarts_;
        if (s->awoken_) s->onDestroy();
      }
    }
  for (SceneObject* o : all)
    for (auto& c : o->components_) {
      c->owned_.reset();
      c->markDead();
    }
  needsSweep_ = true;
}

void Host::destroy(SceneObject& object) {
  if (!object.isAlive()) return;
  destroyTree(object);
  if (ChildList* siblings = object.list())
    if (auto taken = siblings->take(object)) graveyard_.push_back(std::move(taken));
}

void Host::destroy(SceneObject& object, double delaySeconds) {
  destroyTimers_.push_back({Ref<SceneObject>(object), waitOrigin() + delaySeconds});
}

void Host::keepAcrossScenes(SceneObject& object) {
  if (!object.isAlive()) return;
  treeChanged();
  if (object.parent_) {
    auto taken = object.parent_->children_.take(object);
    object.parent_ = nullptr;
    if (taken) roots_.add(std::move(taken));
    refreshRunnable(object);
    if (!building_ && object.activeInHierarchy()) awakeTree(object);
  }
  object.survives_ = true;
}

void Host::sweep() {
  routines_.sweep();
  std::erase_if(scripts_, [](const Script* s) { return !s->isAlive(); });
  std::erase_if(updaters_, [](const Script* s) { return !s->isAlive() || s->noUpdate_; });
  std::erase_if(lateUpdaters_, [](const Script* s) { return !s->isAlive() || s->noLateUpdate_; });
  std::erase_if(players_, [](const ClipPlayer* p) { return !p->isAlive(); });
  std::erase_if(colliders_, [](const Collider* c) { return !c->isAlive(); });
  std::erase_if(cameras_, [](const Camera* c) { return !c->isAlive(); });
  cameraShownTree_ = kNoRevision;  // the one camera may be another now
  needsSweep_ = false;
}

// ---------------------------------------------------------------- scenes

bool Host::changeScene(const SceneEntry& entry) {
  std::string error;
  if (entry.validate && !entry.validate(*this, error)) {
    log_.write(fmt::format("Scene \"{}\" could not be loaded: {}", entry.name, error));
    return false;
  }
  // Until nothing is left to go: an onDestroy may create objects, which belong to the old scene.
  std::vector<std::unique_ptr<SceneObject>> kept;
  while (!roots_.empty()) {
    auto old = roots_.takeAll();
    for (auto& r : old) {
      if (r->survives_ && r->isAlive()) {
        kept.push_back(std::move(r));
      } else {
        destroyTree(*r);
        graveyard_.push_back(std::move(r));
      }
    }
  }
  for (auto& r : kept) roots_.add(std::move(r));
  // A survivor keeps its state but not the work the old scene gave it: its routines, timed
  // actions and tweens are dropped. A pending destroy is the host's own timer and stays.
  roots_.forEach([](SceneObject& r) {
    r.forEachInTree([](SceneObject& o) {
      for (auto& c : o.components_) ++c->epoch_;
    });
  });
  std::erase_if(destroyTimers_, [](const DestroyTimer& t) { return !t.target; });
  loader_.dropLoads();
  sweep();
  graveyard_.clear();
  loader_.setActive(entry);
  buildScene(entry.name, entry.buildIndex, entry.build);
  return true;
}

void Host::buildScene(const std::string&, int, const std::function<void(Host&)>& build) {
  // Another scene takes effect, even one as empty as the last.
  treeChanged();
  const std::size_t firstNew = roots_.size();
  const std::size_t firstScript = scripts_.size();
  building_ = true;
  if (build) build(*this);
  building_ = false;
  // Over a copy, as in awakeTree: an awake may destroy a root or keep a child as a new root.
  std::vector<SceneObject*> fresh;
  for (std::size_t i = firstNew; i < roots_.size(); ++i) fresh.push_back(roots_.at(i));
  for (SceneObject* root : fresh) awakeTree(*root);
  // Every script created so far starts before the first frame.
  for (std::size_t i = firstScript; i < scripts_.size(); ++i) {
    Script* s = scripts_[i];
    if (s->isAlive() && s->awoken_ && !s->started_ && s->enabled() && s->object().activeInHierarchy()) {
      s->started_ = true;
      --pendingStarts_;
      ++scriptsStarted_;
      s->start();
    }
  }
}

bool Host::startScene(const SceneEntry& entry) {
  // Between frames the phase stays Outside, so routines started by the new scene wait for the
  // frame about to run rather than the one after it.
  const Phase saved = phase_;
  if (phase_ != Phase::Outside) phase_ = Phase::SceneChange;
  const bool changed = changeScene(entry);
  phase_ = saved;
  if (phase_ == Phase::Outside) {
    // An awake of the new scene may have destroyed objects: forget them before their memory goes.
    if (needsSweep_) sweep();
    graveyard_.clear();
  }
  return changed;
}

bool Host::startScene(int buildIndex) {
  const SceneEntry* entry = loader_.find(buildIndex);
  if (!entry) {
    log_.write(fmt::format("Scene with build index {} is not in the scene list", buildIndex));
    return false;
  }
  return startScene(*entry);
}

void Host::startScene(std::string name, const std::function<void(Host&)>& build) {
  SceneEntry entry;
  entry.buildIndex = -1;
  entry.name = std::move(name);
  entry.build = build;
  startScene(entry);
}

// ---------------------------------------------------------------- physics, camera, UI

std::optional<RaycastHit> Host::raycast(const glm::vec3& origin, const glm::vec3& direction,
                                        float maxDistance, LayerMask mask) const {
  if (glm::length(direction) < 1e-9f) return std::nullopt;
  const glm::vec3 dir = glm::normalize(direction);
  std::optional<RaycastHit> best;
  for (Collider* c : colliders_) {
    if (!c->isActiveAndEnabled() || !mask.contains(c->object().layer)) continue;
    if (auto t = c->intersect(origin, dir, maxDistance); t && (!best || *t < best->distance))
      best = RaycastHit{c, origin + dir * *t, *t};
  }
  return best;
}

Camera* Host::mainCamera() const {
  // Asked several times a frame. Whether a scene's one camera is shown changes only with the tree
  // or what is shown; its own flags are read each time.
  if (cameras_.size() == 1) {
    Camera* c = cameras_.front();
    if (cameraShownTree_ != treeRevision_ || cameraShownRevision_ != shownRevision_) {
      cameraShown_ = c->isAlive() && c->object().activeInHierarchy();
      cameraShownTree_ = treeRevision_;
      cameraShownRevision_ = shownRevision_;
    }
    return c->isMain && c->enabled() && cameraShown_ ? c : nullptr;
  }
  for (Camera* c : cameras_)
    if (c->isMain && c->isActiveAndEnabled()) return c;
  return nullptr;
}

// The one clickability rule. Asked for no reason, it ends at the first thing in the way.
template <bool kReason>
[[gnu::always_inline]] inline Host::ClickCheck Host::checkClickable(const Selectable& control) const {
  // A destroyed control's object reads as not active in the hierarchy.
  if (!control.isAlive()) return {ClickBlock::Hidden};
  ClickCheck check;
  if (!control.enabled())
    check.block = ClickBlock::Disabled;
  else if (!control.interactable)
    check.block = ClickBlock::NotInteractable;
  if (!kReason && check.block != ClickBlock::None) return check;
  // Why a group keeps the controls below it from taking clicks, or None.
  const auto groupBlock = [](const PanelGroup& g) {
    return !g.interactable     ? ClickBlock::GroupNotInteractable
           : !g.blocksRaycasts ? ClickBlock::GroupNotBlocking
                               : ClickBlock::None;
  };
  // One walk to the root: any hidden object makes the control hidden, whatever else is found;
  // else the first group in the way, from the control outwards, is the reason. Alpha does not
  // count: an invisible group that is interactable and blocking takes clicks.
  for (const SceneObject* o = &control.object(); o; o = o->parent_) {
    if (!o->active_) return {ClickBlock::Hidden};
    if (check.block != ClickBlock::None || o->panelGroups_ == 0) continue;
    if (o->panelGroups_ == 1) {
      check.block = groupBlock(*o->firstGroup_);
    } else {
      o->forEachComponent<PanelGroup>([&check, &groupBlock](const PanelGroup& g) {
        check.block = groupBlock(g);
        return check.block == ClickBlock::None;
      });
    }
    if (check.block == ClickBlock::None) continue;
    check.group = o;
    if (!kReason) return check;
  }
  return check;
}

bool Host::isClickable(const Selectable& control) const {
  return checkClickable<false>(control).block == ClickBlock::None;
}

std::optional<std::string> Host::whyNotClickable(const Selectable& control) const {
  const ClickCheck check = checkClickable<true>(control);
  switch (check.block) {
    case ClickBlock::None:
      return std::nullopt;
    case ClickBlock::Hidden:
      return "it is hidden";
    case ClickBlock::Disabled:
      return "it is disabled";
    case ClickBlock::NotInteractable:
      return "it is not interactable";
    case ClickBlock::GroupNotInteractable:
      return fmt::format("its group at {} is not interactable", check.group->path());
    case ClickBlock::GroupNotBlocking:
      return fmt::format("its group at {} does not block raycasts", check.group->path());
  }
  return std::nullopt;
}

bool Host::click(Selectable& control) {
  if (!isClickable(control)) return false;
  if (auto* b = kindCast<Button>(&control))
    b->press();
  else if (auto* t = kindCast<Toggle>(&control))
    t->setIsOn(!t->isOn);
  return true;
}

}  // namespace trainer
