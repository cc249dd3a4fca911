#pragma once
// Synchronous multicast events. Subscribing returns a token that unsubscribes when released;
// handlers may unsubscribe (themselves or others) or subscribe during a dispatch.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace trainer {

class Subscription {
 public:
  Subscription() = default;
  explicit Subscription(std::function<void()> release) : release_(std::move(release)) {}
  Subscription(Subscription&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
  Subscription& operator=(Subscription&& other) noexcept {
    if (this != &other) {
      reset();
      release_ = std::exchange(other.release_, nullptr);
    }
    return *this;
  }
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;
  ~Subscription() { reset(); }

  void reset() {
    if (auto r = std::exchange(release_, nullptr)) r();
  }
  bool active() const { return static_cast<bool>(release_); }

 private:
  std::function<void()> release_;
};

template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  [[nodiscard]] Subscription subscribe(Handler handler) {
    auto id = state_->nextId++;
    state_->slots.push_back(std::make_unique<Slot>(Slot{id, std::move(handler), false}));
    std::weak_ptr<State> weak = state_;
    return Subscription([weak, id] {
      if (auto s = weak.lock()) s->remove(id);
    });
  }

  void invoke(Args... args) const {
    auto keep = state_;  // a handler may destroy the event's owner
    ++keep->depth;
    const std::size_t count = keep->slots.size();
    for (std::size_t i = 0; i < count; ++i) {
      Slot* slot = keep->slots[i].get();
      if (!slot->removed) slot->handler(args...);
    }
    if (--keep->depth == 0) keep->compact();
  }
  void operator()(Args... args) const { invoke(args...); }

  bool empty() const {
    for (const auto& s : state_->slots)
      if (!s->removed) return false;
    return true;
  }
  std::size_t size() const {
    std::size_t n = 0;
    for (const auto& s : state_->slots) n += s->removed ? 0 : 1;
    return n;
  }

 private:
  struct Slot {
    std::uint64_t id;
    Handler handler;
    bool removed;
  };
  struct State {
    std::vector<std::unique_ptr<Slot>> slots;
    std::uint64_t nextId = 1;
    int depth = 0;
    bool dirty = false;

    void remove(std::uint64_t id) {
      for (auto& s : slots)
        if (s->id == id && !s->removed) {
          s->removed = true;
          dirty = true;
        }
      if (depth == 0) compact();
    }
    void compact() {
      if (!dirty) return;
      std::erase_if(slots, [](const auto& s) { return s->removed; });
      dirty = false;
    }
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace trainer
