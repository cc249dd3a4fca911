// Components of a scene are carved out of large blocks in creation order, so the frame loop's
// walk over scripts touches memory in sequence.
#include "platform/ComponentPool.h"

#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/HugePages.h"

// Under the address sanitizer every component is allocated plainly, so that a use after free
// is seen: a recycled pool slot would hide it.
#if defined(__SANITIZE_ADDRESS__)
#define TRAINER_PLAIN_COMPONENTS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TRAINER_PLAIN_COMPONENTS 1
#endif
#endif

namespace trainer {
namespace {

#ifdef TRAINER_PLAIN_COMPONENTS
constexpr bool kPooled = false;
#else
constexpr bool kPooled = true;
#endif

constexpr std::size_t kGranule = 16;
constexpr std::size_t kLargest = 1024;
constexpr std::size_t kClasses = kLargest / kGranule;
constexpr std::size_t kBlockBytes = 64 * 1024;
// Past this many blocks (2 MB) a pool takes blocks of a huge page each (HugePages.h).
constexpr std::size_t kSmallBlocks = 32;

struct FreeNode {
  FreeNode* next;
};

class Pool {
 public:
  ~Pool() {
    for (void* b : blocks_) std::free(b);
  }
  void* take(std::size_t size) {
    const std::size_t cls = (size + kGranule - 1) / kGranule;
    if (FreeNode* n = free_[cls]) {
      free_[cls] = n->next;
      return n;
    }
    const std::size_t bytes = cls * kGranule;
    if (left_ < bytes) {
      const std::size_t blockBytes = !kHugePages || blocks_.size() < kSmallBlocks ? kBlockBytes : kHugePage;
      void* block = blockBytes == kBlockBytes ? std::malloc(blockBytes) : takeHugePages(blockBytes);
      if (!block) throw std::bad_alloc();
      blocks_.push_back(block);
      cursor_ = static_cast<char*>(block);
      left_ = blockBytes;
    }
    void* p = cursor_;
    cursor_ += bytes;
    left_ -= bytes;
    return p;
  }
  void give(void* p, std::size_t size) {
    const std::size_t cls = (size + kGranule - 1) / kGranule;
    auto* n = static_cast<FreeNode*>(p);
    n->next = free_[cls];
    free_[cls] = n;
  }

 private:
  FreeNode* free_[kClasses + 1] = {};
  std::vector<void*> blocks_;
  char* cursor_ = nullptr;
  std::size_t left_ = 0;
};

// One per thread (hosts are used on the thread that made them); scripts apart from the other
// components, since the frame loop walks scripts only.
Pool& pool() {
  thread_local Pool instance;
  return instance;
}
Pool& scriptPool() {
  thread_local Pool instance;
  return instance;
}

Pool& transformPool() {
  thread_local Pool instance;
  return instance;
}

Pool& poolOf(PoolKind kind) {
  switch (kind) {
    case PoolKind::Script:
      return scriptPool();
    case PoolKind::Transform:
      return transformPool();
    case PoolKind::Component:
      break;
  }
  return pool();
}

}  // namespace

void* takeFromPool(PoolKind kind, std::size_t size) {
  if (!kPooled || size > kLargest) {
    if (void* p = std::malloc(size)) return p;
    throw std::bad_alloc();
  }
  return poolOf(kind).take(size);
}

void giveToPool(PoolKind kind, void* p, std::size_t size) noexcept {
  if (!p) return;
  if (!kPooled || size > kLargest) {
    std::free(p);
    return;
  }
  poolOf(kind).give(p, size);
}

}  // namespace trainer
