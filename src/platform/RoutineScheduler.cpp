#include "platform/RoutineScheduler.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "platform/Component.h"
#include "platform/SceneObject.h"

namespace trainer {

namespace {
constexpr std::uint64_t kNever = ~std::uint64_t{0};
}  // namespace

RoutineScheduler::~RoutineScheduler() { clear(); }

// A routine's frame may start another routine as it is destroyed (its locals' destructors run),
// so every pass below takes a handle out of its entry before destroying it, and walks by index.

void RoutineScheduler::clear() {
  while (!entries_.empty()) {
    std::vector<Entry> taken = std::move(entries_);
    entries_.clear();
    for (Entry& e : taken)
      if (e.handle) e.handle.destroy();
  }
}

void RoutineScheduler::start(Component& owner, Routine routine, const WaitClock& now) {
  auto handle = routine.release();
  if (!handle) return;
  if (handle.done() || !owner.isAlive() || !owner.object().activeInHierarchy()) {
    handle.destroy();
    return;
  }
  Entry entry{handle, &owner, owner.routineEpoch(), WaitKind::None, 0, 0};
  place(entry, now);
  entries_.push_back(entry);
  noteDue(entry);
}

std::size_t RoutineScheduler::count() const {
  return static_cast<std::size_t>(
      std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.handle && valid(e); }));
}

void RoutineScheduler::place(Entry& entry, const WaitClock& now) {
  const WaitRequest wait = entry.handle.promise().wait;
  const std::uint64_t next = now.betweenFrames ? now.frame : now.frame + 1;
  entry.kind = wait.kind == WaitKind::EndOfFrame ? WaitKind::EndOfFrame : WaitKind::NextFrame;
  entry.wakeTime = 0;
  switch (wait.kind) {
    case WaitKind::EndOfFrame:
      entry.readyFrame = now.endOfFrameDue ? now.frame : now.frame + 1;
      break;
    case WaitKind::Seconds:
      entry.readyFrame = next;
      entry.wakeTime = now.origin + wait.seconds;
      break;
    default:
      entry.readyFrame = next;
      break;
  }
}

void RoutineScheduler::noteDue(const Entry& e) {
  // A due entry is at or past both bounds, so a pass is skipped only when none can be due.
  if (e.kind == WaitKind::EndOfFrame) {
    firstEndOfFrame_ = std::min(firstEndOfFrame_, e.readyFrame);
  } else {
    firstReadyFrame_ = std::min(firstReadyFrame_, e.readyFrame);
    firstWakeTime_ = std::min(firstWakeTime_, e.wakeTime);
  }
}

bool RoutineScheduler::valid(const Entry& e) {
  return e.owner->isAlive() && e.owner->routineEpoch() == e.epoch;
}

bool RoutineScheduler::mayBeDue(WaitKind kind, std::uint64_t frame, double time) const {
  if (kind == WaitKind::EndOfFrame) return firstEndOfFrame_ <= frame;
  return firstReadyFrame_ <= frame && time + kTimeSlack >= firstWakeTime_;
}

bool RoutineScheduler::resume(WaitKind kind, double time, const WaitClock& now) {
  // The pass recomputes the bound of what it serves; entries added meanwhile lower it again.
  if (kind == WaitKind::EndOfFrame) {
    firstEndOfFrame_ = kNever;
  } else {
    firstReadyFrame_ = kNever;
    firstWakeTime_ = std::numeric_limits<double>::infinity();
  }
  bool ended = false;
  const std::size_t count = entries_.size();
  for (std::size_t i = 0; i < count; ++i) {
    Entry& e = entries_[i];
    if (!e.handle || e.kind != kind) continue;
    if (!valid(e)) {
      ended = true;
      std::exchange(e.handle, nullptr).destroy();
      continue;
    }
    if (now.frame < e.readyFrame || time + kTimeSlack < e.wakeTime) {
      noteDue(e);
      continue;
    }
    auto handle = e.handle;
    handle.resume();
    Entry& after = entries_[i];  // the vector may have grown
    if (handle.done()) {
      after.handle = nullptr;
      ended = true;
      handle.destroy();
    } else {
      place(after, now);
      noteDue(after);
    }
  }
  return ended;
}

void RoutineScheduler::sweep() {
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (entries_[i].handle && !valid(entries_[i])) std::exchange(entries_[i].handle, nullptr).destroy();
  std::erase_if(entries_, [](const Entry& e) { return !e.handle; });
}

}  // namespace trainer
