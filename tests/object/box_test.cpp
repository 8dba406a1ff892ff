// Min/max boxes: building, joining, tests, distances, maps, checks, printing
// and the box file record.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "object/point/box.h"
#include "object/file/file_io.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "print_capture.h"

namespace {

// A box owned by the test, freed through ks_db_mmbox.
struct Box {
    // Owned by this object. A test may swap p->min or p->max for null for a while, but must put
    // the arrays back before the destructor runs, or they leak.
    ks_mmbox *p = nullptr;
    // Length of both corner arrays, needed again when freeing. It keeps the requested value even
    // if the builder returned null.
    int d = 0;

    // Leaves the corners as the builder set them, min 1 and max -1 in each coordinate. Many tests
    // use those numbers as a marker for "nothing was written here".
    explicit Box(int dim) : p(ks_bld_mmbox(dim)), d(dim) {}
    // The dimension comes from mn alone, so mx must not be longer, or the copy runs past p->max.
    // The lists must not be empty either: the builder returns null for dimension 0 and the body
    // dereferences p.
    Box(std::initializer_list<double> mn, std::initializer_list<double> mx)
        : p(ks_bld_mmbox(static_cast<int>(mn.size()))), d(static_cast<int>(mn.size()))
    {
        std::copy(mn.begin(), mn.end(), p->min);
        std::copy(mx.begin(), mx.end(), p->max);
    }
    // Same rules as the list constructor. It takes the vectors held in the case tables and the
    // randomly made corners.
    Box(const std::vector<double> &mn, const std::vector<double> &mx)
        : p(ks_bld_mmbox(static_cast<int>(mn.size()))), d(static_cast<int>(mn.size()))
    {
        std::copy(mn.begin(), mn.end(), p->min);
        std::copy(mx.begin(), mx.end(), p->max);
    }
    // Two copies would share one pointer and free the same box twice.
    Box(const Box &) = delete;
    Box &operator=(const Box &) = delete;
    ~Box() { ks_db_mmbox(&p, d); }

