/*
 * Builds the tree of named objects and tells the host when a component is attached or an object's
 * activity changes. Activity in the hierarchy is not stored: it is found by walking the parents,
 * so setActive reads it on both sides of its own flag change to see what to report.
 */
#include "platform/SceneObject.h"

#include <typeinfo>

#include "platform/Host.h"

namespace trainer {

SceneObject::SceneObject(Host& host, std::string name) : host_(&host), name_(std::move(name)) {
  auto t = std::make_unique<Transform>();
  transform_ = t.get();
  // Wired here by hand, not through attach, so the host gets no attached call for the Transform.
  t->object_ = this;
  t->kind_ = componentKind<Transform>();
  components_.push_back(std::move(t));
}

SceneObject::~SceneObject() = default;

std::string SceneObject::path() const { return parent_ ? parent_->path() + "/" + name_ : name_; }

void SceneObject::setName(std::string name) {
  ChildList* in = list();
  // The list is told both before and after, while the object still has its old name and once it
  // has the new one.
  if (in) in->beforeRename(*this);
  name_ = std::move(name);
  if (in) in->afterRename(*this);
}

ChildList* SceneObject::list() const {
  // Without this test, an object that is in no list and has no parent would be taken for a root.
  if (slot_ == kNoSlot) return nullptr;
  return parent_ ? &parent_->children_ : &host_->roots_;
}

std::vector<SceneObject*> SceneObject::children() const {
  std::vector<SceneObject*> out;
  out.reserve(children_.size());
  children_.forEach([&out](SceneObject& c) { out.push_back(&c); });
  return out;
}

SceneObject* SceneObject::findChild(std::string_view name) const { return children_.find(name); }

SceneObject& SceneObject::createChild(std::string name) {
  auto child = std::make_unique<SceneObject>(*host_, std::move(name));
  child->parent_ = this;
  return children_.add(std::move(child));
}

bool SceneObject::activeInHierarchy() const {
  for (const SceneObject* o = this; o; o = o->parent_)
    if (!o->active_) return false;
  return isAlive();
}

void SceneObject::setActive(bool active) {
  if (active == active_ || isDestroyed()) return;
  const bool wasActive = activeInHierarchy();
  active_ = active;
  // Told even when a hidden parent keeps it out of sight: a stack places by its children's own flag.
  host_->shownChanged(*this);
  // Under a hidden parent both readings are false, so neither deactivated nor activated is called.
  const bool isActive = activeInHierarchy();
  if (wasActive && !isActive) host_->deactivated(*this);
  if (!wasActive && isActive) host_->activated(*this);
}

void SceneObject::attach(std::unique_ptr<Component> component) {
  Component& ref = *component;
  ref.object_ = this;
  // A kind that is already set is kept; otherwise it comes from the component's runtime class.
  if (!ref.kind_) ref.kind_ = detail::kindOfClass(typeid(ref));
  components_.push_back(std::move(component));
  host_->attached(ref);
}

}  // namespace trainer
