// Point-set regions: the point-in-region test of every shape and sign, the
// selection of a sub-set (order, growth, freeing) and the cubic surface
// through the sub-set up to its fit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ks_test.h"
#include "fit/point_sets/point_set_regions.h"
#include "core/hooks.h"
#include "point_list_fixtures.h"

namespace {

// Builds a region from plain lists. Entries 0 to 2 of A and B are read unchecked, so both lists
// need at least three numbers. The empty braces zero the record first, so nothing in it is left
// unset.
pset_region region(std::vector<double> A, std::vector<double> B, double r = 0.0)
{
    pset_region g{};
    for (int i = 0; i < 3; ++i) {
        g.A[i] = A[i];
        g.B[i] = B[i];
    }
    g.r = r;
    return g;
}

struct RegionCase {
    const char *what;
    int mode;
    pset_region g;
    std::vector<double> Q;
    int inside;
};

TEST(PsetPtInRegion, EveryShapeBothSigns)
{
    // The square root of 0.5 gives the cylinder axis (s2, s2, 0) unit length: 0.5 + 0.5 = 1.
    const double s2 = std::sqrt(0.5);
    const pset_region half = region({0, 0, 0}, {0, 0, 1});
    const pset_region slab = region({0, 0, 1}, {0, 0, 1}, 0.5);
    const pset_region box = region({0, 0, 0}, {1, 1, 1});
    const pset_region ball = region({1, 1, 1}, {1, 99, 99});
    const pset_region cyl = region({0, 0, 0}, {s2, s2, 0}, 1.0);
    const pset_region fcyl = region({0, 0, 0}, {0, 0, 4}, 1.0);
    // A negative mode is not the plain complement of the positive one. Points on the boundary
    // answer 1 under both signs: z = 1.5 is exactly 0.5 from the slab's middle plane z = 1. For
    // the box and the finite cylinder the negative mode wants each condition reversed at once: (2,
    // 0.5, 0.5) leaves the box in x alone and gets 0 from both 3 and -3, while (2, 2, 2) gets 1
    // from -3. Likewise (2, 0, 4.5) is past the end and outside the radius, so -6 gives 1.
    const RegionCase cases[] = {
        // half-space behind the plane z = 0
        {"half below", 1, half, {5, -3, -1}, 1},
        {"half above", 1, half, {0, 0, 1}, 0},
        {"half on", 1, half, {7, 7, 0}, 1},
        {"half- below", -1, half, {5, -3, -1}, 0},
        {"half- above", -1, half, {0, 0, 1}, 1},
        {"half- on", -1, half, {7, 7, 0}, 1},
        // slab 0.5 <= z <= 1.5
        {"slab mid", 2, slab, {3, 3, 1.2}, 1},
        {"slab out", 2, slab, {0, 0, 1.6}, 0},
        {"slab out below", 2, slab, {0, 0, 0.4}, 0},
        {"slab- mid", -2, slab, {3, 3, 1.2}, 0},
        {"slab- out", -2, slab, {0, 0, 1.6}, 1},
        {"slab- out below", -2, slab, {0, 0, 0.4}, 1},
        {"slab edge", 2, slab, {0, 0, 1.5}, 1},
        {"slab- edge", -2, slab, {0, 0, 1.5}, 1},
        // box [0, 1]^3
        {"box in", 3, box, {0.5, 0.5, 0.5}, 1},
        {"box face", 3, box, {1, 0.5, 0}, 1},
        {"box x out", 3, box, {2, 0.5, 0.5}, 0},
        {"box- in", -3, box, {0.5, 0.5, 0.5}, 0},
        {"box- x out only", -3, box, {2, 0.5, 0.5}, 0},
        {"box- all out", -3, box, {2, 2, 2}, 1},
        {"box- all out mixed", -3, box, {-1, 2, -3}, 1},
        {"box- corner", -3, box, {1, 0, 1}, 1},
        // ball of radius 1 about (1, 1, 1); only B[0] is the radius
        {"ball in", 4, ball, {1.5, 1.5, 1}, 1},
        {"ball out", 4, ball, {2.1, 1, 1}, 0},
        {"ball- in", -4, ball, {1.5, 1.5, 1}, 0},
        {"ball- out", -4, ball, {2.1, 1, 1}, 1},
        {"ball on", 4, ball, {1, 2, 1}, 1},
        {"ball- on", -4, ball, {1, 2, 1}, 1},
        // infinite cylinder of radius 1 about the diagonal of the xy-plane
        {"cyl in far along", 5, cyl, {100, 100, 0.9}, 1},
        {"cyl out", 5, cyl, {1, -1, 0}, 0},
        {"cyl- in", -5, cyl, {-50, -50, 0.5}, 0},
        {"cyl- out", -5, cyl, {1, -1, 0}, 1},
        // finite cylinder of radius 1 from (0, 0, 0) to (0, 0, 4)
        {"fcyl in", 6, fcyl, {0.5, 0, 2}, 1},
        {"fcyl beyond end", 6, fcyl, {0, 0, 4.5}, 0},
        {"fcyl outside radius", 6, fcyl, {2, 0, 2}, 0},
        {"fcyl- in", -6, fcyl, {0.5, 0, 2}, 0},
        {"fcyl- beyond end only", -6, fcyl, {0, 0, 4.5}, 0},
        {"fcyl- outside radius only", -6, fcyl, {2, 0, 2}, 0},
        {"fcyl- beyond and outside", -6, fcyl, {2, 0, 4.5}, 1},
        {"fcyl- before start and outside", -6, fcyl, {0, 3, -1}, 1},
    };
    for (const RegionCase &c : cases) {
        // Starts at a value that is neither answer, so a call that returns 0 without setting the
        // flag fails the comparison.
        int in = -1;
        EXPECT_EQ(pset_pt_in_region(c.Q.data(), c.mode, &c.g, &in), 0) << c.what;
        EXPECT_EQ(in, c.inside) << c.what;
    }
}

// Mode 0 takes the point without looking at a region, so a null region is no error here, although
// it is one for modes 3 and -1. The flag starts at 0 to show that the 1 was written.
TEST(PsetPtInRegion, ModeZeroNeedsNoRegion)
{
    const double Q[3] = {1e9, -1e9, 3};
    int in = 0;
    EXPECT_EQ(pset_pt_in_region(Q, 0, nullptr, &in), 0);
    EXPECT_EQ(in, 1);
}

// On a bad region, mode or point the return value is 1 and the flag is set to 1 as well. A caller
// that reads the flag alone would count the point as inside, so the return value has to be checked
// first.
TEST(PsetPtInRegion, ErrorsAnswerOneWithInsideSet)
{
    const double Q[3] = {0, 0, 0};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const pset_region box = region({0, 0, 0}, {1, 1, 1});
    const pset_region collapsed = region({1, 2, 3}, {1, 2, 3}, 1.0);
    // A and B differ by 1e-7 in z, so they are not equal, yet the axis is still too short to give
    // the finite cylinder a direction. This goes beyond the exact A = B case.
    const pset_region short_axis = region({1, 2, 3}, {1, 2, 3 + 1e-7}, 1.0);
    // Q and A are both the origin, but 0 times NaN is still NaN, so the bad normal reaches the
    // result even for a point on the plane.
    const pset_region nan_plane = region({0, 0, 0}, {0, 0, nan});
    const pset_region nan_r = region({0, 0, 0}, {0, 0, 1}, nan);
    struct Case {
        const char *what;
        int mode;
        const pset_region *g;
    } cases[] = {
        {"null region", 3, nullptr},      {"null region, negative", -1, nullptr},
        {"mode 7", 7, &box},              {"mode -7", -7, &box},
        {"mode 6 with A = B", 6, &collapsed}, {"mode -6 with A = B", -6, &collapsed},
        {"mode 6, axis below KS_tol_dist", 6, &short_axis},
        {"NaN normal", 1, &nan_plane},    {"NaN half-width", 2, &nan_r},
        {"NaN radius", -5, &nan_r},
    };
    for (const Case &c : cases) {
        // Starts at the opposite of the expected 1, so the error path must really write it.
        int in = 0;
        EXPECT_EQ(pset_pt_in_region(Q, c.mode, c.g, &in), 1) << c.what;
        EXPECT_EQ(in, 1) << c.what;
    }
    int in = 0;
    EXPECT_EQ(pset_pt_in_region(nullptr, 3, &box, &in), 1) << "null point";
    EXPECT_EQ(in, 1);
    // With no address for the answer the call still returns 1 and does not write through the null
    // pointer.
    EXPECT_EQ(pset_pt_in_region(Q, 7, &box, nullptr), 1) << "no inside address";
}

// A cloud of n points (i, 0, 0), i = 0 .. n - 1.
ListPtr row_of(int n)
{
    // Each x equals the point's index, so the tests below can read a point's place in the chain
    // from its coordinate.
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < n; ++i)
        pts.push_back({static_cast<double>(i), 0.0, 0.0});
    return make_list(pts);
}