    ks_mmbox *get() const { return p; }
    // Returns a copy, so corners compare by value in EXPECT_EQ and a saved result survives later
    // changes to the box. It reads d numbers, so p->min must not be null.
    std::vector<double> min() const { return std::vector<double>(p->min, p->min + d); }
    std::vector<double> max() const { return std::vector<double>(p->max, p->max + d); }
};

using Vec = std::vector<double>;

// ------------------------------------------------- independent truths

// Lattice points of an integer box.
std::vector<Vec> lattice(const Vec &mn, const Vec &mx)
{
    // Counts like an odometer whose first coordinate turns fastest. From (0,0) to (1,1) it gives
    // (0,0), (1,0), (0,1), (1,1). It expects mn <= mx; the starting corner is stored before any
    // bound is tested.
    std::vector<Vec> pts;
    const int d = static_cast<int>(mn.size());
    Vec q(mn);
    for (;;) {
        pts.push_back(q);
        int i = 0;
        // Carry: a coordinate that cannot take another step goes back to its minimum and the next
        // one is tried.
        while (i < d && q[i] + 1 > mx[i]) {
            q[i] = mn[i];
            ++i;
        }
        // All coordinates have wrapped round, so the last point stored was the max corner.
        if (i == d)
            break;
        q[i] += 1;
    }
    return pts;
}

// Stays squared, with no root taken: small integer coordinates then give exact integer results
// that can be compared with EXPECT_EQ.
double dist2(const Vec &a, const Vec &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

// Squared distance from P to the box by sampling its integer lattice points;
// exact when the box and P have integer coordinates.
double lattice_ld2(const Vec &mn, const Vec &mx, const Vec &P)
{
    // Starts at infinity so that the first lattice point replaces it whatever its distance.
    double best = std::numeric_limits<double>::infinity();
    for (const Vec &q : lattice(mn, mx))
        best = std::min(best, dist2(q, P));
    return best;
}

// A random box with integer corners in [-3, 3].
void random_int_box(std::mt19937 &rng, int d, Vec &mn, Vec &mx)
{
    std::uniform_int_distribution<int> u(-3, 3);
    mn.resize(d);
    mx.resize(d);
    for (int i = 0; i < d; ++i) {
        // Two draws per coordinate are sorted into min and max, which keeps min <= max. Equal
        // draws give a box that is flat in that coordinate, so degenerate boxes are tried as well.
        int a = u(rng), b = u(rng);
        mn[i] = std::min(a, b);
        mx[i] = std::max(a, b);
    }
}

// ======================================================== building, freeing

TEST(BoxBuild, NewBoxIsEmptyAndFailsTheCheck)
{
    Box b(3);
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(b.min(), (Vec{1, 1, 1}));
    EXPECT_EQ(b.max(), (Vec{-1, -1, -1}));
    // Min 1 lies above max -1, and code 6 is the check's answer to a min above its max. A new box
    // therefore has to be filled before it passes.
    EXPECT_EQ(ks_box_check(b.get(), 3), 6);
}

TEST(BoxBuild, NoBoxWithoutDimensionAndNoAllocation)
{
    // Declared ahead of the calls so that its counts cover them. A refused dimension must not even
    // request the record.
    KsCountingMemory mem;
    EXPECT_EQ(ks_bld_mmbox(0), nullptr);
    EXPECT_EQ(ks_bld_mmbox(-2), nullptr);
    EXPECT_EQ(mem.allocations(), 0);
}

TEST(BoxBuild, FreeingReleasesEverythingAndNullsThePointer)
{
    KsCountingMemory mem;
    ks_mmbox *b = ks_bld_mmbox(4);
    ASSERT_NE(b, nullptr);
    // One allocation for the record and one for each corner array.
    EXPECT_EQ(mem.allocations(), 3);
    ks_db_mmbox(&b, 4);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(mem.frees(), 3);
    // The pointer was nulled by the first free, so a repeated call finds no box. The free count
    // staying at 3 shows that nothing is released twice.
    ks_db_mmbox(&b, 4); // null box: nothing
    ks_db_mmbox(nullptr, 4);
    EXPECT_EQ(mem.frees(), 3);
}

TEST(BoxBuild, FreeingABoxWithAMissingArray)
{
    KsCountingMemory mem;
    ks_mmbox *b = ks_bld_mmbox(2);
    ASSERT_NE(b, nullptr);
    // The array is released through the library's own call, with its true byte size, so that the
    // counting hooks see a matching free. The call gets the address of a local copy, so b->max has
    // to be nulled by hand below.
    void *p = b->max;
    ks_dal_mem(&p, 2 * sizeof(double));
    b->max = nullptr;
    ks_db_mmbox(&b, 2);
    EXPECT_EQ(b, nullptr);
    // Balanced counts show that the record and the min array were still released although max was
    // already gone.
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(BoxBuild, OutOfMemoryAtEachStepLeaksNothing)
{
    // A build needs three allocations, so allowing 0, 1 or 2 stops it at the record, at the first
    // array or at the second. Whatever had been obtained by then must be given back.
    for (int allowed = 0; allowed < 3; ++allowed) {
        KsCountingMemory mem;
        mem.fail_from(allowed);
        ks_mmbox *b = ks_bld_mmbox(3);
        EXPECT_EQ(b, nullptr) << allowed;
        EXPECT_EQ(mem.allocations() - mem.frees(), 0) << allowed;
    }
}

TEST(BoxBuild, SetBoxInitOnlyWarnsOnStandardOutput)
{
    PrintCapture hook; // the warning must not go through the print hook
    // Captures the C standard output itself, which the print hook does not see. The two captures
    // together show which way the text went.
    testing::internal::CaptureStdout();
    const int r = ks_set_box_init();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string expected = "Should NOT be calling ks_set_box_init\n";
    EXPECT_EQ(out, expected);
    // The return value is the number of characters printed, as printf reports it, not a status
    // code.
    EXPECT_EQ(r, static_cast<int>(expected.size()));
    EXPECT_EQ(hook.text(), "");
}

// ======================================================= copy, join, meet

TEST(BoxJoin, CopyAndNulls)
{
    Box a({0, 1}, {2, 3});
    Box out(2);
    ks_box_copy(a.get(), out.get(), 2);
    EXPECT_EQ(out.min(), (Vec{0, 1}));
    EXPECT_EQ(out.max(), (Vec{2, 3}));
    // A new box holds min 1, so finding 1 after the call proves that a null source left the target
    // alone.
    Box untouched(2);
    ks_box_copy(nullptr, untouched.get(), 2);
    EXPECT_EQ(untouched.min(), (Vec{1, 1}));
    ks_box_copy(a.get(), nullptr, 2); // nothing, no crash
}

TEST(BoxJoin, BoxBoxJoinTable)
{
    struct Case {
        Vec amin, amax, bmin, bmax, omin, omax;
    };
    const Case cases[] = {
        {{0, 0}, {1, 1}, {2, -1}, {3, 0.5}, {0, -1}, {3, 1}},  // apart
        {{0, 0}, {4, 4}, {1, 1}, {2, 2}, {0, 0}, {4, 4}},      // nested
        {{-1, 5}, {0, 6}, {-3, 2}, {-2, 3}, {-3, 2}, {0, 6}},  // B below and left
    };
    for (const Case &c : cases) {
        // Built afresh for each case, because the second join below overwrites a.
        Box a(c.amin, c.amax), b(c.bmin, c.bmax), out(2);
        // Per coordinate the smaller min and the larger max win. In the first case x gives
        // min(0,2) = 0 and max(1,3) = 3, and y gives min(0,-1) = -1 and max(1,0.5) = 1.
        ks_box_box_join(a.get(), b.get(), out.get(), 2);
        EXPECT_EQ(out.min(), c.omin);
        EXPECT_EQ(out.max(), c.omax);
        // symmetric, and may write over an input
        ks_box_box_join(b.get(), a.get(), a.get(), 2);
        EXPECT_EQ(a.min(), c.omin);
        EXPECT_EQ(a.max(), c.omax);
    }
}

TEST(BoxJoin, BoxBoxJoinWithNulls)
{
    Box a({0, 0}, {1, 1});
    Box out(2);
    // A null input counts as "no box yet", so the result is a copy of the other one. That lets a
    // caller start a running join from null.
    ks_box_box_join(nullptr, a.get(), out.get(), 2);
    EXPECT_EQ(out.min(), (Vec{0, 0}));
    EXPECT_EQ(out.max(), (Vec{1, 1}));
    Box out2(2);
    ks_box_box_join(a.get(), nullptr, out2.get(), 2);
    EXPECT_EQ(out2.max(), (Vec{1, 1}));
    Box out3(2);
    // With nothing to join there is nothing to write, and out keeps the builder's 1 and -1.
    ks_box_box_join(nullptr, nullptr, out3.get(), 2);
    EXPECT_EQ(out3.min(), (Vec{1, 1}));
    EXPECT_EQ(out3.max(), (Vec{-1, -1}));
    // A null output has to be accepted quietly; the test passes if the call returns.
    ks_box_box_join(a.get(), a.get(), nullptr, 2);
}

TEST(BoxJoin, PointJoin)
{
    const double P[2] = {1, 2};
    Box out(2);
    // Without a box the point itself becomes the result, with both corners equal to it.
    ks_box_V_join(nullptr, P, out.get(), 2);
    EXPECT_EQ(out.min(), (Vec{1, 2}));
    EXPECT_EQ(out.max(), (Vec{1, 2}));

    Box a({0, 0}, {1, 1});
    const double Q[2] = {-1, 0.5};
    // Input and output are the same box. x = -1 lowers the min, while y = 0.5 already lies within
    // [0, 1] and changes nothing.
    ks_box_V_join(a.get(), Q, a.get(), 2);
    EXPECT_EQ(a.min(), (Vec{-1, 0}));
    EXPECT_EQ(a.max(), (Vec{1, 1}));

    Box c(2);
    // A null point adds nothing, so the box is copied as it stands.
    ks_box_V_join(a.get(), nullptr, c.get(), 2);
    EXPECT_EQ(c.min(), (Vec{-1, 0}));
    EXPECT_EQ(c.max(), (Vec{1, 1}));

    Box d(2);
    // Neither box nor point: d keeps its initial numbers, just as in the join of two null boxes.
    ks_box_V_join(nullptr, nullptr, d.get(), 2);
    EXPECT_EQ(d.min(), (Vec{1, 1}));
    ks_box_V_join(a.get(), P, nullptr, 2);
}

TEST(BoxJoin, JoinTakesTheStoredNumbersOfAnEmptyBox)
{
    // Joining does not treat an empty box specially: its min 1 and max -1
    // enter the join like any other numbers.
    Box e(2);
    const double P[2] = {5, 6};
    Box out(2);
    // x gives min(1,5) = 1 and max(-1,5) = 5, so the result reaches from 1 to 5 instead of being
    // the point alone. To start from nothing, pass a null box, as PointJoin does.
    ks_box_V_join(e.get(), P, out.get(), 2);
    EXPECT_EQ(out.min(), (Vec{1, 1}));
    EXPECT_EQ(out.max(), (Vec{5, 6}));
}

TEST(BoxJoin, MeetTable)
{
    struct Case {
        Vec amin, amax, bmin, bmax;
        int result;
        Vec omin, omax; // expected out when result is 1
    };
    const Case cases[] = {
        {{0, 0}, {2, 2}, {1, 1}, {3, 3}, 1, {1, 1}, {2, 2}},
        {{0, 0}, {1, 1}, {1, 0}, {2, 1}, 1, {1, 0}, {1, 1}},   // touching edge
        {{0, 0}, {1, 1}, {1, 1}, {2, 2}, 1, {1, 1}, {1, 1}},   // touching corner
        {{0, 0}, {4, 4}, {1, 1}, {2, 2}, 1, {1, 1}, {2, 2}},   // nested
        {{0, 0}, {1, 1}, {1.5, 0}, {2, 1}, 0, {}, {}},
        {{0, 0}, {1, 1}, {0, 2}, {1, 3}, 0, {}, {}},
    };
    for (const Case &c : cases) {
        Box a(c.amin, c.amax), b(c.bmin, c.bmax), out(2);
        // The meet takes the larger min and the smaller max. Equal values still count as a
        // meeting, so a shared edge or corner gives a flat box and result 1.
        EXPECT_EQ(ks_box_box_meet(a.get(), b.get(), out.get(), 2), c.result);
        // The output may be null when just the answer is wanted. Swapping the inputs checks
        // symmetry in the same call.
        EXPECT_EQ(ks_box_box_meet(b.get(), a.get(), nullptr, 2), c.result);
        // After result 0 the corners in out have no meaning and may be half written, so they are
        // compared on success alone.
        if (c.result) {
            EXPECT_EQ(out.min(), c.omin);
            EXPECT_EQ(out.max(), c.omax);
        }
    }
}

TEST(BoxJoin, MeetFailingLateKeepsTheCoordinatesWritten)
{
    // In x the larger min is 1 and the smaller max is 2, which is written. In y the larger min is
    // 5 and the smaller max is 1, so the meet fails there, after out has already changed.
    Box a({0, 0}, {2, 1}), b({1, 5}, {3, 6}), out(2);
    EXPECT_EQ(ks_box_box_meet(a.get(), b.get(), out.get(), 2), 0);
    EXPECT_EQ(out.min(), (Vec{1, 1}));  // first coordinate written, second not
    EXPECT_EQ(out.max(), (Vec{2, -1}));
}

TEST(BoxJoin, MeetNullsAndDimension)
{
    Box a({0}, {1});
    EXPECT_EQ(ks_box_box_meet(nullptr, a.get(), nullptr, 1), 0);
    EXPECT_EQ(ks_box_box_meet(a.get(), nullptr, nullptr, 1), 0);
    // The null test comes before the dimension: two null boxes give 0 even with no coordinates,
    // while real boxes give 1 below because no coordinate can separate them.
    EXPECT_EQ(ks_box_box_meet(nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ks_box_box_meet(a.get(), a.get(), nullptr, 0), 1);
    EXPECT_EQ(ks_box_box_meet(a.get(), a.get(), nullptr, -1), 1);
}

TEST(BoxJoin, AssemblyBoxWithoutAssemblyDoesNothing)
{
    KsCountingMemory mem;
    // Passing null must return before anything is allocated.
    ks_set_box_assy(nullptr);
    EXPECT_EQ(mem.allocations(), 0);
}

// ============================================================ point, box tests

TEST(BoxTests, PointInBoxWithoutTolerance)
{
    Box b({0, 0}, {1, 2});
    struct Case {
        Vec P;
        int in;
    };
    const Case cases[] = {
        {{0.5, 1}, 1}, {{0, 0}, 1}, {{1, 2}, 1}, {{0, 2}, 1},
        {{-1e-300, 1}, 0}, {{std::nextafter(1.0, 2.0), 1}, 0}, {{0.5, 2.5}, 0},
        {{std::nan(""), 1}, 0},
    };
    // Both ends of each range belong to the box. The values -1e-300 and the next double above 1
    // show that no hidden tolerance is applied, and NaN counts as outside.
    for (const Case &c : cases)
        EXPECT_EQ(ks_box_Vin(c.P.data(), b.get(), 2), c.in) << c.P[0] << "," << c.P[1];
    const double far[2] = {9, 9};
    // With zero coordinates nothing is tested, so even a distant point counts as inside.
    EXPECT_EQ(ks_box_Vin(far, b.get(), 0), 1);
    Box empty(2);
    const double origin[2] = {0, 0};
    // No number is both at least 1 and at most -1, so an empty box contains no point.
    EXPECT_EQ(ks_box_Vin(origin, empty.get(), 2), 0);
}

TEST(BoxTests, OverlapOfTouchingAndSeparatedSquares)
{
    Box a({0, 0}, {1, 1});
    Box touching({1, 0}, {2, 1});
    // Sharing an edge is an overlap even with eps 0, because the comparison includes equality.
    EXPECT_EQ(ks_box_Xover(a.get(), touching.get(), 0.0, 2), 1);
    EXPECT_EQ(ks_box_Xover(touching.get(), a.get(), 0.0, 2), 1);

    // Gap of exactly 0.1 (as a double): B.min - A.max computes to 0.1 itself.
    Box left({-1, 0}, {0, 1});
    Box right({0.1, 0}, {1.1, 1});
    // The largest double below 0.1. Refusing it and accepting 0.1 itself pins the rule to gap <=
    // eps, with equality included.
    const double below = std::nextafter(0.1, 0.0);
    // Swapping the arguments puts the gap on the other side, so both comparisons made for a
    // coordinate are tried.
    for (int swap = 0; swap < 2; ++swap) {
        const ks_mmbox *A = swap ? right.get() : left.get();
        const ks_mmbox *B = swap ? left.get() : right.get();
        EXPECT_EQ(ks_box_Xover(A, B, 0.0, 2), 0);
        EXPECT_EQ(ks_box_Xover(A, B, below, 2), 0);
        EXPECT_EQ(ks_box_Xover(A, B, 0.1, 2), 1);
        EXPECT_EQ(ks_box_Xover(A, B, 0.2, 2), 1);
    }
}

TEST(BoxTests, OverlapTable)
{
    struct Case {
        Vec amin, amax, bmin, bmax;
        double eps;
        int over;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 1, 1}, {0.5, 0.5, 0.5}, {2, 2, 2}, 0, 1},
        {{0, 0, 0}, {1, 1, 1}, {0.25, 0.25, 0.25}, {0.5, 0.5, 0.5}, 0, 1},  // nested
        {{0, 0, 0}, {1, 1, 1}, {0, 0, 1.5}, {1, 1, 2}, 0.5, 1},               // z gap 0.5
        {{0, 0, 0}, {1, 1, 1}, {0, 0, 1.5}, {1, 1, 2}, 0.25, 0},
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}, 1, 1},                   // corner gap
        {{0, 0, 0}, {1, 1, 1}, {2, 0, 0}, {3, 1, 1}, -0.5, 0},
        {{0, 0, 0}, {1, 1, 1}, {0.75, 0, 0}, {3, 1, 1}, -0.25, 1},           // overlap 0.25
        {{0, 0, 0}, {1, 1, 1}, {0.75, 0, 0}, {3, 1, 1}, -0.5, 0},
    };
    for (const Case &c : cases) {
        Box a(c.amin, c.amax), b(c.bmin, c.bmax);
        // eps applies to each coordinate by itself: boxes apart by 1 in x, y and z pass with eps 1
        // although their corners are sqrt(3) apart. A negative eps asks for a minimum overlap:
        // 0.25 in x passes with -0.25 and fails with -0.5.
        EXPECT_EQ(ks_box_Xover(a.get(), b.get(), c.eps, 3), c.over) << c.eps;
        EXPECT_EQ(ks_box_Xover(b.get(), a.get(), c.eps, 3), c.over) << c.eps;
    }
    Box a({0}, {1}), b({5}, {6});
    // The boxes are far apart, so a 1 here can only come from having no coordinate to compare.
    EXPECT_EQ(ks_box_Xover(a.get(), b.get(), 0, 0), 1);
    EXPECT_EQ(ks_box_Xover(a.get(), b.get(), 0, -1), 1);
}

