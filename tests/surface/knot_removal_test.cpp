// Knot removal from surfaces: an inserted knot comes out again leaving the
// surface as it was, a knot that shapes the surface stays, and refused calls
// change nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "owned_objects.h"
#include "random_surfaces.h"
#include "surface/knots/knot_insertion.h"
#include "surface/knots/knot_removal.h"
#include "surface_fixtures.h"

namespace {

using srftest::RandomShape;

// Holds copies of the degrees, counts, knot values and points, with no pointers into the surface,
// so it stays valid after a removal frees nodes. The cursor, the box and the attached data are not
// in it; tests that care about them check them separately.
struct Snapshot {
    int mu, mv, nu, nv;
    std::vector<double> uk, vk, pts;
};

Snapshot snap(const ks_surface *s)
{
    return {s->mu, s->mv, s->nu, s->nv, srftest::u_knots(s), srftest::v_knots(s),
            srftest::points(s)};
}

// Degrees, counts and knots must match exactly, since removal may drop a knot but has no reason to
// alter another; eps applies to the stored point values alone. The size assertion returns before
// the loop, so the indexing never runs past the shorter array.
void expect_same(const Snapshot &a, const Snapshot &b, double eps)
{
    EXPECT_EQ(a.mu, b.mu);
    EXPECT_EQ(a.mv, b.mv);
    EXPECT_EQ(a.nu, b.nu);
    EXPECT_EQ(a.nv, b.nv);
    EXPECT_EQ(a.uk, b.uk);
    EXPECT_EQ(a.vk, b.vk);
    ASSERT_EQ(a.pts.size(), b.pts.size());
    double worst = 0.0;
    for (size_t i = 0; i < a.pts.size(); ++i)
        worst = std::fmax(worst, std::fabs(a.pts[i] - b.pts[i]));
    EXPECT_LE(worst, eps);
}

// With eps at 0.0 the largest point difference must itself be zero, so this is the check for calls
// that must not touch the surface, as opposed to calls that rebuild it within rounding.
void expect_identical(const Snapshot &a, const Snapshot &b)
{
    expect_same(a, b, 0.0);
}

// The node of node0's row (column) whose u (v) knot is the first one equal
// to x.
ks_snode *line_at(const ks_surface *s, int along_v, double x)
{
    for (ks_snode *n = s->node0; n; n = along_v ? n->vnext : n->unext) {
        const double *k = along_v ? n->v : n->u;
        // Nodes without a knot pointer are stepped over. Exact comparison is right because callers
        // pass the very value they inserted or built the knot vector from; an unknown value gives
        // null.
        if (k && *k == x)
            return n;
    }
    return nullptr;
}

// Compares addresses only and never reads through n, so it can be asked about a cursor that may
// have been left on a freed node.
bool in_grid(const ks_surface *s, const ks_snode *n)
{
    for (auto &row : srftest::rows(s))
        for (ks_snode *x : row)
            if (x == n)
                return true;
    return false;
}

// Points of the domain's interior on a 6 x 6 lattice.
std::vector<std::vector<double>> samples(const ks_surface *s)
{
    // The lattice depends only on the ends of the domain. Removing an interior knot keeps those
    // ends, so entry k of two sample lists taken before and after belongs to the same (u, v). In u
    // the fractions run from 0.41 / 6 = 0.068 to 5.41 / 6 = 0.902.
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    std::vector<std::vector<double>> out;
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            out.push_back(srftest::eval(s, u0 + (u1 - u0) * (i + 0.41) / 6.0,
                                        v0 + (v1 - v0) * (j + 0.57) / 6.0));
    return out;
}

// A fresh knot value strictly inside the span after the domain start's
// successor knot, away from both of its ends.
double fresh_knot(const ks_surface *s, int along_v)
{
    ks_snode *a = along_v ? s->node0->vnext : s->node0->unext;
    const double lo = along_v ? *s->node0->v : *s->node0->u;
    const double hi = along_v ? *a->v : *a->u;
    // For a first span from 0 to 1 this gives 0.37. The span must have positive length: with hi
    // equal to lo the result would be lo itself, an existing knot.
    return lo + 0.37 * (hi - lo);
}

// Each row starts with the degrees in u and v and then the span counts. The mix covers linear up
// to quintic degrees and unequal directions, so code that confuses u with v is likely to show up.
const RandomShape kShapes[] = {
    {3, 2, 4, 3, 0, 0, false, true},  {2, 3, 5, 4, 1, 1, false, true},
    {3, 3, 4, 4, -1, -1, true, true}, {2, 2, 3, 5, 0, 0, true, false},
    {3, 2, 4, 3, 1, 0, false, false}, {1, 2, 4, 3, 0, -1, false, true},
    {4, 1, 3, 2, 1, 1, true, true},   {5, 3, 3, 3, -1, 0, false, false},
};

// The assertion leaves only this helper, not the calling test, which is why the function returns
// void. After a failed insertion the test goes on, and line_at then finds no node for x.
void add_knot(ks_surface *s, int along_v, double x, int mult)
{
    const int k = along_v ? ks_srf_add_knv(x, mult, s, 1e-10) : ks_srf_add_knu(x, mult, s, 1e-10);
    ASSERT_GT(k, 0);
}

} // namespace

