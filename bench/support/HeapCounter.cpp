// The C library's allocator stays in charge; these definitions count, then hand over to it. The
// program's own definitions of these names take the place of the library's for every call in the
// process, the standard library's operator new included.
#include "support/HeapCounter.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* p, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* p);
}

namespace {
std::atomic<std::uint64_t> g_allocations{0};
void count() { g_allocations.fetch_add(1, std::memory_order_relaxed); }
}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  count();
  return __libc_malloc(size);
}
void* calloc(std::size_t count_, std::size_t size) {
  count();
  return __libc_calloc(count_, size);
}
void* realloc(void* p, std::size_t size) {
  count();
  return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
void* memalign(std::size_t alignment, std::size_t size) {
  count();
  return __libc_memalign(alignment, size);
}
void* aligned_alloc(std::size_t alignment, std::size_t size) {
  count();
  return __libc_memalign(alignment, size);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t size) {
  count();
  void* p = __libc_memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"

namespace trainer::bench {

std::uint64_t heapAllocations() { return g_allocations.load(std::memory_order_relaxed); }

bool heapCounterWorks() {
  const std::uint64_t before = heapAllocations();
  void* p = std::malloc(24);
  benchmark::DoNotOptimize(p);
  std::free(p);
  const std::uint64_t afterMalloc = heapAllocations();
  auto* q = new int(1);
  benchmark::DoNotOptimize(q);
  delete q;
  return afterMalloc > before && heapAllocations() > afterMalloc;
}

}  // namespace trainer::bench