TEST(BoxTests, Inside)
{
    Box outer({0, 0}, {4, 4});
    struct Case {
        Vec mn, mx;
        int in;
    };
    const Case cases[] = {
        {{1, 1}, {2, 2}, 1}, {{0, 0}, {4, 4}, 1}, {{0, 1}, {4, 3}, 1},
        {{-1, 1}, {2, 2}, 0}, {{1, 1}, {2, 4.5}, 0}, {{5, 5}, {6, 6}, 0},
    };
    for (const Case &c : cases) {
        Box a(c.mn, c.mx);
        // The first box must lie within the second, and shared faces are allowed. The order of the
        // arguments matters, as the swapped call below shows.
        EXPECT_EQ(ks_box_Xin(a.get(), outer.get(), 2), c.in);
    }
    Box small({1, 1}, {2, 2});
    EXPECT_EQ(ks_box_Xin(outer.get(), small.get(), 2), 0);
    // With no coordinates the larger box also counts as inside the smaller one.
    EXPECT_EQ(ks_box_Xin(outer.get(), small.get(), 0), 1);
}

TEST(BoxTests, EqualWithinL1Tolerance)
{
    Box a({0, 0}, {1, 1});
    Box b({0.25, 0.25}, {1, 1});        // min corners 0.5 apart in L1
    Box c({0, 0}, {1.25, 0.75});        // max corners 0.5 apart in L1
    // The largest double below 0.5, used to show that a difference equal to the tolerance is still
    // accepted and anything less is not enough.
    const double below = std::nextafter(0.5, 0.0);
    EXPECT_EQ(ks_box_Xeq(a.get(), a.get(), 0.0, 2), 1);
    EXPECT_EQ(ks_box_Xeq(a.get(), b.get(), 0.5, 2), 1);
    EXPECT_EQ(ks_box_Xeq(a.get(), b.get(), below, 2), 0);
    // The differences are +0.25 and -0.25. They add up to 0.5 only if absolute values are taken; a
    // signed sum would cancel to 0 and pass at any tolerance, which the next line rules out.
    EXPECT_EQ(ks_box_Xeq(a.get(), c.get(), 0.5, 2), 1);
    EXPECT_EQ(ks_box_Xeq(c.get(), a.get(), below, 2), 0);
    // L1, not Euclidean: sqrt(0.125) ~ 0.354 would pass a Euclidean test
    EXPECT_EQ(ks_box_Xeq(a.get(), b.get(), 0.4, 2), 0);
}

