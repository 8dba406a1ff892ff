// Helpers shared by the kernel's unit tests.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>
#include <vector>

// True once the test main has started the library in this process.
bool ks_test_started();

// Expects a and b of one length and equal entry by entry within eps.
void expect_near_all(const std::vector<double> &a, const std::vector<double> &b, double eps);

// Memory hooks for leak-balance and out-of-memory tests: they count
// allocations and frees, remember the size of every block they hand out (so
// a free with another size than its allocation shows), and refuse
// allocations on cue.  One instance at a time; the kernel's own allocator
// comes back when it goes.
struct KsCountingMemory {
    KsCountingMemory();
    ~KsCountingMemory();
    KsCountingMemory(const KsCountingMemory &) = delete;
    KsCountingMemory &operator=(const KsCountingMemory &) = delete;

    // Allocations handed out and frees taken back.
    long allocations() const;
    long frees() const;
    // Blocks handed out and not yet freed.
    size_t live() const;
    // Frees of a block these hooks did not hand out, or with another size
    // than it was allocated with.
    long wrong_sizes() const;
    // Allocation requests refused since the hooks came or the last
    // fail_from / fail_once (refused ones are not counted as allocations).
    long refusals() const;
    // Every free taken back, in order: the block and the size given with it.
    const std::vector<std::pair<void *, size_t>> &released() const;
    void forget_released();

    // While set, every allocation is refused.
    void refuse_allocations(bool refuse);
    // Allocation request k (counted from 0 from now on) and every later one
    // are refused; -1 refuses none.
    void fail_from(long k);
    // Only allocation request k (counted from 0 from now on) is refused.
    void fail_once(long k);
};

// A fixture whose tests build and free through counting hooks and must give
// back every allocation.
struct BalancedMemoryTest : ::testing::Test {
    KsCountingMemory mem;
    void TearDown() override { EXPECT_EQ(mem.allocations(), mem.frees()) << "built and freed"; }
};