TEST(SurfaceKnotRemoval, InsertedKnotComesOutAgain)
{
    // The seed is stepped for every shape and direction, so the 16 cases use seeds 41 to 56 and a
    // failing one can be rebuilt alone.
    unsigned seed = 40;
    for (const auto &shape : kShapes)
        for (int dir = 0; dir < 2; ++dir) {
            SCOPED_TRACE(::testing::Message() << "mu " << shape.mu << " mv " << shape.mv << " rat "
                                              << shape.ratu << "," << shape.ratv << " dir " << dir);
            SurfacePtr s = srftest::random_surface(shape, ++seed);
            ASSERT_NE(s, nullptr);
            const Snapshot before = snap(s.get());
            const auto shape_before = samples(s.get());
            const double x = fresh_knot(s.get(), dir);
            add_knot(s.get(), dir, x, 1);
            s->node = line_at(s.get(), dir, x);
            ASSERT_NE(s->node, nullptr);
            ks_snode *const cursor = s->node;
            const Snapshot inserted = snap(s.get());
            // The value -5 is none of the codes expected in these tests, so a later check for 0 or
            // 1 also proves that the call wrote err.
            int err = -5;
            // The fourth argument 1 asks only for the deviation that a removal would cause. For a
            // knot that was just inserted this is rounding noise, hence a bound and not a test for
            // zero.
            const double d = ks_srf_rem_kn(s.get(), dir, -1, 1, &err);
            EXPECT_EQ(err, 0);
            EXPECT_LT(d, 1e-12);
            EXPECT_EQ(s->node, cursor) << "measuring keeps the cursor";
            expect_identical(snap(s.get()), inserted);

            // The removing call relies on the cursor still standing on the inserted knot, which
            // the measurement before it has to preserve. On success it returns 0.0, so err is what
            // tells success from refusal.
            err = -5;
            EXPECT_EQ(ks_srf_rem_kn(s.get(), dir, -1, 0, &err), 0.0);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(srftest::grid_fault(s.get()), "");
            expect_same(snap(s.get()), before, 1e-12);
            EXPECT_TRUE(in_grid(s.get(), s->node)) << "cursor on a surviving node";
            // Evaluating again checks the geometry through the evaluator, independently of the
            // comparison of control points above.
            const auto shape_after = samples(s.get());
            for (size_t k = 0; k < shape_after.size(); ++k)
                EXPECT_LT(srftest::dist(shape_after[k], shape_before[k]), 1e-12);
        }
}