TEST(BoxTests, PointWithinSquaredDistance)
{
    Box b({0, 0, 0}, {1, 1, 1});
    struct Case {
        Vec P;
        double eps2;
        int ok;
    };
    const double below = std::nextafter(0.25, 0.0);
    const Case cases[] = {
        {{0.5, 0.5, 0.5}, 0, 1},
        {{1, 1, 1}, 0, 1},
        {{1.5, 0.5, 0.5}, 0.25, 1},
        {{1.5, 0.5, 0.5}, below, 0},
        {{1.5, -0.5, 0.5}, 0.5, 1},     // two coordinates outside: 0.25 + 0.25
        {{1.5, -0.5, 0.5}, 0.375, 0},
        {{-0.5, -0.5, 2}, 1.5, 1},
        {{-0.5, -0.5, 2}, 1.25, 0},
        {{0.5, 0.5, 0.5}, -1, 0},       // nothing is within a negative bound
    };
    // Each coordinate outside the box adds its squared excess, and the sum may equal the bound.
    // For (-0.5, -0.5, 2) that is 0.25 + 0.25 + 1 = 1.5, so 1.5 passes and 1.25 does not.
    for (const Case &c : cases)
        EXPECT_EQ(ks_box_pt_eps2(b.get(), c.P.data(), c.eps2, 3), c.ok) << c.eps2;
}

TEST(BoxTests, PointWithinSquaredDistanceAgreesWithLeastDistance)
{
    // A fixed seed makes a failure repeatable.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-3, 3);
    Box b({-1, 0, 0.5}, {1, 2, 1});
    for (int k = 0; k < 500; ++k) {
        const double P[3] = {u(rng), u(rng), u(rng)};
        const double d2 = ks_box_Vld2(b.get(), P, 3);
        // The distance from one function is used as the bound of the other. Since equality must
        // pass and the next smaller double must fail, both have to arrive at exactly the same
        // rounded sum.
        EXPECT_EQ(ks_box_pt_eps2(b.get(), P, d2, 3), 1);
        // Points inside the box have distance 0. The next double from 0 towards 0 is 0 again, so
        // the refusal below would not hold for them.
        if (d2 > 0) {
            EXPECT_EQ(ks_box_pt_eps2(b.get(), P, std::nextafter(d2, 0.0), 3), 0);
        }
    }
}

TEST(BoxTests, PlaneMeetsBox)
{
    Box b({0, 0, 0}, {2, 2, 2});
    struct Case {
        Vec P, N;
        double eps;
        int meets;
    };
    const Case cases[] = {
        {{1, 1, 1}, {0, 0, 1}, 0, 1},          // through the centre
        {{0, 0, 2}, {0, 0, 1}, 0, 1},          // on the top face
        {{0, 0, 2.5}, {0, 0, 1}, 0.5, 1},      // 0.5 above, eps 0.5
        {{0, 0, 2.5}, {0, 0, 1}, 0.25, 0},
        {{0, 0, -0.5}, {0, 0, -1}, 0.5, 1},    // normal sign does not matter
        {{5, 5, 5}, {0, 0, 1}, 0, 0},
        {{2, 2, 2}, {1, 1, 1}, 0, 1},          // touches a corner
        {{2.5, 2, 2}, {1, 1, 1}, 0, 0},        // (P - M).N = 3.5 > 3
        {{2.5, 2, 2}, {1, 1, 1}, 0.5, 1},      // eps in units of |N|
        {{0, 0, 4}, {0, 0, 2}, 4, 1},          // non-unit N: |(P-M).N| = 6 <= 2 + 4
        {{0, 0, 4}, {0, 0, 2}, 3.5, 0},
    };
    // M is the box centre. The plane meets the box when |(P - M).N| is at most the half sizes
    // times |N| per coordinate, plus eps. For the plane at z = 2.5 that is 1.5 <= 1 + 0.5, so eps
    // 0.5 passes and 0.25 does not.
    for (const Case &c : cases)
        EXPECT_EQ(ks_q_box_x_pln(c.P.data(), c.N.data(), b.get(), c.eps), c.meets)
            << c.P[0] << " " << c.P[1] << " " << c.P[2] << " eps " << c.eps;
}

TEST(BoxTests, SegmentAgainstBoxTable)
{
    Box b({0, 0}, {1, 1});
    struct Case {
        const char *what;
        Vec P0, P1;
        double eps;
        int meets;
    };
    const Case cases[] = {
        {"through the middle", {-1, 0.5}, {2, 0.5}, 0, 1},
        {"inside", {0.25, 0.25}, {0.75, 0.5}, 0, 1},
        {"from inside out", {0.5, 0.5}, {3, 4}, 0, 1},
        {"parallel to a face, outside", {-1, 1.5}, {2, 1.5}, 0, 0},
        {"parallel to a face, outside by eps", {-1, 1.5}, {2, 1.5}, 0.25, 0},
        {"parallel to a face, within eps", {-1, 1.5}, {2, 1.5}, 0.5, 1},
        {"past a corner", {1.5, 0}, {3, 1.5}, 0, 0},
        {"through a corner", {0, 2}, {2, 0}, 0, 1},
        {"past a corner, within eps", {0.25, 2}, {2, 0.25}, 0.25, 1},
        {"through the corner of the widened box", {0.5, 2}, {2, 0.5}, 0.25, 1},
        {"past a corner, beyond eps", {0.75, 2.5}, {2.5, 0.75}, 0.25, 0},
        {"short of the box", {-3, 0.5}, {-1, 0.5}, 0, 0},
        {"short of the box, diagonal", {-2, -1}, {-0.5, 0.5}, 0, 0},
        {"ending on a face", {-1, 0.5}, {0, 0.5}, 0, 1},
        {"lying on a face", {0, -1}, {0, 2}, 0, 1},
        {"lying on the widened face", {-0.25, -1}, {-0.25, 2}, 0.25, 1},
        {"point segment inside", {0.5, 0.5}, {0.5, 0.5}, 0, 1},
        {"point segment outside", {1.5, 0.5}, {1.5, 0.5}, 0, 0},
    };
    for (const Case &c : cases) {
        // eps moves every face outwards. With 0.25 the far corner becomes (1.25, 1.25), whose x +
        // y is 2.5. The three corner cases run along x + y = 2.25, 2.5 and 3.25, so the first two
        // meet the box and the last one misses.
        EXPECT_EQ(ks_q_box_line(b.get(), c.P0.data(), c.P1.data(), 2, c.eps), c.meets) << c.what;
        // The answer must not depend on the direction of travel, so the end points are also given
        // the other way round.
        EXPECT_EQ(ks_q_box_line(b.get(), c.P1.data(), c.P0.data(), 2, c.eps), c.meets)
            << c.what << " (reversed)";
    }
    const double a[1] = {5}, z[1] = {6};
    // No coordinate can rule the segment out, so the result is 1 for dimension 0 and below,
    // although 5 to 6 lies outside the box.
    EXPECT_EQ(ks_q_box_line(b.get(), a, z, 0, 0), 1);
    EXPECT_EQ(ks_q_box_line(b.get(), a, z, -1, 0), 1);
}

TEST(BoxTests, SegmentInThePlaneOfAFlatBox)
{
    // The box of a planar patch in z = 0 has no thickness; a segment in that
    // plane crossing it meets it.
    Box flat({0, 0, 0}, {1, 1, 0});
    const double P0[3] = {-1, 0.5, 0}, P1[3] = {2, 0.5, 0};
    EXPECT_EQ(ks_q_box_line(flat.get(), P0, P1, 3, 0), 1);
    // The same segment lifted by 1e-3 in z. It misses with eps 0 and meets with eps 1e-3, where it
    // lies exactly on the widened face.
    const double Q0[3] = {-1, 0.5, 1e-3}, Q1[3] = {2, 0.5, 1e-3};
    EXPECT_EQ(ks_q_box_line(flat.get(), Q0, Q1, 3, 0), 0);
    EXPECT_EQ(ks_q_box_line(flat.get(), Q0, Q1, 3, 1e-3), 1);
}

