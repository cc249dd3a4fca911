#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/Component.h"
#include "platform/Handle.h"
#include "platform/Transform.h"

namespace trainer {

class Host;

// A node of a scene: name, parent, ordered children, a shown flag and components.
class SceneObject : public Tracked {
 public:
  SceneObject(Host& host, std::string name);
  ~SceneObject() override;

  Host& host() const { return *host_; }
  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }
  SceneObject* parent() const { return parent_; }
  // Names from the scene root joined by '/'.
  std::string path() const;

  std::size_t childCount() const { return children_.size(); }
  SceneObject* child(std::size_t i) const { return children_[i].get(); }
  std::vector<SceneObject*> children() const;
  SceneObject* findChild(std::string_view name) const;
  // A new shown child at the end of the children.
  SceneObject& createChild(std::string name);

  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const;
  // Showing may create scripts that were waiting for their object; hiding drops routines below.
  void setActive(bool active);

  int layer = 0;
  bool isDestroyed() const { return !isAlive(); }
  bool survivesSceneChange() const { return survives_; }

  Transform& transform() const { return *transform_; }

  template <class T, class... Args>
  T& addComponent(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>);
    auto owned = std::make_unique<T>(std::forward<Args>(args)...);
    T& ref = *owned;
    attach(std::move(owned));
    return ref;
  }
  Component& addComponent(std::unique_ptr<Component> component) {
    Component& ref = *component;
    attach(std::move(component));
    return ref;
  }

  template <class T>
  T* getComponent() const {
    for (const auto& c : components_)
      if (c->isAlive())
        if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponents() const {
    std::vector<T*> out;
    for (const auto& c : components_)
      if (c->isAlive())
        if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
  }
  // This object first, then its descendants depth first.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = getComponent<T>()) return t;
    for (const auto& c : children_)
      if (auto* t = c->getComponentInChildren<T>(includeInactive)) return t;
    return nullptr;
  }
  // This object first, then its ancestors.
  template <class T>
  T* getComponentInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_)
      if (auto* t = o->getComponent<T>()) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

  // Calls `visit` on this object, then on its descendants depth first. A `visit` that returns
  // false passes over the descendants of the object it was given.
  template <class F>
  void forEachInTree(F&& visit) {
    if constexpr (std::is_same_v<std::invoke_result_t<F&, SceneObject&>, bool>) {
      if (!visit(*this)) return;
    } else {
      visit(*this);
    }
    for (std::size_t i = 0; i < children_.size(); ++i) children_[i]->forEachInTree(visit);
  }

 private:
  friend class Host;
  void attach(std::unique_ptr<Component> component);

  Host* host_;
  std::string name_;
  SceneObject* parent_ = nullptr;
  std::vector<std::unique_ptr<SceneObject>> children_;
  std::vector<std::unique_ptr<Component>> components_;
  Transform* transform_ = nullptr;
  bool active_ = true;
  bool survives_ = false;
};

template <class T>
T* Component::getComponent() const {
  return object_->getComponent<T>();
}

}  // namespace trainer