TEST(SurfaceKnotRemoval, DriversFindAndRemoveTheInsertedKnot)
{
    unsigned seed = 70;
    for (const auto &shape : kShapes)
        for (int dir = 0; dir < 2; ++dir) {
            SCOPED_TRACE(::testing::Message() << "mu " << shape.mu << " mv " << shape.mv << " rat "
                                              << shape.ratu << "," << shape.ratv << " dir " << dir);
            SurfacePtr s = srftest::random_surface(shape, ++seed);
            ASSERT_NE(s, nullptr);
            const Snapshot before = snap(s.get());
            const double x = fresh_knot(s.get(), dir);

            // The cheapest knot is the inserted one.
            add_knot(s.get(), dir, x, 1);
            // The start value -7 is not a direction, so the check below shows that the search
            // stored its answer.
            int which_dir = -7;
            // The argument 3 searches both directions. Besides the cost and the direction, the
            // search leaves the cursor on the knot it chose, ready for a removal call.
            const double d = ks_srf_rem_kn_dist(s.get(), 3, &which_dir);
            EXPECT_LT(d, 1e-12);
            EXPECT_EQ(which_dir, dir);
            EXPECT_EQ(s->node, line_at(s.get(), dir, x));

            // Reduction within 1e-9 takes it out and nothing else.
            int err = -5;
            ks_srf_rem_kn_red(s.get(), 1e-9, 3, &err);
            EXPECT_EQ(err, 0);
            // Unlike the search, the reduction puts the cursor back on the first node of the
            // domain, so it does not refer to a removed column.
            EXPECT_EQ(s->node, s->node0);
            EXPECT_EQ(srftest::grid_fault(s.get()), "");
            expect_same(snap(s.get()), before, 1e-12);

            // So does the relative driver.
            add_knot(s.get(), dir, x, 1);
            // The reduction has just restored the original surface, so the same x can be inserted
            // once more. A return of 0 means success and is no count of removed knots: one knot
            // goes here.
            EXPECT_EQ(ks_srf_rem_kn_mult(s.get()), 0);
            EXPECT_EQ(srftest::grid_fault(s.get()), "");
            expect_same(snap(s.get()), before, 1e-12);
        }
}

