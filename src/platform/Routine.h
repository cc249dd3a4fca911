#pragma once
// Stepped routines: C++20 coroutines resumed by the frame loop. A routine runs its first step
// inside the call that creates it, up to its first co_await, and is then owned by the host.
#include <cstddef>
#include <exception>
#include <type_traits>
#include <utility>

#include "platform/Coroutine.h"

namespace trainer {

class Component;

namespace detail {
// A frame from the pool of the host that `owner` belongs to (from the heap before it is attached).
void* allocateRoutineFrame(std::size_t size, const Component& owner);
void* allocateRoutineFrame(std::size_t size);
void freeRoutineFrame(void* frame) noexcept;
}  // namespace detail

enum class WaitKind { None, NextFrame, EndOfFrame, Seconds };

struct WaitRequest {
  WaitKind kind = WaitKind::None;
  double seconds = 0;
};

class Routine {
 public:
  struct promise_type {
    // A routine is a member of the component that runs it (or takes it as its first parameter),
    // so its frame comes from the pool of that component's host, whenever and by whoever the
    // routine is made. Any other coroutine's frame comes from the heap.
    template <class Owner, class... Args>
    requires std::is_convertible_v<Owner*, const Component*>
    static void* operator new(std::size_t size, Owner& owner, Args&...) {
      return detail::allocateRoutineFrame(size, owner);
    }
    static void* operator new(std::size_t size) { return detail::allocateRoutineFrame(size); }
    static void operator delete(void* frame, std::size_t) noexcept { detail::freeRoutineFrame(frame); }

    WaitRequest wait;
    Routine get_return_object() { return Routine(coro::coroutine_handle<promise_type>::from_promise(*this)); }
    coro::suspend_never initial_suspend() noexcept { return {}; }
    coro::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  using Handle = coro::coroutine_handle<promise_type>;

  Routine() = default;
  Routine(Routine&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  Routine& operator=(Routine&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  Routine(const Routine&) = delete;
  Routine& operator=(const Routine&) = delete;
  ~Routine() {
    if (handle_) handle_.destroy();
  }

  bool done() const { return !handle_ || handle_.done(); }
  Handle release() { return std::exchange(handle_, nullptr); }

 private:
  explicit Routine(Handle h) : handle_(h) {}
  Handle handle_;
};

namespace detail {
struct WaitAwaiter {
  WaitRequest request;
  bool await_ready() const noexcept { return false; }
  void await_suspend(Routine::Handle h) const noexcept { h.promise().wait = request; }
  void await_resume() const noexcept {}
};
}  // namespace detail

// Resumes in step 3 of the next frame.
inline detail::WaitAwaiter nextFrame() { return {{WaitKind::NextFrame, 0}}; }
// Resumes in step 5 of this frame when started before it, else of the next frame.
inline detail::WaitAwaiter endOfFrame() { return {{WaitKind::EndOfFrame, 0}}; }
// Resumes in the first later frame by which `seconds` of scaled time have passed.
inline detail::WaitAwaiter waitSeconds(double seconds) { return {{WaitKind::Seconds, seconds}}; }

}  // namespace trainer
