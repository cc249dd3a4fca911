#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/ChildList.h"
#include "platform/Component.h"
#include "platform/Handle.h"
#include "platform/Transform.h"

namespace trainer {

class Host;
class PanelGroup;

// A node of a scene: name, parent, ordered children, a shown flag and components.
class SceneObject : public Tracked {
 public:
  SceneObject(Host& host, std::string name);
  ~SceneObject() override;

  Host& host() const { return *host_; }
  const std::string& name() const { return name_; }
  void setName(std::string name);
  SceneObject* parent() const { return parent_; }
  // Names from the scene root joined by '/'.
  std::string path() const;

  std::size_t childCount() const { return children_.size(); }
  SceneObject* child(std::size_t i) const { return children_.at(i); }
  std::vector<SceneObject*> children() const;
  // Calls `visit` on each child in order, without copying the list; as ChildList::forEach.
  template <class F>
  bool forEachChild(F&& visit) const {
    return children_.forEach(std::forward<F>(visit));
  }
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
    owned->kind_ = componentKind<T>();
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
        if (auto* t = kindCast<T>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> getComponents() const {
    std::vector<T*> out;
    forEachComponent<T>([&out](T& t) { out.push_back(&t); });
    return out;
  }
  // Calls `visit` on each living component of type T, in order, without building a list. A
  // `visit` that returns false ends the walk, and then so does this, with false.
  template <class T, class F>
  bool forEachComponent(F&& visit) const {
    for (const auto& c : components_)
      if (c->isAlive())
        if (auto* t = kindCast<T>(c.get())) {
          if constexpr (std::is_same_v<std::invoke_result_t<F&, T&>, bool>) {
            if (!visit(*t)) return false;
          } else {
            visit(*t);
          }
        }
    return true;
  }
  // This object first, then its descendants depth first.
  template <class T>
  T* getComponentInChildren(bool includeInactive = false) const {
    if (!includeInactive && !activeInHierarchy()) return nullptr;
    if (auto* t = getComponent<T>()) return t;
    T* found = nullptr;
    children_.forEach([&](SceneObject& c) {
      found = c.getComponentInChildren<T>(includeInactive);
      return found == nullptr;
    });
    return found;
  }
  // This object first, then its ancestors.
  template <class T>
  T* getComponentInParent() const {
    for (const SceneObject* o = this; o; o = o->parent_)
      if (auto* t = o->getComponent<T>()) return t;
    return nullptr;
  }
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // Room for `count` components in all, for a builder that knows how many are coming.
  void reserveComponents(std::size_t count) { components_.reserve(count); }

  // Calls `visit` on this object, then on its descendants depth first. A `visit` that returns
  // false passes over the descendants of the object it was given.
  template <class F>
  void forEachInTree(F&& visit) {
    if constexpr (std::is_same_v<std::invoke_result_t<F&, SceneObject&>, bool>) {
      if (!visit(*this)) return;
    } else {
      visit(*this);
    }
    children_.forEach([&visit](SceneObject& c) { c.forEachInTree(visit); });
  }

 private:
  friend class Host;
  friend class ChildList;
  static constexpr std::size_t kNoSlot = ~std::size_t{0};
  void attach(std::unique_ptr<Component> component);
  // The list this object is in: its parent's children, or the roots of the scene.
  ChildList* list() const;

  Host* host_;
  std::string name_;
  SceneObject* parent_ = nullptr;
  std::size_t slot_ = kNoSlot;  // where it sits in its list, kNoSlot when in none
  ChildList children_;
  std::vector<std::unique_ptr<Component>> components_;
  Transform* transform_ = nullptr;
  bool active_ = true;
  bool survives_ = false;
  // The PanelGroups here, for the clickability rule: how many, and the first of them, so that
  // it finds them without a search (components go only with their object).
  std::uint16_t panelGroups_ = 0;
  PanelGroup* firstGroup_ = nullptr;
};

template <class T>
T* Component::getComponent() const {
  return object_->getComponent<T>();
}

}  // namespace trainer