TEST(SurfaceKnotRemoval, DoubleKnotLosesOneOccurrenceAtATime)
{
    SurfacePtr s = srftest::random_surface({3, 2, 4, 3, 1, 1, false, true}, 5);
    ASSERT_NE(s, nullptr);
    const Snapshot before = snap(s.get());
    const double x = fresh_knot(s.get(), 0);
    add_knot(s.get(), 0, x, 2);
    ASSERT_EQ(s->nu, before.nu + 2);
    const Snapshot once = snap(s.get());

    // Removing one occurrence keeps a simple knot that is still the same
    // stored value, and the shape.
    {
        // The counter is created after the insertion and lives only in this block, so the frees it
        // reports belong to this single removal.
        KsCountingMemory mem;
        s->node = line_at(s.get(), 0, x)->unext; // anywhere in the run
        int err = -5;
        ks_srf_rem_kn(s.get(), 0, -1, 0, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(s->nu, before.nu + 1);
        // A u column has one node for each v knot, nv + 2 * mv - 1 of them, but only nv + mv
        // control points. With nv = 3 and mv = 2 that is 6 nodes and 5 points, so 11 frees.
        const size_t nodes = static_cast<size_t>(s->nv + 2 * s->mv - 1);
        const size_t points = static_cast<size_t>(s->nv + s->mv);
        EXPECT_EQ(mem.frees(), static_cast<long>(nodes + points)) << "no knot value freed yet";
    }
    EXPECT_EQ(srftest::grid_fault(s.get()), "");
    const auto ks = srftest::u_knots(s.get());
    // Exact equality also shows that the surviving knot was not recomputed or nudged.
    EXPECT_EQ(std::count(ks.begin(), ks.end(), x), 1);
    {
        KsCountingMemory mem;
        s->node = line_at(s.get(), 0, x);
        int err = -5;
        ks_srf_rem_kn(s.get(), 0, -1, 0, &err);
        EXPECT_EQ(err, 0);
        // The same column is freed as before, plus the knot value that no node uses any longer:
        // with nv = 3 and mv = 2 that makes 6 + 5 + 1 = 12 frees.
        const size_t nodes = static_cast<size_t>(s->nv + 2 * s->mv - 1);
        const size_t points = static_cast<size_t>(s->nv + s->mv);
        EXPECT_EQ(mem.frees(), static_cast<long>(nodes + points + 1)) << "the value goes last";
    }
    EXPECT_EQ(srftest::grid_fault(s.get()), "");
    expect_same(snap(s.get()), before, 1e-12);
    (void)once;
}

// The removal formula runs from one side and magnifies rounding with the
// degree; at degree 7 an inserted knot still comes out to within 1e-9.
TEST(SurfaceKnotRemoval, HigherDegreeWithinRounding)
{
    for (int dir = 0; dir < 2; ++dir) {
        SCOPED_TRACE(dir);
        SurfacePtr s = srftest::random_surface({7, 7, 2, 2, 1, 0, false, true}, 90 + dir);
        ASSERT_NE(s, nullptr);
        const Snapshot before = snap(s.get());
        const double x = fresh_knot(s.get(), dir);
        add_knot(s.get(), dir, x, 1);
        s->node = line_at(s.get(), dir, x);
        int err = -5;
        // Measuring leaves the cursor in place, so the removal on the next line acts on the same
        // knot without another search.
        EXPECT_LT(ks_srf_rem_kn(s.get(), dir, -1, 1, &err), 1e-9);
        ks_srf_rem_kn(s.get(), dir, -1, 0, &err);
        EXPECT_EQ(err, 0);
        expect_same(snap(s.get()), before, 1e-9);
    }
}

// Degree 1: removing the middle knot of three replaces the two segments by
// the line from P0 through P1 produced to u = 2, so the deviation is the L1
// distance of P2 from 2 P1 - P0.
TEST(SurfaceKnotRemoval, LinearRowDeviationIsTheProducedLine)
{
    // Three coordinates per point, with u running fastest: three points for v = 0, then three for
    // v = 1.
    const std::vector<double> pts = {0, 0, 0, 1, 1, 0, 2, 3, 1,   // v row 0
                                     0, 1, 0, 1, 2, 0.5, 2, 4, 0};  // v row 1
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1, 2}, {0, 1}, pts);
    ASSERT_NE(s, nullptr);
    // At degree 1 the domain starts at the first knot, so the next node along u carries u = 1, the
    // only interior knot.
    s->node = s->node0->unext;
    int err = -5;
    // Row 0: P2 - (2 P1 - P0) = (2,3,1) - (2,2,0) -> 0 + 1 + 1 = 2.
    // Row 1: (2,4,0) - (2,3,1) -> 0 + 1 + 1 = 2; equal rows, maximum 2.
    EXPECT_DOUBLE_EQ(ks_srf_rem_kn(s.get(), 0, -1, 1, &err), 2.0);
    EXPECT_EQ(err, 0);
    // Degree 1 removal just drops the middle column.
    ks_srf_rem_kn(s.get(), 0, -1, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->nu, 1);
    EXPECT_EQ(srftest::u_knots(s.get()), std::vector<double>({0, 2}));
    // The points can be compared exactly because the outer columns are kept as stored; the
    // produced point (2, 2, 0) served only for the measurement and must not appear here.
    EXPECT_EQ(srftest::points(s.get()), std::vector<double>({0, 0, 0, 2, 3, 1, 0, 1, 0, 2, 4, 0}));
    EXPECT_EQ(srftest::grid_fault(s.get()), "");
}

TEST(SurfaceKnotRemoval, KnotsThatShapeTheSurfaceStay)
{
    unsigned seed = 100;
    for (const auto &shape : kShapes) {
        SCOPED_TRACE(::testing::Message() << "mu " << shape.mu << " mv " << shape.mv);
        SurfacePtr s = srftest::random_surface(shape, ++seed);
        ASSERT_NE(s, nullptr);
        const Snapshot before = snap(s.get());
        int err = -5;
        // The reduction removes knots while the cheapest one costs less than the tolerance and
        // returns the cost that stopped it. On random control points no knot is that cheap, so the
        // first measurement already ends it.
        const double last = ks_srf_rem_kn_red(s.get(), 1e-6, 3, &err);
        EXPECT_EQ(err, 0);
        EXPECT_GE(last, 1e-6) << "the last measurement refused";
        expect_identical(snap(s.get()), before);
        // With a zero tolerance no cost can qualify, and a positive return shows that a knot was
        // measured and kept.
        EXPECT_EQ(ks_srf_rem_kn_red(s.get(), 0.0, 3, &err) > 0.0, true);
        expect_identical(snap(s.get()), before);
        // Returns 0 here as well, though nothing is removed, because finding no removable knot is
        // not a failure.
        EXPECT_EQ(ks_srf_rem_kn_mult(s.get()), 0);
        expect_identical(snap(s.get()), before);
    }
}

