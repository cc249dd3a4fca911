#pragma once
// Counts the heap allocations of the whole benchmark process: malloc and its kin are replaced
// for the process, and operator new goes through them.
#include <cstdint>

namespace trainer::bench {

// Allocations so far: malloc, calloc, realloc, the aligned forms, and so every operator new.
std::uint64_t heapAllocations();
// Whether the counter sees both malloc and operator new in this process; a figure measured
// without it would read 0 for the wrong reason.
bool heapCounterWorks();

}  // namespace trainer::bench