TEST(BoxTests, SegmentAgainstSampledTruth)
{
    // The widened box is [min - eps, max + eps]: a sampled point of the
    // segment inside it means the test must say 1; a 1 means the segment
    // comes at least within one sampling step of it.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-3, 4);
    Box b({0, 0, 0}, {1, 2, 1});
    const double eps = 0.125;
    // The samples run from 0 to steps inclusive, so both end points of the segment are among them.
    const int steps = 2000;
    for (int k = 0; k < 400; ++k) {
        double P0[3], P1[3];
        for (int i = 0; i < 3; ++i) {
            P0[i] = u(rng);
            P1[i] = u(rng);
        }
        double closest = std::numeric_limits<double>::infinity(); // Chebyshev
        for (int s = 0; s <= steps; ++s) {
            const double t = double(s) / steps;
            // Starting at 0 means that a sample inside the widened box has gap 0, never a negative
            // one. Otherwise gap is the largest excess over the coordinates.
            double gap = 0;
            for (int i = 0; i < 3; ++i) {
                const double x = P0[i] + t * (P1[i] - P0[i]);
                gap = std::max(gap, std::max(b.p->min[i] - eps - x, x - (b.p->max[i] + eps)));
            }
            closest = std::min(closest, gap);
        }
        const double len = std::sqrt((P1[0] - P0[0]) * (P1[0] - P0[0]) + (P1[1] - P0[1]) * (P1[1] - P0[1]) +
                                     (P1[2] - P0[2]) * (P1[2] - P0[2]));
        const int r = ks_q_box_line(b.get(), P0, P1, 3, eps);
        // This goes one way only: a segment may clip a corner between two samples, so a positive
        // closest does not prove that the answer should be 0.
        if (closest <= 0) {
            EXPECT_EQ(r, 1) << k;
        }
        if (r == 1) {
            // A true hit lies between two neighbouring samples that are len / steps apart, and the
            // largest coordinate excess cannot exceed that distance. The 1e-12 leaves room for
            // rounding.
            EXPECT_LE(closest, len / steps + 1e-12) << k;
        }
    }
}

// ================================================================ distances

TEST(BoxDistance, DocumentedPair)
{
    Box a({0, 0}, {1, 1});
    Box b({2, 0}, {3, 1});
    // The gap is 1 in x and 0 in y, which gives 1 squared.
    EXPECT_EQ(ks_box_Xld2(a.get(), b.get(), 2), 1.0);
    EXPECT_EQ(ks_box_Xld2(b.get(), a.get(), 2), 1.0);
    // The greatest distance runs between opposite far sides: 3 in x and 1 in y, so 9 + 1 = 10.
    EXPECT_EQ(ks_box_Xgd2(a.get(), b.get(), 2), 10.0);
    EXPECT_EQ(ks_box_Xgd2(b.get(), a.get(), 2), 10.0);
    // The distances are sums over coordinates, so with none to add they are 0, for negative
    // dimensions too.
    EXPECT_EQ(ks_box_Xld2(a.get(), b.get(), 0), 0.0);
    EXPECT_EQ(ks_box_Xgd2(a.get(), b.get(), 0), 0.0);
    EXPECT_EQ(ks_box_Xld2(a.get(), b.get(), -1), 0.0);
    EXPECT_EQ(ks_box_Xgd2(a.get(), b.get(), -1), 0.0);
}

TEST(BoxDistance, PointDistance)
{
    Box b({0, 0}, {1, 2});
    struct Case {
        Vec P;
        double d2;
    };
    const Case cases[] = {
        {{0.5, 1}, 0}, {{1, 2}, 0}, {{2, 1}, 1}, {{-3, 1}, 9}, {{2, 4}, 5}, {{-1, -1}, 2},
    };
    // Only the excess beyond the nearest face counts. The point (2, 4) is 1 past x = 1 and 2 past
    // y = 2, which gives 1 + 4 = 5.
    for (const Case &c : cases)
        EXPECT_EQ(ks_box_Vld2(b.get(), c.P.data(), 2), c.d2);
    const double P[2] = {9, 9};
    EXPECT_EQ(ks_box_Vld2(b.get(), P, 0), 0.0);
}

TEST(BoxDistance, AgainstLatticeTruth)
{
    // Integer boxes: the least distance between them is reached at lattice
    // points and the greatest at corners, so lattice sampling is exact.
    std::mt19937 rng(3);
    for (int d = 1; d <= 3; ++d) {
        for (int k = 0; k < 60; ++k) {
            Vec amin, amax, bmin, bmax;
            random_int_box(rng, d, amin, amax);
            random_int_box(rng, d, bmin, bmax);
            Box a(amin, amax), b(bmin, bmax);
            // hi can start at 0 because squared distances are not negative; lo needs infinity.
            double lo = std::numeric_limits<double>::infinity(), hi = 0;
            // A side holds at most 7 lattice points, so a box has at most 343 in 3D and comparing
            // all pairs stays affordable.
            const std::vector<Vec> pa = lattice(amin, amax), pb = lattice(bmin, bmax);
            for (const Vec &p : pa)
                for (const Vec &q : pb) {
                    lo = std::min(lo, dist2(p, q));
                    hi = std::max(hi, dist2(p, q));
                }
            // Small integers are exact in double, so plain equality is the right comparison here
            // and for the greatest distance below.
            EXPECT_EQ(ks_box_Xld2(a.get(), b.get(), d), lo);
            EXPECT_EQ(ks_box_Xgd2(a.get(), b.get(), d), hi);
            // The points of the second box also serve as single query points, which ties the point
            // distance to the same truth.
            for (const Vec &q : pb)
                EXPECT_EQ(ks_box_Vld2(a.get(), q.data(), d), lattice_ld2(amin, amax, q));
        }
    }
}

TEST(BoxDistance, FarthestCorner)
{
    Box sq({0, 0}, {1, 1});
    // The -7 entries mark what was not written. The third one must survive the 2D calls.
    double out[3] = {-7, -7, -7};
    const double P[2] = {0.25, 0.25};
    ks_box_vtx_pt_max(sq.get(), P, out, 2);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 1.0);
    EXPECT_EQ(out[2], -7.0);

    const double Q[2] = {0.75, 0.25};
    // From x = 0.75 the side at 0 is farther than the side at 1, and from y = 0.25 the side at 1
    // is farther, so the answer is the mixed corner (0, 1).
    ks_box_vtx_pt_max(sq.get(), Q, out, 2);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 1.0);

    // Ties: the first corner visited wins, max before min, first coordinate
    // outermost.
    const double centre[2] = {0.5, 0.5};
    ks_box_vtx_pt_max(sq.get(), centre, out, 2);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 1.0);
    const double mid_x[2] = {0.5, 1};
    ks_box_vtx_pt_max(sq.get(), mid_x, out, 2); // (1,0) and (0,0) tie, (1,0) first
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 0.0);

    Box cube({0, 0, 0}, {1, 2, 3});
    const double R[3] = {0.5, 1, 2}; // ties in x; y tie; z: min farther
    ks_box_vtx_pt_max(cube.get(), R, out, 3);
    EXPECT_EQ(out[0], 1.0);
    EXPECT_EQ(out[1], 2.0);
    EXPECT_EQ(out[2], 0.0);
}

TEST(BoxDistance, FarthestCornerIsNotWrittenWhenEveryCornerIsThePoint)
{
    Box pt({2, 3}, {2, 3});
    double out[2] = {-7, -7};
    const double P[2] = {2, 3};
    // The one corner is at distance 0, and a corner is recorded just when its distance is greater
    // than 0. A caller has to set out beforehand or allow for it staying unchanged.
    ks_box_vtx_pt_max(pt.get(), P, out, 2);
    EXPECT_EQ(out[0], -7.0);
    EXPECT_EQ(out[1], -7.0);
    // A point box away from P: its one corner is the farthest.
    const double Q[2] = {0, 0};
    ks_box_vtx_pt_max(pt.get(), Q, out, 2);
    EXPECT_EQ(out[0], 2.0);
    EXPECT_EQ(out[1], 3.0);
}

TEST(BoxDistance, FarthestCornerOnlyIn2DAnd3D)
{
    Box b({0, 0, 0, 0}, {1, 1, 1, 1});
    double out[4] = {-7, -7, -7, -7};
    const double P[4] = {0, 0, 0, 0};
    // Four dimensions here and one below are both left without a result and without an error code,
    // so out has to be checked or set by the caller.
    ks_box_vtx_pt_max(b.get(), P, out, 4);
    ks_box_vtx_pt_max(b.get(), P, out, 1);
    EXPECT_EQ(out[0], -7.0);
    EXPECT_EQ(out[3], -7.0);
}