TEST(SurfaceKnotRemoval, NoInteriorKnots)
{
    SurfacePtr s = srftest::random_surface({3, 2, 1, 1, 0, 0, false, true}, 3);
    ASSERT_NE(s, nullptr);
    // A node other than the first one is chosen so that a search that resets the cursor would be
    // noticed.
    ks_snode *const cursor = s->node0->vnext;
    s->node = cursor;
    int dir = -7;
    // With one span in each direction there is nothing to remove. The search then returns this
    // fixed large number and leaves both the direction and the cursor untouched, so callers must
    // not read the direction after it.
    EXPECT_EQ(ks_srf_rem_kn_dist(s.get(), 3, &dir), 9999999.99);
    EXPECT_EQ(dir, -7);
    EXPECT_EQ(s->node, cursor);
    // However large the surface, the relative driver does not take the
    // "no candidate" answer for a cost.
    for (auto &row : srftest::rows(s.get()))
        for (ks_snode *n : row)
            if (n->Pw)
                for (int e = 0; e < 3; ++e)
                    n->Pw[e] *= 1e13;
    // The tolerance of this driver grows with the size of the surface, and scaling the points by
    // 1e13 can lift it above 9999999.99. A plain comparison of cost with tolerance would then
    // accept a knot that does not exist.
    EXPECT_EQ(ks_srf_rem_kn_mult(s.get()), 0);
    EXPECT_EQ(s->nu, 1);
    EXPECT_EQ(ks_srf_rem_kn_dist(nullptr, 3, &dir), 9999999.99);
    EXPECT_EQ(dir, -7);
}

TEST(SurfaceKnotRemoval, WhichSelectsTheDirection)
{
    SurfacePtr s = srftest::random_surface({2, 2, 3, 3, 0, 0, false, true}, 8);
    ASSERT_NE(s, nullptr);
    const double x = fresh_knot(s.get(), 1);
    add_knot(s.get(), 1, x, 1);
    const Snapshot inserted = snap(s.get());
    int err = -5;
    // The argument is a pair of bits: 1 allows u, 2 allows v, 3 both. The removable knot is in v,
    // so a u-only reduction must leave it alone.
    ks_srf_rem_kn_red(s.get(), 1e-9, 1, &err);
    EXPECT_EQ(err, 0);
    expect_identical(snap(s.get()), inserted);
    int dir = -7;
    // The direction is reported as 0 for u and 1 for v, unlike the selecting argument. The cost is
    // large because the u knots here all shape the surface.
    EXPECT_GT(ks_srf_rem_kn_dist(s.get(), 1, &dir), 1e-6);
    EXPECT_EQ(dir, 0);
    EXPECT_LT(ks_srf_rem_kn_dist(s.get(), 2, &dir), 1e-12);
    EXPECT_EQ(dir, 1);
    ks_srf_rem_kn_red(s.get(), 1e-9, 2, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->nv, inserted.nv - 1);
}

TEST(SurfaceKnotRemoval, EditsDropDerivedDataAndBox)
{
    SurfacePtr s = srftest::random_surface({3, 3, 3, 3, 1, 1, false, true}, 21);
    ASSERT_NE(s, nullptr);
    const double x = fresh_knot(s.get(), 0);
    add_knot(s.get(), 0, x, 1);
    // Computes the box first, so that there is a valid one for the removal to invalidate.
    ASSERT_NE(ks_box(reinterpret_cast<ks_ob *>(s.get())), nullptr);
    void *data = ks_al_mem(16);
    ASSERT_NE(data, nullptr);
    // After this call the block belongs to the surface's list; the test does not free it, and the
    // removal below has to drop it.
    ASSERT_EQ(ks_sub_str_add(&s->sub, data, 99, 16, 3), 1);
    s->node = line_at(s.get(), 0, x);
    int err = -5;
    ks_srf_rem_kn(s.get(), 0, -1, 1, &err);
    EXPECT_NE(s->sub, nullptr) << "measuring changes nothing";
    ks_srf_rem_kn(s.get(), 0, -1, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->sub, nullptr);
    ASSERT_NE(s->box, nullptr);
    // The box record stays allocated, and a minimum above the maximum marks its contents as out of
    // date.
    EXPECT_GT(s->box->min[0], s->box->max[0]) << "box stale";
}

