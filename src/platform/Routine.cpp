/*
 * Passes coroutine frames to and from FramePool, picking the pool through the owner's host.
 */
#include "platform/Routine.h"

#include "platform/FramePool.h"
#include "platform/Host.h"

namespace trainer::detail {

void* allocateRoutineFrame(std::size_t size, const Component& owner) {
  // object_ is null until the component is attached, so there is no host to ask.
  FramePool* pool = owner.object_ ? &owner.object_->host().routineFrames() : nullptr;
  return FramePool::allocate(pool, size);
}

void* allocateRoutineFrame(std::size_t size) { return FramePool::allocate(nullptr, size); }

void freeRoutineFrame(void* frame) noexcept { FramePool::deallocate(frame); }

}  // namespace trainer::detail
