#pragma once
// Memory that a frame walks whole, in huge pages once it is large: a scene of tens of thousands of
// objects is read through every frame, and with small pages a good part of that walk's misses are
// in the page tables. Small amounts come from the usual heap.
#include <cstddef>
#include <cstdlib>
#include <new>

#if defined(__linux__) && !defined(__EMSCRIPTEN__)
#include <sys/mman.h>
#endif

namespace trainer {

inline constexpr std::size_t kHugePage = 2 * 1024 * 1024;
// The browser build has no pages to make huge: large blocks there are only memory lost to
// alignment.
#if defined(__EMSCRIPTEN__)
inline constexpr bool kHugePages = false;
#else
inline constexpr bool kHugePages = true;
#endif

// `bytes` at a huge page's start, the pages asked to be huge where the system can; free with
// std::free.
inline void* takeHugePages(std::size_t bytes) {
  const std::size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
#if defined(__linux__) && !defined(__EMSCRIPTEN__)
  if (p) madvise(p, rounded, MADV_HUGEPAGE);
#endif
  return p;
}

// For the vectors a frame walks: from a huge page up, in huge pages.
template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) {}

  T* allocate(std::size_t n) {
    const std::size_t bytes = n * sizeof(T);
    void* p = kHugePages && bytes >= kHugePage ? takeHugePages(bytes) : std::malloc(bytes);
    if (!p && bytes) throw std::bad_alloc();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t) noexcept { std::free(p); }

  template <class U>
  friend bool operator==(const HugePageAllocator&, const HugePageAllocator<U>&) {
    return true;
  }
};

}  // namespace trainer