// Releases the pointer array alone; its entries point at the cloud's own coordinates and are not
// freed here. The size passed must come from the capacity, not the count: 4 selected points in a
// block of 100 are freed as 100 pointers. A null array, as an empty selection gives, is skipped.
void free_selection(double ***array, int capacity)
{
    void *p = *array;
    if (p)
        ks_dal_mem(&p, sizeof(double *) * static_cast<size_t>(capacity));
    *array = nullptr;
}

// Adds to the base fixture's checks that each block was freed with the size it was allocated with,
// which is why the selection has to hand its capacity back to the caller.
struct PsetSelectRegion : BalancedMemoryTest {
    void TearDown() override
    {
        EXPECT_EQ(mem.wrong_sizes(), 0) << "freed with its allocated size";
        BalancedMemoryTest::TearDown();
    }
};

// Mode 0 or a null region selects the whole cloud, and with a null region even the unknown mode 9
// is accepted. The point test is stricter: it refuses a null region for mode 3. The box covers
// just x = 2 and x = 3, so a count of 7 shows that mode 0 ignored it.
TEST_F(PsetSelectRegion, NoRegionTakesEveryPointInChainOrder)
{
    ListPtr cloud = row_of(7);
    const pset_region box = region({2, -1, -1}, {3, 1, 1});
    struct Case {
        int mode;
        const pset_region *g;
    } cases[] = {{0, &box}, {0, nullptr}, {3, nullptr}, {-6, nullptr}, {9, nullptr}};
    for (const Case &c : cases) {
        int count = -1, cap = -1;
        double **a = nullptr;
        ASSERT_EQ(pset_select_region(cloud.get(), c.mode, c.g, &count, &cap, &a), 0) << c.mode;
        EXPECT_EQ(count, 7);
        // The capacity is exactly the number of points here, not a multiple of 100 as when a
        // region filters them.
        EXPECT_EQ(cap, 7);
        // Walks the chain in step with the array and compares addresses, not coordinates: the
        // selection refers to the cloud's points and holds no copies, so the cloud must outlive
        // it.
        const ks_cpoint *p = cloud->cp1;
        for (int i = 0; i < count; ++i, p = p->next)
            EXPECT_EQ(a[i], p->P) << i;
        free_selection(&a, cap);
    }
}

