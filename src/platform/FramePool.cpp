#include "platform/FramePool.h"

#include <cstdlib>
#include <new>

// Under the address sanitizer a frame handed back is poisoned until it is handed out again, so a
// routine used after it was destroyed is seen although its memory stays in the pool.
#if defined(__SANITIZE_ADDRESS__)
#define TRAINER_POISON_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRAINER_POISON_FRAMES 1
#endif
#endif
#ifdef TRAINER_POISON_FRAMES
#include <sanitizer/asan_interface.h>
#endif

namespace trainer {

namespace {

void poison(void* block, std::size_t bytes) {
#ifdef TRAINER_POISON_FRAMES
  ASAN_POISON_MEMORY_REGION(block, bytes);
#else
  (void)block;
  (void)bytes;
#endif
}

void unpoison(void* block, std::size_t bytes) {
#ifdef TRAINER_POISON_FRAMES
  ASAN_UNPOISON_MEMORY_REGION(block, bytes);
#else
  (void)block;
  (void)bytes;
#endif
}

// In front of every frame: where it goes back to. Padded to the alignment a frame needs.
struct alignas(std::max_align_t) Header {
  FramePool* pool;
  std::uint32_t sizeClass;
};

constexpr std::size_t kChunkBytes = 4096;

Header* headerOf(void* frame) { return static_cast<Header*>(frame) - 1; }

void* heapBlock(std::size_t bytes) {
  if (void* p = std::malloc(bytes)) return p;
  throw std::bad_alloc();
}

}  // namespace

void FramePool::Release::operator()(FramePool* pool) const noexcept {
  pool->released_ = true;
  if (pool->inUse_ == 0) delete pool;
}

FramePool::~FramePool() {
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    unpoison(chunks_[i], chunkBytes_[i]);
    std::free(chunks_[i]);
  }
}

void* FramePool::allocate(FramePool* pool, std::size_t size) {
  const std::size_t total = size + sizeof(Header);
  const std::size_t sizeClass = (total - 1) / kGranule;
  Header* h = nullptr;
  if (pool && !pool->released_ && sizeClass < kClasses) {
    h = new (pool->take(static_cast<std::uint32_t>(sizeClass)))
        Header{pool, static_cast<std::uint32_t>(sizeClass)};
  } else {
    h = new (heapBlock(total)) Header{nullptr, 0};
  }
  return h + 1;
}

void FramePool::deallocate(void* frame) noexcept {
  if (!frame) return;
  Header* h = headerOf(frame);
  FramePool* pool = h->pool;
  if (!pool) {
    std::free(h);
    return;
  }
  pool->give(h, h->sizeClass);
  if (pool->released_ && pool->inUse_ == 0) delete pool;
}

void* FramePool::take(std::uint32_t sizeClass) {
  const std::size_t blockBytes = (sizeClass + 1) * kGranule;
  if (!free_[sizeClass]) {
    // A chunk of several blocks at once, threaded onto the free list.
    const std::size_t count = blockBytes * 2 > kChunkBytes ? 2 : kChunkBytes / blockBytes;
    chunks_.reserve(chunks_.size() + 1);
    chunkBytes_.reserve(chunks_.size() + 1);
    auto* chunk = static_cast<char*>(heapBlock(blockBytes * count));
    chunks_.push_back(chunk);
    chunkBytes_.push_back(blockBytes * count);
    reserved_ += blockBytes * count;
    for (std::size_t i = count; i-- > 0;) link(chunk + i * blockBytes, sizeClass);
  }
  FreeNode* node = free_[sizeClass];
  unpoison(node, blockBytes);
  free_[sizeClass] = node->next;
  ++inUse_;
  return node;
}

void FramePool::give(void* block, std::uint32_t sizeClass) noexcept {
  link(block, sizeClass);
  --inUse_;
}

void FramePool::link(void* block, std::uint32_t sizeClass) noexcept {
  free_[sizeClass] = new (block) FreeNode{free_[sizeClass]};
  // The link stays readable; the rest, where a frame was, does not.
  poison(static_cast<char*>(block) + sizeof(FreeNode), (sizeClass + 1) * kGranule - sizeof(FreeNode));
}

}  // namespace trainer