TEST(BoxDistance, FarthestCornerAgainstBruteForce)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-2, 2);
    for (int d = 2; d <= 3; ++d) {
        for (int k = 0; k < 200; ++k) {
            Vec mn(d), mx(d), P(d);
            for (int i = 0; i < d; ++i) {
                const double a = u(rng), b = u(rng);
                mn[i] = std::min(a, b);
                mx[i] = std::max(a, b);
                P[i] = u(rng);
            }
            Box b(mn, mx);
            // Below any squared distance, so the first corner is taken even if it coincides with
            // P.
            double best = -1;
            // Each bit of c chooses min or max for one coordinate. In 2D, c = 1 gives (min x, max
            // y), and the four values of c cover the four corners.
            for (int c = 0; c < (1 << d); ++c) {
                Vec q(d);
                for (int i = 0; i < d; ++i)
                    q[i] = (c >> i) & 1 ? mn[i] : mx[i];
                best = std::max(best, dist2(q, P));
            }
            Vec out(d);
            ks_box_vtx_pt_max(b.get(), P.data(), out.data(), d);
            // Distances are compared, not corners, because two corners may be almost equally far
            // and rounding may choose either one.
            EXPECT_DOUBLE_EQ(dist2(out, P), best);
            // Each coordinate must be an exact copy of a box side, not a recomputed value.
            for (int i = 0; i < d; ++i)
                EXPECT_TRUE(out[i] == mn[i] || out[i] == mx[i]);
        }
    }
}

TEST(BoxDistance, MidPoint)
{
    Box b({0, -2, 1}, {1, 2, 1});
    double out[3];
    // Takes the mean of min and max in each coordinate; in z both are 1, and the flat side gives 1
    // back.
    ks_pt_mid_box(b.get(), out, 3);
    EXPECT_EQ(out[0], 0.5);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 1.0);
}

// ===================================================================== maps

TEST(BoxMaps, Translate)
{
    Box b({0, 1}, {2, 3});
    const double V[2] = {1, -1};
    // The vector is added to both corners, so their order is kept. Returning 0 means success.
    EXPECT_EQ(ks_tr_box_trn(b.get(), V, 2), 0);
    EXPECT_EQ(b.min(), (Vec{1, 0}));
    EXPECT_EQ(b.max(), (Vec{3, 2}));
}

TEST(BoxMaps, Scale)
{
    struct Case {
        double s;
        Vec P, omin, omax;
    };
    const Case cases[] = {
        {2, {0, 0}, {0, 2}, {4, 6}},
        {0.5, {2, 3}, {1, 2}, {2, 3}},
        {1, {7, 7}, {0, 1}, {2, 3}},
        {0, {5, 6}, {5, 6}, {5, 6}},
        {-1, {0, 0}, {-2, -3}, {0, -1}},    // images reordered
        {-2, {1, 1}, {-1, -3}, {3, 1}},
    };
    for (const Case &c : cases) {
        Box b({0, 1}, {2, 3});
        // Each corner x moves to P + s * (x - P). With s = -2 and P = (1, 1), x = 0 goes to 3 and
        // x = 2 goes to -1, so the images must change places to give min -1 and max 3. With s = 0
        // both corners fall on P.
        EXPECT_EQ(ks_tr_box_scl(b.get(), c.P.data(), c.s, 2), 0);
        EXPECT_EQ(b.min(), c.omin) << c.s;
        EXPECT_EQ(b.max(), c.omax) << c.s;
        // Without the exchange for negative factors min would lie above max, and this check would
        // answer 6.
        EXPECT_EQ(ks_box_check(b.get(), 2), 0) << c.s;
    }
}

TEST(BoxMaps, NegativeScaleKeepsAnEmptyBoxEmpty)
{
    Box b(2);
    const double P[2] = {0, 0};
    // The corners 1 and -1 map to -1 and 1. Exchanging them gives min 1 and max -1, still empty.
    // Sorting them instead would turn the empty box into the valid range [-1, 1].
    EXPECT_EQ(ks_tr_box_scl(b.get(), P, -1, 2), 0);
    EXPECT_GT(b.p->min[0], b.p->max[0]);
    EXPECT_EQ(ks_box_check(b.get(), 2), 6);
}

TEST(BoxMaps, Faults)
{
    Box b({0, 1}, {2, 3});
    const double V[2] = {1, 1};
    // The faults are tried one at a time: no box, no vector, and a dimension below 1. Each gives
    // -1.
    EXPECT_EQ(ks_tr_box_trn(nullptr, V, 2), -1);
    EXPECT_EQ(ks_tr_box_trn(b.get(), nullptr, 2), -1);
    EXPECT_EQ(ks_tr_box_trn(b.get(), V, 0), -1);
    EXPECT_EQ(ks_tr_box_trn(b.get(), V, -1), -1);
    EXPECT_EQ(ks_tr_box_scl(nullptr, V, 2, 2), -1);
    EXPECT_EQ(ks_tr_box_scl(b.get(), nullptr, 2, 2), -1);
    EXPECT_EQ(ks_tr_box_scl(b.get(), V, 2, 0), -1);
    // The refused calls must not have moved the box.
    EXPECT_EQ(b.min(), (Vec{0, 1}));

    // Kept so that the array can be put back; the destructor and the comparisons at the end need
    // it.
    double *saved = b.p->max;
    b.p->max = nullptr;
    EXPECT_EQ(ks_tr_box_trn(b.get(), V, 2), -1);
    EXPECT_EQ(ks_tr_box_scl(b.get(), V, 2, 2), -1);
    b.p->max = saved;
    saved = b.p->min;
    b.p->min = nullptr;
    EXPECT_EQ(ks_tr_box_trn(b.get(), V, 2), -1);
    EXPECT_EQ(ks_tr_box_scl(b.get(), V, 2, 2), -1);
    b.p->min = saved;
    // With one array missing the other must stay as it was: a map that moved min before noticing
    // the missing max would show here.
    EXPECT_EQ(b.min(), (Vec{0, 1}));
    EXPECT_EQ(b.max(), (Vec{2, 3}));
}

// ====================================================== class-operation helpers

TEST(BoxClassHelpers, CheckTable)
{
    Box good({0, 0, 0}, {1, 1, 1});
    Box flat({0, 0, 0}, {1, 1, 0});
    Box bad_first({2, 0, 0}, {1, 1, 1});
    Box bad_last({0, 0, 2}, {1, 1, 1});
    // An absent box has nothing wrong with it, so null passes.
    EXPECT_EQ(ks_box_check(nullptr, 3), 0);
    EXPECT_EQ(ks_box_check(good.get(), 3), 0);
    EXPECT_EQ(ks_box_check(flat.get(), 3), 0);
    EXPECT_EQ(ks_box_check(bad_first.get(), 3), 6);
    EXPECT_EQ(ks_box_check(bad_last.get(), 3), 6);
    EXPECT_EQ(ks_box_check(bad_last.get(), 2), 0); // only d coordinates count
    // The dimension is judged first: a negative one gives 1 whatever the box holds.
    EXPECT_EQ(ks_box_check(good.get(), -1), 1);
    // Dimension 0 must come without arrays. Both are present here, and min is the one reported, as
    // 2; a lone max gives 3 further down.
    EXPECT_EQ(ks_box_check(good.get(), 0), 2);

    // Plain records on the stack, not Box objects, because their arrays are missing or borrowed
    // and must not be freed.
    ks_mmbox bare = {nullptr, nullptr};
    double arr[3] = {0, 0, 0};
    EXPECT_EQ(ks_box_check(&bare, 0), 0);
    // When both arrays are missing for a positive dimension, min is reported first as 4. Code 5 is
    // left for a missing max alone.
    EXPECT_EQ(ks_box_check(&bare, 3), 4);
    ks_mmbox only_max = {nullptr, arr};
    EXPECT_EQ(ks_box_check(&only_max, 0), 3);
    EXPECT_EQ(ks_box_check(&only_max, 3), 4);
    ks_mmbox only_min = {arr, nullptr};
    EXPECT_EQ(ks_box_check(&only_min, 0), 2);
    EXPECT_EQ(ks_box_check(&only_min, 3), 5);
}

