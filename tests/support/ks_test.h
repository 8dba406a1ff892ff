// Helpers shared by the kernel's unit tests.
#pragma once

#include <cstddef>

// True once the test main has started the library in this process.
bool ks_test_started();

// Memory hooks that count allocations and frees, for leak-balance tests.
struct KsCountingMemory {
    KsCountingMemory();
    ~KsCountingMemory();
    long allocations() const;
    long frees() const;
    // While set, every allocation is refused (and not counted).
    void refuse_allocations(bool refuse);
};