TEST(SurfaceKnotRemoval, RefusedCallsChangeNothing)
{
    SurfacePtr s = srftest::random_surface({3, 2, 4, 3, 1, 0, false, true}, 31);
    ASSERT_NE(s, nullptr);
    const double x = fresh_knot(s.get(), 0);
    add_knot(s.get(), 0, x, 1);
    const Snapshot inserted = snap(s.get());
    ks_snode *const at = line_at(s.get(), 0, x);

    // One refused call: the direction, the mode and where the cursor stands. In the first two
    // cases the cursor is on a removable knot, so the mode alone causes the refusal.
    struct Case {
        const char *what;
        int along_v, mode;
        ks_snode *cursor;
    };
    const Case cases[] = {
        {"mode 0", 0, 0, at},
        {"mode 1", 0, 1, at},
        {"null cursor", 0, -1, nullptr},
        {"domain start", 0, -1, s->node0},
        {"domain end", 0, -1, s->noden},
        {"v domain start", 1, -1, s->node0},
        {"v domain end", 1, -1, s->noden},
    };
    for (const Case &c : cases)
        for (int measure_only = 0; measure_only < 2; ++measure_only) {
            SCOPED_TRACE(::testing::Message() << c.what << " measure " << measure_only);
            // Set again before each call, so that a case does not depend on where the previous
            // call left the cursor.
            s->node = c.cursor;
            int err = -5;
            EXPECT_EQ(ks_srf_rem_kn(s.get(), c.along_v, c.mode, measure_only, &err), 0.0);
            EXPECT_EQ(err, 1);
            expect_identical(snap(s.get()), inserted);
        }
    int err = -5;
    EXPECT_EQ(ks_srf_rem_kn(nullptr, 0, -1, 1, &err), 0.0);
    EXPECT_EQ(err, 1);
    err = -5;
    // Null is answered differently by each entry point: the single removal sets err to 1, the
    // reduction treats it as nothing to do with err 0, and the relative driver returns -1.
    EXPECT_EQ(ks_srf_rem_kn_red(nullptr, 1.0, 3, &err), 0.0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_srf_rem_kn_mult(nullptr), -1);

    // Tolerances that are not numbers.
    for (double tol : {NAN, INFINITY, -INFINITY}) {
        // Infinity is refused too, since every finite cost would lie below it and the reduction
        // would strip all the knots it could.
        err = -5;
        EXPECT_EQ(ks_srf_rem_kn_red(s.get(), tol, 3, &err), 0.0);
        EXPECT_EQ(err, 1);
        expect_identical(snap(s.get()), inserted);
    }
}

TEST(SurfaceKnotRemoval, NonFiniteDataRefused)
{
    for (int where = 0; where < 3; ++where) {
        SCOPED_TRACE(where);
        SurfacePtr s = srftest::random_surface({2, 2, 4, 4, 0, 0, false, true}, 77);
        ASSERT_NE(s, nullptr);
        const double x = fresh_knot(s.get(), 0);
        // The knot is inserted while the data is still finite, so it would be removable; the
        // refusals below therefore come from the one spoiled value.
        add_knot(s.get(), 0, x, 1);
        ks_snode *at = line_at(s.get(), 0, x);
        if (where == 0)
            at->Pw[1] = NAN; // a point the removal reads
        else if (where == 1)
            at->unext->Pw[0] = INFINITY;
        else
            *at->uprev->u = NAN; // a knot it reads
        const Snapshot bad = snap(s.get());
        for (int measure_only = 0; measure_only < 2; ++measure_only) {
            s->node = at;
            int err = -5;
            EXPECT_EQ(ks_srf_rem_kn(s.get(), 0, -1, measure_only, &err), 0.0);
            EXPECT_EQ(err, 1);
        }
        int err = -5;
        ks_srf_rem_kn_red(s.get(), 1e-9, 3, &err);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(ks_srf_rem_kn_mult(s.get()), -1);
        const Snapshot after = snap(s.get());
        // Only the counts are compared. A NaN knot is unequal even to itself, so the exact knot
        // comparison of expect_same would fail on an unchanged surface.
        EXPECT_EQ(after.nu, bad.nu);
        EXPECT_EQ(after.nv, bad.nv);
        EXPECT_EQ(srftest::grid_fault(s.get()), "");
    }
}