TEST(BoxClassHelpers, CompareTable)
{
    // A spans (0,0)..(3,4): |max - min|^2 = 25, tol2 = 25e-4, tolerance 0.05.
    Box a({0, 0}, {3, 4});
    struct Case {
        Vec bmin, bmax;
        int result;
    };
    const Case cases[] = {
        {{0, 0}, {3, 4}, 0},
        {{0.04, 0}, {3, 4}, 0},
        {{0.06, 0}, {3, 4}, 4},
        {{0, 0}, {3, 4.06}, 5},
        {{0.06, 0}, {3, 4.06}, 4},     // min tested first
        {{0.03, 0.03}, {3, 4}, 0},     // 0.0018 <= 0.0025
        {{0.04, 0.04}, {3, 4}, 4},     // 0.0032 >  0.0025
    };
    for (const Case &c : cases) {
        Box b(c.bmin, c.bmax);
        // The squared distance between matching corners is held against 1e-4 times the squared
        // diagonal of the first box. A shift of 0.06 gives 0.0036 > 0.0025, hence 4 for the min
        // corner; the same shift at max gives 5.
        EXPECT_EQ(ks_box_compare(a.get(), b.get(), 2), c.result) << c.bmin[0] << " " << c.bmax[1];
    }
    // Far away from a, so each 0 below must come from the null or zero-dimension rule and not from
    // an actual match.
    Box b({9, 9}, {9, 9});
    EXPECT_EQ(ks_box_compare(nullptr, b.get(), 2), 0);
    EXPECT_EQ(ks_box_compare(a.get(), nullptr, 2), 0);
    EXPECT_EQ(ks_box_compare(a.get(), b.get(), 0), 0);
    // A negative dimension has its own code, unlike dimension 0, which compares equal.
    EXPECT_EQ(ks_box_compare(a.get(), b.get(), -2), 3);
}

TEST(BoxClassHelpers, CompareToleranceBoundary)
{
    // A = [0,2] x [0,0]: tol2 = 1e-4 * 4.  dx is the largest double whose
    // square does not exceed tol2: a min corner dx away still agrees, one
    // step farther it does not.
    Box a({0, 0}, {2, 0});
    const double tol2 = 1e-4 * 4.0;
    // The root may be rounded either way, so the first loop steps down until the square fits and
    // the second steps up while the next double still fits.
    double dx = std::sqrt(tol2);
    while (dx * dx > tol2)
        dx = std::nextafter(dx, 0.0);
    while (std::nextafter(dx, 1.0) * std::nextafter(dx, 1.0) <= tol2)
        dx = std::nextafter(dx, 1.0);
    // The corner of a being compared is at 0, so the difference is dx itself, without any rounding
    // from a subtraction.
    Box same({dx, 0}, {2, 0});
    EXPECT_EQ(ks_box_compare(a.get(), same.get(), 2), 0);
    Box over({std::nextafter(dx, 1.0), 0}, {2, 0});
    EXPECT_EQ(ks_box_compare(a.get(), over.get(), 2), 4);
    // Puts the max corner at 0 for the same reason: next to a max of 2, the sum 2 + dx would be
    // rounded and the boundary lost.
    Box a2({-2, 0}, {0, 0}); // the same size, max corner at the origin
    Box same_max({-2, 0}, {dx, 0});
    EXPECT_EQ(ks_box_compare(a2.get(), same_max.get(), 2), 0);
    Box over_max({-2, 0}, {std::nextafter(dx, 1.0), 0});
    EXPECT_EQ(ks_box_compare(a2.get(), over_max.get(), 2), 5);
}

TEST(BoxClassHelpers, Size)
{
    Box b(3);
    const long rec = static_cast<long>(sizeof(ks_mmbox));
    EXPECT_EQ(ks_box_size(nullptr, 3), 0);
    // Two arrays of three doubles add 2 * 3 * 8 = 48 bytes to the record.
    EXPECT_EQ(ks_box_size(b.get(), 3), rec + 48);
    EXPECT_EQ(ks_box_size(b.get(), 0), rec);
    EXPECT_EQ(ks_box_size(b.get(), -3), rec);
    double *saved = b.p->max;
    b.p->max = nullptr;
    // An array that is missing is not counted, which leaves the 24 bytes of min.
    EXPECT_EQ(ks_box_size(b.get(), 3), rec + 24);
    b.p->max = saved;
}

// ==================================================================== print

TEST(BoxPrint, Layouts)
{
    struct Case {
        const char *what;
        bool null_box, drop_min, drop_max;
        int d;
        const char *expected;
    };
    // Both labels fill 16 columns and each number is right-aligned in 11, so the two rows line up.
    // With dimension 0 the labels are still printed, with nothing after them.
    const Case cases[] = {
        {"null box", true, false, false, 2, "bounding box is NULL\n"},
        {"full", false, false, false, 2,
         "bounding box min          0       -1.5\n"
         "             max          2      1e+20\n"},
        {"no max", false, false, true, 2,
         "bounding box min          0       -1.5\n"
         "             max is NULL\n"},
        {"no min", false, true, false, 2,
         "bounding box min is NULL\n"
         "             max          2      1e+20\n"},
        {"no coordinates", false, false, false, 0,
         "bounding box min\n"
         "             max\n"},
    };
    for (const Case &c : cases) {
        Box b({0, -1.5}, {2, 1e20});
        // Both pointers are saved before one may be nulled, since the printer has to see the gap
        // but the destructor must still find the arrays.
        double *mn = b.p->min, *mx = b.p->max;
        if (c.drop_min)
            b.p->min = nullptr;
        if (c.drop_max)
            b.p->max = nullptr;
        int r;
        std::string printed;
        {
            // The capture lasts for this block alone, so its text is copied out before the block
            // ends.
            PrintCapture hook;
            r = ks_box_print(c.null_box ? nullptr : b.get(), c.d);
            printed = hook.text();
        }
        // Restored ahead of the checks, so that the box is whole again whatever they find.
        b.p->min = mn;
        b.p->max = mx;
        EXPECT_EQ(r, 0) << c.what;
        EXPECT_EQ(printed, c.expected) << c.what;
    }
}

// ============================================================ file record

struct BoxFile : ::testing::Test {};

TEST_F(BoxFile, RecordLayoutIsBigEndian)
{
    Box b({1, -2}, {3.5, 4});
    MemoryStream s;
    EXPECT_EQ(ks_box_write(b.get(), 2, s.stream()), 0);
    // The expected bytes are put together by hand: the dimension, the whole min corner, then the
    // whole max corner. Corners are not interleaved by coordinate.
    std::vector<unsigned char> expected;
    put_int(expected, 2);
    for (double x : {1.0, -2.0, 3.5, 4.0})
        put_double(expected, x);
    EXPECT_EQ(s.bytes(), expected);
}

TEST_F(BoxFile, RoundTrips)
{
    const std::vector<std::pair<Vec, Vec>> boxes = {
        {{0.1}, {0.2}},
        {{-1, 2}, {3, 4}},
        {{1e-300, -1e300, 0.0}, {5e-324, 1e300, -0.0}},
        {{1, 2, 3, 4}, {5, 6, 7, 8}},
        {{1, 1, 1}, {-1, -1, -1}}, // an empty box travels as it is
    };
    for (const auto &bx : boxes) {
        const int d = static_cast<int>(bx.first.size());
        Box b(bx.first, bx.second);
        MemoryStream s;
        ASSERT_EQ(ks_box_write(b.get(), d, s.stream()), 0);
        // Four bytes for the dimension and 16 for each coordinate, for example 52 bytes in 3D.
        EXPECT_EQ(s.bytes().size(), 4u + 16u * d);
        ks_mmbox *r = ks_box_read(s.stream());
        ASSERT_NE(r, nullptr);
        // The reader must stop exactly at the end of its record, so that whatever follows in a
        // file can be read next.
        EXPECT_EQ(s.position(), s.bytes().size());
        for (int i = 0; i < d; ++i) {
            // Bytes are compared because == treats 0.0 and -0.0 as equal, and the sign of zero
            // must survive the trip.
            EXPECT_EQ(std::memcmp(&r->min[i], &b.p->min[i], 8), 0);
            EXPECT_EQ(std::memcmp(&r->max[i], &b.p->max[i], 8), 0);
        }
        ks_db_mmbox(&r, d);
    }
}

