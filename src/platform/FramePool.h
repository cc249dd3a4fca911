#pragma once
// The coroutine frames of one host's routines. A scene that starts a routine every frame reuses
// the frames of those that ended, so a steady frame asks the heap for nothing.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace trainer {

class FramePool {
 public:
  // The pool's owner lets go of it through this rather than deleting it: frames still held
  // elsewhere (a routine never started, kept past its host) keep the pool until they are freed.
  struct Release {
    void operator()(FramePool* pool) const noexcept;
  };

  FramePool() = default;
  FramePool(const FramePool&) = delete;
  FramePool& operator=(const FramePool&) = delete;

  // A frame of `size` bytes; from the heap when `pool` is null or the frame is too large.
  static void* allocate(FramePool* pool, std::size_t size);
  // Hands a frame back to the pool it came from, or to the heap.
  static void deallocate(void* frame) noexcept;

  // Frames handed out and not yet given back.
  std::size_t framesInUse() const { return inUse_; }
  // Bytes taken from the heap for frames, in use or free.
  std::size_t bytesReserved() const { return reserved_; }

 private:
  struct FreeNode {
    FreeNode* next;
  };
  ~FramePool();
  void* take(std::uint32_t sizeClass);
  void give(void* block, std::uint32_t sizeClass) noexcept;
  void link(void* block, std::uint32_t sizeClass) noexcept;

  static constexpr std::size_t kGranule = 64;
  static constexpr std::size_t kClasses = 32;  // blocks up to 2 KiB; larger frames use the heap

  FreeNode* free_[kClasses] = {};
  std::vector<void*> chunks_;
  std::vector<std::size_t> chunkBytes_;
  std::size_t inUse_ = 0;
  std::size_t reserved_ = 0;
  bool released_ = false;
};

}  // namespace trainer