// Zero weights produced by the formula: the knot cannot be removed, and
// nothing turns into NaN.
TEST(SurfaceKnotRemoval, ZeroWeightIsNotRemovable)
{
    // Degree 1 rational row with weights 1, 0.5, 0: the produced weight at
    // u = 2 is 2 * 0.5 - 1 = 0.
    const std::vector<double> pts = {0, 0, 0, 1, 1, 1, 0, 0.5, 2, 0, 0, 1,
                                     0, 1, 0, 1, 1, 2, 0, 0.5, 2, 1, 0, 1};
    // Four doubles per point with the weight last. The array holds the weights 1, 0.5 and 1 in
    // each row; the produced weight uses just the first two, 2 * 0.5 - 1 = 0, and dividing by it
    // is what must be avoided.
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1, 2}, {0, 1}, pts, 1, 0);
    ASSERT_NE(s, nullptr);
    s->node = s->node0->unext;
    int err = -5;
    // An infinite cost with err 0 is a regular answer, not a refusal: the knot was measured and
    // cannot go.
    EXPECT_EQ(ks_srf_rem_kn(s.get(), 0, -1, 1, &err), HUGE_VAL);
    EXPECT_EQ(err, 0);
    const Snapshot before = snap(s.get());
    // Even 1e300 is finite and so below HUGE_VAL, which means that no accepted tolerance can let
    // this knot through.
    EXPECT_EQ(ks_srf_rem_kn_red(s.get(), 1e300, 3, &err), HUGE_VAL);
    EXPECT_EQ(err, 0);
    expect_identical(snap(s.get()), before);
}

TEST(SurfaceKnotRemoval, WorkAreaLimits)
{
    // Degree 63 in u: beyond the work area.
    std::vector<double> uk(static_cast<size_t>(2 + 2 * 63 - 1));
    for (size_t i = 0; i < uk.size(); ++i)
        uk[i] = double(i);
    // Two spans at degree 63 need 2 + 2 * 63 - 1 = 127 knots, here 0 to 126, and 65 points per
    // row. The domain runs from 62 to 64, which leaves 63 as its only interior knot.
    std::vector<double> pts(static_cast<size_t>((2 + 63) * 2 * 3), 0.5);
    SurfacePtr big = srftest::surface(3, 63, 1, uk, {0, 1}, pts);
    ASSERT_NE(big, nullptr);
    big->node = line_at(big.get(), 0, 63.0);
    ASSERT_NE(big->node, nullptr);
    const Snapshot b0 = snap(big.get());
    int err = -5;
    // The returned 0.0 would look like a free removal, so a caller has to check err before using
    // the value.
    EXPECT_EQ(ks_srf_rem_kn(big.get(), 0, -1, 1, &err), 0.0);
    EXPECT_EQ(err, 1);
    big->node = line_at(big.get(), 0, 63.0);
    EXPECT_EQ(ks_srf_rem_kn(big.get(), 0, -1, 0, &err), 0.0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_srf_rem_kn_red(big.get(), 1.0, 1, &err), 0.0);
    EXPECT_EQ(err, 1);
    int dir = -7;
    // The drivers differ on a degree that is too high: the reduction reports err 1, the search
    // says there is no candidate, and the relative driver returns 0 with the surface unchanged.
    EXPECT_EQ(ks_srf_rem_kn_dist(big.get(), 3, &dir), 9999999.99);
    EXPECT_EQ(dir, -7);
    EXPECT_EQ(ks_srf_rem_kn_mult(big.get()), 0);
    expect_identical(snap(big.get()), b0);

    // Degree 62 still fits the work area.  The one-sided removal formula
    // multiplies rounding errors by about (62 choose k) at that degree, so the
    // net is flat zero, where every recomputed point is exact.
    uk.pop_back();
    // Dropping two knots leaves 125 = 2 + 2 * 62 - 1, the number degree 62 needs. The domain is
    // now 61 to 63, so 61.5 falls in the middle of its first span.
    uk.pop_back();
    pts.assign(static_cast<size_t>((2 + 62) * 2 * 3), 0.0);
    SurfacePtr ok = srftest::surface(3, 62, 1, uk, {0, 1}, pts);
    ASSERT_NE(ok, nullptr);
    const Snapshot o0 = snap(ok.get());
    add_knot(ok.get(), 0, 61.5, 1);
    ok->node = line_at(ok.get(), 0, 61.5);
    EXPECT_EQ(ks_srf_rem_kn(ok.get(), 0, -1, 1, &err), 0.0);
    EXPECT_EQ(err, 0);
    ks_srf_rem_kn(ok.get(), 0, -1, 0, &err);
    EXPECT_EQ(err, 0);
    expect_identical(snap(ok.get()), o0);
    EXPECT_EQ(srftest::grid_fault(ok.get()), "");

    // Five stored doubles per point (four coordinates and a weight) do not
    // fit; the v direction with a removable knot is refused before the u
    // walk changes anything.
    SurfacePtr wide = srftest::random_surface({2, 2, 3, 3, 1, 1, false, true}, 9, 4);
    ASSERT_NE(wide, nullptr);
    const double x = fresh_knot(wide.get(), 0);
    add_knot(wide.get(), 0, x, 1);
    const Snapshot w0 = snap(wide.get());
    wide->node = line_at(wide.get(), 0, x);
    EXPECT_EQ(ks_srf_rem_kn(wide.get(), 0, -1, 1, &err), 0.0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_srf_rem_kn_red(wide.get(), 1e-9, 3, &err), 0.0);
    EXPECT_EQ(err, 1);
    expect_identical(snap(wide.get()), w0);
}

