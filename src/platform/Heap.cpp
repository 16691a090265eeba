#include "Heap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#define KELVANDOR_HEAP_RESERVE 1
#endif

namespace Heap {
Reservation reserveForLaunch() {
    static bool done = false;
    static Reservation result;
    if (done)
        return result;
    done = true;
#if defined(KELVANDOR_HEAP_RESERVE) && defined(MADV_HUGEPAGE)
    constexpr std::size_t huge = std::size_t(2) << 20;
    constexpr std::size_t reserve = std::size_t(8) << 20;
    // Fixed thresholds instead of the allocator's sliding ones (any setting fixes them all): the
    // reserve is not handed back by the first free(), and blocks below 4 MB come from the heap, as
    // the sliding threshold would let them once a few large ones had been freed.
    mallopt(M_TRIM_THRESHOLD, int(2 * reserve));
    mallopt(M_MMAP_THRESHOLD, int(2 * reserve)); // for the block below only
    char *const before = static_cast<char *>(sbrk(0));
    void *volatile block = std::malloc(reserve);
    std::free(block);
    mallopt(M_MMAP_THRESHOLD, int(reserve / 2));
    char *const end = static_cast<char *>(sbrk(0));
    if (before == reinterpret_cast<char *>(-1) || end == reinterpret_cast<char *>(-1) || end <= before)
        return result;
    result.grown = std::size_t(end - before);
    if (result.grown < reserve / 2)
        return result; // the block did not come from the break
    // Whole huge pages only, above what the heap used before.
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(before) + huge - 1) & ~std::uintptr_t(huge - 1);
    const std::uintptr_t last = reinterpret_cast<std::uintptr_t>(end) & ~std::uintptr_t(huge - 1);
    if (last > first && madvise(reinterpret_cast<void *>(first), last - first, MADV_HUGEPAGE) == 0)
        result.hugeBytes = last - first;
#endif
    return result;
}
} // namespace Heap
