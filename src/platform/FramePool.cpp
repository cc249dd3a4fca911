#include "platform/FramePool.h"

#include <cstdlib>
#include <new>

namespace trainer {

namespace {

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
  for (void* chunk : chunks_) std::free(chunk);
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
  if (!free_[sizeClass]) {
    // A chunk of several blocks at once, threaded onto the free list.
    const std::size_t blockBytes = (sizeClass + 1) * kGranule;
    const std::size_t count = blockBytes * 2 > kChunkBytes ? 2 : kChunkBytes / blockBytes;
    chunks_.reserve(chunks_.size() + 1);
    auto* chunk = static_cast<char*>(heapBlock(blockBytes * count));
    chunks_.push_back(chunk);
    reserved_ += blockBytes * count;
    for (std::size_t i = count; i-- > 0;)
      free_[sizeClass] = new (chunk + i * blockBytes) FreeNode{free_[sizeClass]};
  }
  FreeNode* node = free_[sizeClass];
  free_[sizeClass] = node->next;
  ++inUse_;
  return node;
}

void FramePool::give(void* block, std::uint32_t sizeClass) noexcept {
  free_[sizeClass] = new (block) FreeNode{free_[sizeClass]};
  --inUse_;
}

}  // namespace trainer
