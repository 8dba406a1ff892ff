// Start-up, tolerances, the binomial table and clean-up.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ks_test.h"
#include "object/model/class_registry.h"
#include "object/file/file_io.h"
#include "core/hooks.h"
#include "object/model/startup.h"
#include "core/tolerance.h"

namespace {

TEST(Tolerances, HoldTheirStartUpValuesExactly)
{
    // Exact equality is meant here: each tolerance must be the very double of its literal. The
    // next line pins the same value as 2^-52, whose square is 2^-104 and whose square root is
    // 2^-26, so those powers of two carry no rounding.
    EXPECT_EQ(KS_tol_mach, 2.220446049250313e-16);
    EXPECT_EQ(KS_tol_mach, std::ldexp(1.0, -52));
    EXPECT_EQ(KS_tol_mach2, std::ldexp(1.0, -104));
    EXPECT_EQ(KS_tol_mach10, 2.220446049250313e-15);
    EXPECT_EQ(KS_tol_machsqrt, std::ldexp(1.0, -26));
    EXPECT_EQ(KS_tol_dist, 1e-6);
    EXPECT_EQ(KS_tol_dist2, 1e-12);
    EXPECT_EQ(KS_tol_knot, 1e-10);
    EXPECT_EQ(KS_tol_knot2, 1.0000000000000001e-20);
    EXPECT_EQ(KS_tol_cfit, 0.01);
    EXPECT_EQ(KS_tol_ortho, std::sin(0.008726646259971648));
    EXPECT_EQ(KS_tol_ortho2, KS_tol_ortho * KS_tol_ortho);
    EXPECT_EQ(KS_tol_parall, std::cos(0.008726646259971648));
}

TEST(Tolerances, TenDistancesIsComputedNotTheLiteral)
{
    // The volatile factor makes the product happen at run time in double arithmetic. 10 * 1e-6
    // rounds to 9.999999999999999e-06, just below the literal 1e-5, so writing the literal into
    // the library would fail this test.
    volatile double ten = 10.0;
    EXPECT_EQ(KS_tol_dist10, ten * KS_tol_dist);
    EXPECT_NE(KS_tol_dist10, 1e-5);
    EXPECT_EQ(KS_tol_dist10, 9.999999999999999e-06);
}

TEST(BinomialTable, KnownEntries)
{
    EXPECT_EQ(KS_binom[0][0], 1.0);
    EXPECT_EQ(KS_binom[4][2], 6.0);
    EXPECT_EQ(KS_binom[65][0], 1.0);
    EXPECT_EQ(KS_binom[65][65], 1.0);
    EXPECT_EQ(KS_binom[65][1], 65.0);
}

TEST(BinomialTable, RowsAreContiguousAndExactWhereDoublesAreExact)
{
    // Exact integers by Pascal's rule; below 2^53 doubles hold them exactly.
    std::vector<std::vector<uint64_t>> exact(57);
    // Row 56 is the last one compared with integers. Its largest entry, 56 over 28, is about
    // 7.65e15 and still below 2^53 (about 9.01e15), while the middle of row 57 is about 1.5e16.
    for (int n = 0; n <= 56; ++n) {
        // Both ends of a row are 1, and the inner loop touches only 1 .. n - 1, so row 0 never
        // reads a row before it.
        exact[n].assign(n + 1, 1);
        for (int k = 1; k < n; ++k)
            exact[n][k] = exact[n - 1][k - 1] + exact[n - 1][k];
        for (int k = 0; k <= n; ++k)
            ASSERT_EQ(KS_binom[n][k], static_cast<double>(exact[n][k])) << n << " " << k;
    }
    // Row n - 1 has n entries, so in a packed triangle row n starts n doubles after it; row 4
    // starts 4 after row 3.
    for (int n = 1; n < KS_BINOM_ROWS; ++n)
        EXPECT_EQ(KS_binom[n], KS_binom[n - 1] + n) << "row " << n << " follows row " << n - 1;
}

TEST(Startup, SecondInitKeepsHostTolerancesAndInitGlobRestores)
{
    const double saved = KS_tol_dist;
    KS_tol_dist = 1e-3;
    KS_tol_knot = 1e-8;
    EXPECT_EQ(ks_init(), 0);
    EXPECT_EQ(KS_tol_dist, 1e-3);
    EXPECT_EQ(KS_tol_knot, 1e-8);
    // This also puts the tolerances back for the tests that run later in the same process.
    ks_init_glob();
    EXPECT_EQ(KS_tol_dist, saved);
    EXPECT_EQ(KS_tol_knot, 1e-10);
    EXPECT_EQ(KS_tol_dist10, 9.999999999999999e-06);
}

TEST(Startup, BaseClassesAreRegistered)
{
    for (ks_class_id id = KS_OB_ID; id <= KS_POB2_ID; ++id)
        EXPECT_NE(ks_get_class_record(id), nullptr) << id;
    EXPECT_EQ(ks_get_class_record(0), nullptr);
}

// ---------------------------------------------------------------- clean-up

std::vector<int> g_calls;
// Each release function logs its own number, so g_calls shows both the order and any repeated
// call.
void release_a() { g_calls.push_back(1); }
void release_b() { g_calls.push_back(2); }
void release_c() { g_calls.push_back(3); }
void release_relogging()
{
    g_calls.push_back(4);
    ks_ws_log(release_a);
}

TEST(Cleanup, EmptyListReturnsZero)
{
    // The first call drains whatever earlier tests left logged; only the second is sure to meet an
    // empty list.
    ks_cleanup();
    EXPECT_EQ(ks_cleanup(), 0);
}

TEST(Cleanup, RunsEachReleaseOnceInRegistrationOrder)
{
    ks_cleanup();
    g_calls.clear();
    // Null is the answer on success as well as for a refused node below, so the return value does
    // not tell the two apart.
    EXPECT_EQ(ks_ws_log(release_b), nullptr);
    ks_ws_log(release_c);
    ks_ws_log(release_a);
    EXPECT_EQ(ks_cleanup(), 0);
    EXPECT_EQ(g_calls, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(ks_cleanup(), 0);
    EXPECT_EQ(g_calls, (std::vector<int>{2, 3, 1})) << "a second clean-up runs nothing again";
}

TEST(Cleanup, WorkspaceRecreatedDuringCleanupIsReleasedNextTime)
{
    ks_cleanup();
    g_calls.clear();
    ks_ws_log(release_relogging);
    ks_cleanup();
    EXPECT_EQ(g_calls, (std::vector<int>{4}));
    ks_cleanup();
    EXPECT_EQ(g_calls, (std::vector<int>{4, 1}));
}

TEST(Cleanup, RefusedNodeAllocationIsNotDereferenced)
{
    ks_cleanup();
    g_calls.clear();
    {
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        EXPECT_EQ(ks_ws_log(release_a), nullptr);
    }
    ks_cleanup();
    EXPECT_TRUE(g_calls.empty());
}

TEST(Cleanup, NodesGoThroughTheMemoryHooks)
{
    // Draining before the counter exists keeps nodes logged by other tests out of its free count.
    ks_cleanup();
    KsCountingMemory counting;
    ks_ws_log(release_a);
    ks_ws_log(release_b);
    ks_cleanup();
    EXPECT_EQ(counting.allocations(), 2);
    EXPECT_EQ(counting.frees(), 2);
}

// ---------------------------------------------------------------- before start-up

size_t host_fwrite(const void *, size_t, size_t count, FILE *) { return count; }
int host_prstr(const char *) { return 0; }

TEST(PreInitStartup, HooksSetBeforeFirstInitAreReplacedAfterItStay)
{
    if (ks_test_started())
        GTEST_SKIP() << "needs a process where the library is not started yet";
#ifdef PNKS_EDITION_32
    GTEST_SKIP() << "the 32-bit edition starts the library while it loads";
#endif
    EXPECT_EQ(KS_tol_dist, 0.0);
    EXPECT_EQ(ks_get_class_record(KS_OB_ID), nullptr);
    ks_init_fwrite(host_fwrite);
    ks_init_prstr(host_prstr);
    ASSERT_EQ(ks_init(), 0);
    // The setters return the hook they replace, so swapping is how the test reads which function
    // was installed.
    const ks_fwrite_fn runtime_fwrite = fwrite;
    EXPECT_EQ(ks_init_fwrite(nullptr), runtime_fwrite);
    EXPECT_EQ(ks_init_prstr(nullptr), ks_default_prstr);
    EXPECT_EQ(KS_tol_dist, 1e-6);

    ks_init_fwrite(host_fwrite);
    ks_init_prstr(host_prstr);
    ASSERT_EQ(ks_init(), 0);
    // Putting the standard functions back here both reads the host hooks and leaves the process
    // with its normal output.
    EXPECT_EQ(ks_init_fwrite(runtime_fwrite), host_fwrite);
    EXPECT_EQ(ks_init_prstr(ks_default_prstr), host_prstr);
}

} // namespace