TEST_F(BoxFile, AbsentBoxIsOneZeroInt)
{
    Box b({0, 0}, {1, 1});
    // Both records borrow arrays from b, so they must not be freed and are valid only while b
    // lives.
    ks_mmbox no_max = {b.p->min, nullptr};
    ks_mmbox no_min = {nullptr, b.p->max};
    struct Case {
        const char *what;
        const ks_mmbox *box;
        int d;
    };
    const Case cases[] = {
        {"null box", nullptr, 2},
        {"negative d", b.get(), -1},
        {"zero d", b.get(), 0},
        {"missing max", &no_max, 2},
        {"missing min", &no_min, 2},
    };
    for (const Case &c : cases) {
        MemoryStream s;
        EXPECT_EQ(ks_box_write(c.box, c.d, s.stream()), 0) << c.what;
        // All five cases collapse to the same four zero bytes, so a reader cannot tell which of
        // them was written.
        EXPECT_EQ(s.bytes(), int_bytes(0)) << c.what;
        put_int(s.bytes(), 77); // what follows the record stays unread
        KsCountingMemory mem;
        EXPECT_EQ(ks_box_read(s.stream()), nullptr) << c.what;
        // The reader takes the zero and stops; the 77 behind it is left for the next read.
        EXPECT_EQ(s.position(), 4u) << c.what;
        EXPECT_EQ(mem.allocations(), 0) << c.what;
    }
}

TEST_F(BoxFile, NullStream)
{
    Box b({0}, {1});
    EXPECT_EQ(ks_box_write(b.get(), 1, nullptr), -1);
    // The stream is tested even when there is no box to write, so a null box does not hide the
    // fault.
    EXPECT_EQ(ks_box_write(nullptr, 1, nullptr), -1);
    EXPECT_EQ(ks_box_read(nullptr), nullptr);
}

TEST_F(BoxFile, EveryShortWriteFails)
{
    Box b({1, 2, 3}, {4, 5, 6});
    // The dimension takes 4 bytes and the two corners of three doubles take 48.
    const size_t full = 4 + 48;
    // Limits 0 to 51 break off within the dimension and within every double, so an ignored write
    // result at any step would show up.
    for (size_t limit = 0; limit < full; ++limit) {
        MemoryStream s;
        s.fail_after(static_cast<long>(limit));
        EXPECT_EQ(ks_box_write(b.get(), 3, s.stream()), -1) << limit;
    }
    MemoryStream s;
    // Room for exactly the full record must be enough; this guards against a test that fails for
    // every limit.
    s.fail_after(static_cast<long>(full));
    EXPECT_EQ(ks_box_write(b.get(), 3, s.stream()), 0);
    MemoryStream none;
    // One byte less than the four that an absent box needs.
    none.fail_after(3);
    EXPECT_EQ(ks_box_write(nullptr, 3, none.stream()), -1); // even the empty record
}

TEST_F(BoxFile, EveryTruncatedReadFailsAndFreesTheBox)
{
    Box b({1, 2, 3}, {4, 5, 6});
    MemoryStream whole;
    ASSERT_EQ(ks_box_write(b.get(), 3, whole.stream()), 0);
    // Covers every proper prefix of the record, from an empty stream to one byte missing.
    for (size_t len = 0; len < whole.bytes().size(); ++len) {
        MemoryStream s;
        s.bytes().assign(whole.bytes().begin(), whole.bytes().begin() + static_cast<long>(len));
        KsCountingMemory mem;
        EXPECT_EQ(ks_box_read(s.stream()), nullptr) << len;
        // Whether the read stopped before or after the box was built, allocations and frees have
        // to match.
        EXPECT_EQ(mem.allocations(), mem.frees()) << len;
    }
}

TEST_F(BoxFile, HostileDimensionIsRefusedWithoutAllocating)
{
    // Covers both ends of the int range, a negative value, and the first dimension above the
    // limit.
    const int32_t hostile[] = {INT32_MAX, KS_BOX_MAX_DIM + 1, 1 << 20, -1, INT32_MIN};
    for (int32_t d : hostile) {
        MemoryStream s;
        s.bytes() = int_bytes(d);
        for (int i = 0; i < 64; ++i)
            put_double(s.bytes(), 1.0); // plenty of data behind it
        KsCountingMemory mem;
        EXPECT_EQ(ks_box_read(s.stream()), nullptr) << d;
        // The dimension has to be tested before it is used as a size; an allocation made first
        // would be counted here.
        EXPECT_EQ(mem.allocations(), 0) << d;
        // The refusal comes straight after the dimension, with none of the coordinates consumed.
        EXPECT_EQ(s.position(), 4u) << d;
    }
}

TEST_F(BoxFile, LargestAcceptedDimension)
{
    const int d = KS_BOX_MAX_DIM;
    MemoryStream s;
    s.bytes() = int_bytes(d);
    // The first d values are 0, -1, -2 and so on for min; the index then runs on from d to 2d - 1
    // for max.
    for (int i = 0; i < 2 * d; ++i)
        put_double(s.bytes(), i < d ? -i : i);
    ks_mmbox *r = ks_box_read(s.stream());
    ASSERT_NE(r, nullptr);
    // The last min and the first max are neighbours in the record, so these two checks would catch
    // a split that is off by one.
    EXPECT_EQ(r->min[d - 1], -(d - 1.0));
    EXPECT_EQ(r->max[0], double(d));
    ks_db_mmbox(&r, d);
}

// Corners that are not finite are refused both ways: the writer writes
// nothing of the record, the reader frees what it built.
TEST_F(BoxFile, NonFiniteCornersAreRefusedBothWays)
{
    const double nan = std::nan(""), inf = INFINITY;
    const std::vector<std::pair<Vec, Vec>> boxes = {
        {{nan, 0}, {1, 1}},
        {{0, 0}, {1, inf}},
        {{-inf, 0}, {inf, 1}},
    };
    for (const auto &bx : boxes) {
        Box b(bx.first, bx.second);
        MemoryStream s;
        EXPECT_EQ(ks_box_write(b.get(), 2, s.stream()), -1);
        // Not even the dimension was written. In the second case the bad value is the very last
        // one, so the writer has to look at all corners before its first byte.
        EXPECT_TRUE(s.bytes().empty());

        MemoryStream r;
        // The record is put together by hand because the writer refuses to produce one like it.
        put_int(r.bytes(), 2);
        for (const Vec *corner : {&bx.first, &bx.second})
            for (double x : *corner)
                put_double(r.bytes(), x);
        // Copied so that a second, unread stream with the same bytes can be given to the other
        // reader.
        const std::vector<unsigned char> record = r.bytes();
        KsCountingMemory mem;
        EXPECT_EQ(ks_box_read(r.stream()), nullptr);
        MemoryStream again(record);
        ks_mmbox *out = nullptr;
        // ks_box_read returns null both for an absent box and for a bad record. Here the failure
        // has its own return value, -1, and the output stays null.
        EXPECT_EQ(ks_box_read_dim(again.stream(), 2, &out), -1);
        EXPECT_EQ(out, nullptr);
        // One balance covers both readers, since the counting began before the first of them.
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
    // A stale box is finite and travels as it is.
    Box stale({1, 1}, {-1, -1});
    MemoryStream s;
    EXPECT_EQ(ks_box_write(stale.get(), 2, s.stream()), 0);
}

TEST_F(BoxFile, ReadBuildsThroughTheMemoryHooks)
{
    Box b({1, 2}, {3, 4});
    MemoryStream s;
    ASSERT_EQ(ks_box_write(b.get(), 2, s.stream()), 0);
    // Starts after the box is built and written, so the counts belong to the read alone.
    KsCountingMemory mem;
    ks_mmbox *r = ks_box_read(s.stream());
    ASSERT_NE(r, nullptr);
    // The same three allocations as a direct build: the record and its two arrays. They are
    // released by the ordinary free, which needs the dimension from the caller.
    EXPECT_EQ(mem.allocations(), 3);
    ks_db_mmbox(&r, 2);
    EXPECT_EQ(mem.frees(), 3);
}

} // namespace
