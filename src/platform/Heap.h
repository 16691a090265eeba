#pragma once
#include <cstddef>

// The process heap as the launch uses it.
namespace Heap {
// What reserveForLaunch() did, for the tests.
struct Reservation {
    std::size_t grown = 0;      // bytes the heap grew by
    std::size_t hugeBytes = 0;  // bytes of it marked for huge pages
};

// Grows the heap by a few megabytes at once and asks the kernel to back that stretch with huge
// pages where it offers them on request. The launch fills that much heap in any case; one fault
// per 2 MB costs far less than one per 4 KB (on a virtual machine, about 12 microseconds each).
// Call first thing in main(); later calls do nothing. Where the heap is not one contiguous break
// (or under a sanitizer's allocator) nothing is reserved.
Reservation reserveForLaunch();
} // namespace Heap