TEST_F(PsetSelectRegion, RegionSelectsInsidePointsInOrder)
{
    ListPtr cloud = row_of(10);
    const pset_region slab = region({4.5, 0, 0}, {1, 0, 0}, 2.0); // 2.5 <= x <= 6.5
    int count = 0, cap = 0;
    double **a = nullptr;
    ASSERT_EQ(pset_select_region(cloud.get(), 2, &slab, &count, &cap, &a), 0);
    ASSERT_EQ(count, 4);
    // Four points fit in the first block, so the capacity is one full block of 100.
    EXPECT_EQ(cap, 100);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(a[i][0], 3.0 + i);
    free_selection(&a, cap);
    // The slab's limits 2.5 and 6.5 fall between whole numbers, so no point lies on the boundary
    // and the two signs split the cloud cleanly: 4 + 6 = 10.
    ASSERT_EQ(pset_select_region(cloud.get(), -2, &slab, &count, &cap, &a), 0);
    ASSERT_EQ(count, 6);
    const double want[6] = {0, 1, 2, 7, 8, 9};
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(a[i][0], want[i]);
    free_selection(&a, cap);
}

// The capacity goes up by 100 when a point no longer fits. 100 points still fill the first block
// exactly, the 101st brings a second block, and 250 points need three. With hi = -0.5 no point is
// inside, and nothing is allocated: capacity 0 and a null array.
TEST_F(PsetSelectRegion, ArrayGrowsInBlocksOfHundred)
{
    ListPtr cloud = row_of(400);
    struct Case {
        double hi;
        int count, cap;
    } cases[] = {{-0.5, 0, 0}, {0.5, 1, 100}, {99.5, 100, 100}, {100.5, 101, 200}, {249.5, 250, 300}};
    for (const Case &c : cases) {
        const pset_region box = region({-1, -1, -1}, {c.hi, 1, 1});
        int count = -1, cap = -1;
        // A non-null starting address, never followed, so that the null expected for an empty
        // selection must have been written by the call.
        double **a = reinterpret_cast<double **>(&cloud);
        ASSERT_EQ(pset_select_region(cloud.get(), 3, &box, &count, &cap, &a), 0) << c.hi;
        EXPECT_EQ(count, c.count) << c.hi;
        EXPECT_EQ(cap, c.cap) << c.hi;
        if (c.count == 0) {
            EXPECT_EQ(a, nullptr);
        }
        // Checks the order across block limits too: entries stored before a growth must survive
        // it.
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(a[i][0], static_cast<double>(i));
        free_selection(&a, cap);
    }
}

