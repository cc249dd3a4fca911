#pragma once
// Handles to scene objects and components that read empty once their target is destroyed.
#include <cstddef>
#include <memory>
#include <type_traits>

namespace trainer {

struct LifeToken {
  bool alive = true;
};

// Base of everything a Ref can point at.
class Tracked {
 public:
  Tracked() : life_(std::make_shared<LifeToken>()) {}
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  virtual ~Tracked() { life_->alive = false; }

  // Read from the object itself: the token is for Refs that may outlive it, and a frame asks
  // this of thousands of objects whose tokens lie apart from them.
  bool isAlive() const { return alive_; }
  const std::shared_ptr<LifeToken>& lifeToken() const { return life_; }

 private:
  friend class Host;
  void markDead() {
    alive_ = false;
    life_->alive = false;
  }

  std::shared_ptr<LifeToken> life_;
  bool alive_ = true;
};

template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(std::nullptr_t) {}
  Ref(T* target) : ptr_(target), life_(target ? target->lifeToken() : nullptr) {}
  Ref(T& target) : Ref(&target) {}
  template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*> && !std::is_same_v<U, T>>>
  Ref(const Ref<U>& other) : Ref(other.get()) {}

  T* get() const { return (ptr_ && life_ && life_->alive) ? ptr_ : nullptr; }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  bool empty() const { return get() == nullptr; }
  void reset() { *this = Ref(); }
  friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }

 private:
  T* ptr_ = nullptr;
  std::shared_ptr<LifeToken> life_;
};

}  // namespace trainer
