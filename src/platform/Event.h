#pragma once
// Synchronous multicast events. The owner of an `Event` fires it; everyone else is handed its
// `Sink`, which can only connect. Connecting returns a `Connection` that disconnects when
// released or destroyed; handlers may disconnect (themselves or others) or connect during a
// dispatch.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace trainer {

// Dropping it unheard would disconnect at once, so a discarded connection does not compile.
class [[nodiscard]] Connection {
 public:
  Connection() = default;
  explicit Connection(std::function<void()> release) : release_(std::move(release)) {}
  Connection(Connection&& other) noexcept : release_(std::exchange(other.release_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      reset();
      release_ = std::exchange(other.release_, nullptr);
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { reset(); }

  void reset() {
    if (auto r = std::exchange(release_, nullptr)) r();
  }
  bool active() const { return static_cast<bool>(release_); }

 private:
  std::function<void()> release_;
};

template <class... Args>
class Event;

// The listening side of an event: connect, and see how many are connected.
template <class... Args>
class Sink {
 public:
  using Handler = std::function<void(Args...)>;
  // Implicit, so an owner's accessor can return its event as the sink.
  Sink(Event<Args...>& event) : event_(&event) {}

  Connection connect(Handler handler) const { return event_->connect(std::move(handler)); }
  bool empty() const { return event_->empty(); }
  std::size_t size() const { return event_->size(); }

 private:
  Event<Args...>* event_;
};

// Held privately by its owner, which fires it and hands out `sink()`.
template <class... Args>
class Event {
 public:
  using Handler = std::function<void(Args...)>;

  Sink<Args...> sink() { return Sink<Args...>(*this); }

  void fire(Args... args) const {
    auto keep = state_;  // a handler may destroy the event's owner
    ++keep->depth;
    const std::size_t count = keep->slots.size();
    for (std::size_t i = 0; i < count; ++i) {
      Slot* slot = keep->slots[i].get();
      if (!slot->removed) slot->handler(args...);
    }
    if (--keep->depth == 0) keep->compact();
  }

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
  friend class Sink<Args...>;

  Connection connect(Handler handler) {
    auto id = state_->nextId++;
    state_->slots.push_back(std::make_unique<Slot>(Slot{id, std::move(handler), false}));
    std::weak_ptr<State> weak = state_;
    return Connection([weak, id] {
      if (auto s = weak.lock()) s->remove(id);
    });
  }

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