// With a region present, an unknown mode or a finite cylinder without an axis makes the whole
// selection fail. The outputs start non-zero to show that a failure resets count, capacity and
// array, leaving the caller nothing to free.
TEST_F(PsetSelectRegion, RegionErrorsFailAtTheFirstPoint)
{
    ListPtr cloud = row_of(250);
    const pset_region box = region({0, 0, 0}, {1, 1, 1});
    const pset_region collapsed = region({1, 1, 1}, {1, 1, 1}, 1.0);
    struct Case {
        int mode;
        const pset_region *g;
    } cases[] = {{7, &box}, {-7, &box}, {6, &collapsed}, {-6, &collapsed}};
    for (const Case &c : cases) {
        int count = 5, cap = 5;
        double **a = reinterpret_cast<double **>(&cloud);
        EXPECT_EQ(pset_select_region(cloud.get(), c.mode, c.g, &count, &cap, &a), 1) << c.mode;
        EXPECT_EQ(count, 0);
        EXPECT_EQ(cap, 0);
        EXPECT_EQ(a, nullptr);
    }
}

TEST_F(PsetSelectRegion, NullArgumentsAndEmptyCloud)
{
    ListPtr cloud = row_of(3);
    int count = 0, cap = 0;
    double **a = nullptr;
    EXPECT_EQ(pset_select_region(nullptr, 0, nullptr, &count, &cap, &a), 1);
    EXPECT_EQ(pset_select_region(cloud.get(), 0, nullptr, nullptr, &cap, &a), 1);
    EXPECT_EQ(pset_select_region(cloud.get(), 0, nullptr, &count, nullptr, &a), 1);
    EXPECT_EQ(pset_select_region(cloud.get(), 0, nullptr, &count, &cap, nullptr), 1);
    // An empty cloud is valid input, unlike a null one: the call returns 0 with no array. The list
    // is held by a raw pointer, so it has to be released by hand at the end of the test.
    ks_cp_list *empty = ks_bld_cpl(nullptr, nullptr, 0, 3);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(pset_select_region(empty, 0, nullptr, &count, &cap, &a), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cap, 0);
    EXPECT_EQ(a, nullptr);
    ks_db_cpl(&empty);
}

// The chain holds fewer cells than the list's count: refused, nothing kept.
TEST_F(PsetSelectRegion, ShortChainIsRefused)
{
    ListPtr cloud = row_of(3);
    // The count now claims two cells more than the chain has. Both paths must notice the early
    // end: mode 0, which sizes its array from the list, and mode 3, which grows it by blocks.
    cloud->n = 5;
    const pset_region box = region({-1, -1, -1}, {10, 1, 1});
    for (int mode : {0, 3}) {
        int count = 0, cap = 0;
        double **a = nullptr;
        EXPECT_EQ(pset_select_region(cloud.get(), mode, &box, &count, &cap, &a), 1) << mode;
        EXPECT_EQ(a, nullptr);
    }
    // Puts the true count back before the list is released, so that count and chain agree again.
    cloud->n = 3;
}

// Runs the selection again and again, refusing one allocation further on each time, until a run
// ends with no refusal. In mode 3 the 250 points need growth to 300 entries, so refusals also
// strike while a partly filled array is held.
TEST(PsetSelectRegionMemory, RefusedAllocationsFailWhole)
{
    ListPtr cloud = row_of(250);
    const pset_region box = region({-1, -1, -1}, {1000, 1, 1});
    for (int mode : {0, 3}) {
        for (long k = 0;; ++k) {
            // Made after the cloud, and anew for each k, so the live total covers the selection's
            // own memory and not the list's.
            KsCountingMemory mem;
            mem.fail_once(k);
            int count = 7, cap = 7;
            double **a = nullptr;
            const int rc = pset_select_region(cloud.get(), mode, &box, &count, &cap, &a);
            if (mem.refusals() == 0) {
                ASSERT_EQ(rc, 0);
                EXPECT_EQ(count, 250);
                free_selection(&a, cap);
                EXPECT_EQ(mem.live(), 0u);
                EXPECT_EQ(mem.wrong_sizes(), 0);
                break;
            }
            // A refused run must fail whole: outputs reset from 7 to zero, no array, and no block
            // left behind.
            EXPECT_EQ(rc, 1) << mode << " " << k;
            EXPECT_EQ(count, 0);
            EXPECT_EQ(cap, 0);
            EXPECT_EQ(a, nullptr);
            EXPECT_EQ(mem.live(), 0u) << mode << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << mode << " " << k;
        }
    }
}