TEST(SurfaceKnotRemoval, RefusedAllocations)
{
    // Removal itself needs no memory.
    {
        SurfacePtr s = srftest::random_surface({3, 2, 4, 3, -1, -1, false, true}, 55);
        ASSERT_NE(s, nullptr);
        const Snapshot before = snap(s.get());
        const double x = fresh_knot(s.get(), 1);
        add_knot(s.get(), 1, x, 1);
        // Created after the insertion, which does need memory, so that only the reduction runs
        // under refusal.
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        int err = -5;
        ks_srf_rem_kn_red(s.get(), 1e-9, 3, &err);
        EXPECT_EQ(err, 0);
        // Zero refusals proves that no memory was even asked for, which is stronger than a call
        // that copes with a failed request.
        EXPECT_EQ(mem.refusals(), 0);
        mem.refuse_allocations(false);
        expect_same(snap(s.get()), before, 1e-12);
    }
    // The relative driver boxes the surface first.
    for (long k = 0;; ++k) {
        SCOPED_TRACE(k);
        long refused = 0;
        {
            // Declared before the surface, so the surface's own memory is counted too and the live
            // total must return to zero once it is released.
            KsCountingMemory mem;
            SurfacePtr s = srftest::random_surface({3, 2, 4, 3, 1, 1, false, true}, 56);
            ASSERT_NE(s, nullptr);
            const Snapshot before = snap(s.get());
            const double x = fresh_knot(s.get(), 0);
            add_knot(s.get(), 0, x, 1);
            const Snapshot inserted = snap(s.get());
            // Armed after the insertion, so k counts the driver's own requests from its first one.
            // Each pass refuses a later request, and the loop ends with the first pass in which
            // none was refused.
            mem.fail_once(k);
            const int r = ks_srf_rem_kn_mult(s.get());
            refused = mem.refusals();
            if (refused) {
                EXPECT_EQ(r, -1);
                // A failed request must come before any edit: the inserted knot is still there,
                // not half removed.
                expect_identical(snap(s.get()), inserted);
            } else {
                EXPECT_EQ(r, 0);
                expect_same(snap(s.get()), before, 1e-12);
            }
            s.reset();
            EXPECT_EQ(mem.live(), 0u);
            EXPECT_EQ(mem.wrong_sizes(), 0);
        }
        if (!refused)
            break;
        // Stops the loop if refusals never run out, for instance if the driver kept asking for
        // memory without end.
        ASSERT_LT(k, 50);
    }
}