using PsetSrfCubFromSubSet = PsetSelectRegion;

// The points of a row lie on one line: no plane through them, so the
// engine's fit fails (1): the result is 2 and the selection is freed.
TEST_F(PsetSrfCubFromSubSet, FitFailureGivesTwoAndFreesTheSelection)
{
    ListPtr cloud = row_of(250);
    const pset_region box = region({-1, -1, -1}, {200, 1, 1});
    // The modes differ in what reaches the fit. Mode 0 passes all 250 points and mode 3 the 201
    // with x from 0 to 200. Mode -3 passes none, because y = z = 0 lies within the box for each
    // point.
    for (int mode : {0, 3, -3}) {
        ks_surface *out = reinterpret_cast<ks_surface *>(&cloud);
        EXPECT_EQ(pset_srf_cub_from_sub_set(cloud.get(), mode, &box, 1e-3, 1.0, 1.0, nullptr, &out), 2)
            << mode;
        EXPECT_EQ(out, nullptr);
    }
}

// Code 1 means that no selection was made, because of a bad mode, a region without an axis or a
// null cloud; code 2 is kept for the fit. The output is set to a non-null address before these
// calls to show that it is cleared.
TEST_F(PsetSrfCubFromSubSet, SelectionFailureGivesOne)
{
    ListPtr cloud = row_of(5);
    const pset_region box = region({0, 0, 0}, {1, 1, 1});
    const pset_region collapsed = region({1, 1, 1}, {1, 1, 1}, 1.0);
    ks_surface *out = reinterpret_cast<ks_surface *>(&cloud);
    EXPECT_EQ(pset_srf_cub_from_sub_set(cloud.get(), 7, &box, 1e-3, 1.0, 1.0, nullptr, &out), 1);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<ks_surface *>(&cloud);
    EXPECT_EQ(pset_srf_cub_from_sub_set(cloud.get(), -6, &collapsed, 1e-3, 1.0, 1.0, nullptr, &out), 1);
    EXPECT_EQ(out, nullptr);
    out = reinterpret_cast<ks_surface *>(&cloud);
    EXPECT_EQ(pset_srf_cub_from_sub_set(nullptr, 0, nullptr, 1e-3, 1.0, 1.0, nullptr, &out), 1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(pset_srf_cub_from_sub_set(cloud.get(), 0, nullptr, 1e-3, 1.0, 1.0, nullptr, nullptr), 1);
}

// An empty selection still goes to the fit, which fails.
TEST_F(PsetSrfCubFromSubSet, EmptySelectionGoesToTheFit)
{
    ListPtr cloud = row_of(5);
    const pset_region far = region({100, 100, 100}, {1, 0, 0}); // outside: x > 100, none
    ks_surface *out = nullptr;
    // The selection itself succeeds with count 0 and a null array, so the code is 2 and not 1.
    EXPECT_EQ(pset_srf_cub_from_sub_set(cloud.get(), -1, &far, 1e-3, 1.0, 1.0, nullptr, &out), 2);
    EXPECT_EQ(out, nullptr);
}

TEST(PsetSrfCubFromSubSetMemory, RefusedAllocationsFailWhole)
{
    ListPtr cloud = row_of(150);
    const pset_region box = region({-1, -1, -1}, {1000, 1, 1});
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *out = nullptr;
        const int rc = pset_srf_cub_from_sub_set(cloud.get(), 3, &box, 1e-3, 1.0, 1.0, nullptr, &out);
        // Null even in the last run without a refusal, since the fit fails there as well.
        EXPECT_EQ(out, nullptr);
        // Checked for each k: the selection must be released whichever step failed.
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (mem.refusals() == 0) {
            EXPECT_EQ(rc, 2); // a row spans no plane: the fit fails
            break;
        }
        // 1 in the selection, 2 when the fit meets the refusal.
        EXPECT_TRUE(rc == 1 || rc == 2) << rc << " " << k;
    }
}

} // namespace
