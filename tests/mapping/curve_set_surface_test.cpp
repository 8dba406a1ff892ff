// Surface through curves and a point: the per-span sample counts by length,
// the samples along a curve, and the construction up to its fit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "ks_test.h"
#include "fit/point_sets/curve_set_surface.h"
#include "fit/point_sets/curve_set_surface_internal.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"
#include "topology_fixtures.h"

namespace {

using topotest::curve;
using topotest::line;

// Deletes its object when the scope ends, which also covers the early return of a failed ASSERT.
// Copying is barred because two owners would delete the same object twice.
struct CurveOwner {
    ks_ob *ob;
    explicit CurveOwner(ks_ob *o) : ob(o) {}
    ~CurveOwner()
    {
        if (ob)
            ks_delete(&ob);
    }
    CurveOwner(const CurveOwner &) = delete;
    CurveOwner &operator=(const CurveOwner &) = delete;
};

// Copies the counts into a vector so that they can be compared in one go, then gives the array
// back. ks_dal_mem is told the size in bytes, so the array must go back with n ints, 8 bytes for
// two spans where an int has 4.
std::vector<int> counts_of(ks_ob *obj, double density)
{
    int n = -1;
    int *c = nullptr;
    EXPECT_EQ(pset_crv_sample_counts(obj, density, &n, &c), 0);
    std::vector<int> v(c, c + n);
    void *p = c;
    if (p)
        ks_dal_mem(&p, sizeof(int) * static_cast<size_t>(n));
    return v;
}

// A straight cubic of length L along x (evenly spaced control points, so the
// speed is constant).
ks_curve *straight_cubic(double L)
{
    return curve(3, 0, 1, {{0, 0, 0}, {L / 3, 0, 0}, {2 * L / 3, 0, 0}, {L, 0, 0}});
}

// At density 5 the wanted count is trunc(5 * length), but at least 6 and at least twice the
// degree. The quintic of length 1 has trunc(5) = 5, below its minimum of 10; the quartic of length
// 4 gets 20, above its minimum of 8.
TEST(PsetCrvSampleCounts, LengthAndDegreeMinimum)
{
    struct Case {
        const char *what;
        ks_ob *obj;
        std::vector<int> want;
    } cases[] = {
        {"cubic span of length 0.1: the minimum 6 wins over trunc(0.5)", straight_cubic(0.1), {6}},
        {"cubic span of length 3: 15", straight_cubic(3.0), {15}},
        {"line of length 1: minimum 6 over trunc(5)", line({0, 0, 0}, {1, 0, 0}), {6}},
        {"line of length 2.5: 12", line({0, 0, 0}, {0, 2.5, 0}), {12}},
        {"quadratic, minimum 6", curve(2, 0, 1, {{0, 0, 0}, {0.1, 0, 0}, {0.2, 0, 0}}), {6}},
        {"quintic of length 1: twice the degree, 10",
         curve(5, 0, 1, {{0, 0, 0}, {0.2, 0, 0}, {0.4, 0, 0}, {0.6, 0, 0}, {0.8, 0, 0}, {1, 0, 0}}),
         {10}},
        {"quartic of length 4: 20",
         curve(4, 0, 1, {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 0, 3}, {0, 0, 4}}), {20}},
    };
    for (Case &c : cases) {
        // The table builds all its objects up front, and each one is freed only when its turn in
        // this loop ends.
        CurveOwner own(c.obj);
        EXPECT_EQ(counts_of(c.obj, 5.0), c.want) << c.what;
    }
}

TEST(PsetCrvSampleCounts, SpansInOrderEmptySpansSkipped)
{
    // Degree 1 over knots 0, 1, 1, 3: spans of length 1 and 4 (x from 0 to
    // 1, then y from 0 to 4), with the empty span at the double knot.
    ks_spline *bs = make_spline(3, 1, {0, 1, 1, 3}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 4, 0}});
    ASSERT_NE(bs, nullptr);
    // The spline has three knot intervals, the empty one included, yet two counts come back below.
    // The length of the result is therefore not n of the spline.
    ASSERT_EQ(bs->n, 3);
    // The spline is passed by itself here, before a curve holds it; the function takes either kind
    // of object. Length 1 gives 5, raised to 6, and length 4 gives 20.
    EXPECT_EQ(counts_of(bs, 5.0), (std::vector<int>{6, 20}));
    ks_curve *crv = ks_crv_bs(bs);
    ASSERT_NE(crv, nullptr);
    CurveOwner own(crv);
    // A second spline after it: its one span of length 2 along z.
    ks_spline *b2 = clamped_spline(1, {0, 1}, {{1, 4, 0}, {1, 4, 2}});
    ks_crv_app_bs(crv, b2);
    ASSERT_EQ(crv->nbs, 2);
    // The counts of a curve run through its splines in order: 6 and 20 from the first, then
    // trunc(5 * 2) = 10 from the second.
    EXPECT_EQ(counts_of(crv, 5.0), (std::vector<int>{6, 20, 10}));
    // Density 0 is a valid argument, unlike the negative one refused in the next test. Every
    // product with a length is then 0, so each span falls back to the minimum of 6.
    EXPECT_EQ(counts_of(crv, 0.0), (std::vector<int>{6, 6, 6}));
}

TEST(PsetCrvSampleCounts, BadArgumentsGiveOne)
{
    CurveOwner own(line({0, 0, 0}, {1, 0, 0}));
    int n = 5;
    // Any non-null value will do here: it is neither read nor freed, and it lets the null check
    // below show that the failing call itself cleared the pointer.
    int *c = reinterpret_cast<int *>(&n);
    EXPECT_EQ(pset_crv_sample_counts(nullptr, 5.0, &n, &c), 1);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(pset_crv_sample_counts(own.ob, -1.0, &n, &c), 1);
    EXPECT_EQ(pset_crv_sample_counts(own.ob, std::numeric_limits<double>::quiet_NaN(), &n, &c), 1);
    EXPECT_EQ(pset_crv_sample_counts(own.ob, std::numeric_limits<double>::infinity(), &n, &c), 1);
    EXPECT_EQ(pset_crv_sample_counts(own.ob, 5.0, nullptr, &c), 1);
    EXPECT_EQ(pset_crv_sample_counts(own.ob, 5.0, &n, nullptr), 1);
    // A plane is a proper object but no curve, and it gets the same code 1 as a null object.
    ks_surface *plane = topotest::plane();
    EXPECT_EQ(pset_crv_sample_counts(plane, 5.0, &n, &c), 1);
    EXPECT_EQ(c, nullptr);
    ks_ob *p = plane;
    ks_delete(&p);
}

TEST(PsetCrvSampleCountsMemory, RefusedAllocationsFailWhole)
{
    CurveOwner own(straight_cubic(3.0));
    // Each pass refuses one allocation, a later one each time. Once k is past the last allocation
    // the call makes, nothing is refused, the call must succeed and the loop ends. With two
    // allocations, passes 0 and 1 fail and pass 2 succeeds.
    for (long k = 0;; ++k) {
        // Set up after the curve and anew in each pass, so that the counts concern this one call
        // and not the building of its input.
        KsCountingMemory mem;
        mem.fail_once(k);
        int n = -1;
        int *c = nullptr;
        const int rc = pset_crv_sample_counts(own.ob, 5.0, &n, &c);
        if (mem.refusals() == 0) {
            ASSERT_EQ(rc, 0);
            ASSERT_EQ(n, 1);
            EXPECT_EQ(c[0], 15);
            // The array is released before wrong_sizes is read, so that this release is checked
            // along with those inside the call.
            void *p = c;
            ks_dal_mem(&p, sizeof(int));
            EXPECT_EQ(mem.wrong_sizes(), 0);
            break;
        }
        EXPECT_EQ(rc, 1) << k;
        EXPECT_EQ(n, 0);
        EXPECT_EQ(c, nullptr);
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
}

// One straight line of length 1: its start point and 6 samples, evenly
// spaced by parameter.
TEST(PsetCrvSamples, StraightLineGivesSevenPoints)
{
    CurveOwner own(line({1, 2, 3}, {1, 2, 4}));
    int n = 0;
    double *block = nullptr;
    double **ptrs = nullptr;
    ASSERT_EQ(pset_crv_samples(static_cast<ks_curve *>(own.ob), 5.0, &n, &block, &ptrs), 0);
    ASSERT_EQ(n, 7);
    for (int j = 0; j < n; ++j) {
        // The pointers are rows into a single block of x, y, z triples: ptrs[2] is block + 6. Both
        // arrays are released together by pset_free_crv_samples, which needs n for it and sets
        // both pointers to null.
        EXPECT_EQ(ptrs[j], block + 3 * j);
        EXPECT_NEAR(ptrs[j][0], 1.0, 1e-15);
        EXPECT_NEAR(ptrs[j][1], 2.0, 1e-15);
        EXPECT_NEAR(ptrs[j][2], 3.0 + j / 6.0, 1e-14) << j;
    }
    EXPECT_EQ(ptrs[6][2], 4.0); // the span's end exactly
    pset_free_crv_samples(n, &block, &ptrs);
    EXPECT_EQ(block, nullptr);
    EXPECT_EQ(ptrs, nullptr);
}

TEST(PsetCrvSamples, SpansOfACurveFollowEachOther)
{
    ks_spline *bs = make_spline(3, 1, {0, 1, 1, 3}, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 4, 0}});
    ks_curve *crv = ks_crv_bs(bs);
    CurveOwner own(crv);
    int n = 0;
    double *block = nullptr;
    double **ptrs = nullptr;
    ASSERT_EQ(pset_crv_samples(crv, 5.0, &n, &block, &ptrs), 0);
    // Only the curve's start point is added to the span counts. The joint (1, 0, 0) appears once,
    // as the last sample of the first span, and is not repeated as the start of the second.
    ASSERT_EQ(n, 1 + 6 + 20);
    EXPECT_EQ(ptrs[0][0], 0.0);
    for (int j = 1; j <= 6; ++j)
        EXPECT_NEAR(ptrs[j][0], j / 6.0, 1e-14) << j;
    for (int j = 1; j <= 20; ++j) {
        EXPECT_NEAR(ptrs[6 + j][0], 1.0, 1e-14) << j;
        // 20 steps over a length of 4 are 0.2 apart, so j = 20 ends at y = 4.
        EXPECT_NEAR(ptrs[6 + j][1], j / 5.0, 1e-13) << j;
    }
    pset_free_crv_samples(n, &block, &ptrs);
}

TEST(PsetCrvSamplesMemory, RefusedAllocationsFailWhole)
{
    CurveOwner own(straight_cubic(3.0));
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int n = -1;
        double *block = nullptr;
        double **ptrs = nullptr;
        const int rc = pset_crv_samples(static_cast<ks_curve *>(own.ob), 5.0, &n, &block, &ptrs);
        if (mem.refusals() == 0) {
            ASSERT_EQ(rc, 0);
            // The start point and the 15 samples of a span of length 3 at density 5.
            EXPECT_EQ(n, 16);
            pset_free_crv_samples(n, &block, &ptrs);
            EXPECT_EQ(mem.live(), 0u);
            EXPECT_EQ(mem.wrong_sizes(), 0);
            break;
        }
        EXPECT_EQ(rc, 1) << k;
        EXPECT_EQ(n, 0);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(ptrs, nullptr);
        // The outputs being null does not show that nothing leaked: the block could have been
        // granted and the pointer array refused. The live count catches that.
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
}

// The four sides of the unit square at z = 0, as curves.
struct Square {
    std::vector<ks_ob *> crvs;
    // The sides run head to tail around the square, so each corner is the end of one curve and the
    // start of the next.
    Square()
    {
        crvs = {line({0, 0, 0}, {1, 0, 0}), line({1, 0, 0}, {1, 1, 0}), line({1, 1, 0}, {0, 1, 0}),
                line({0, 1, 0}, {0, 0, 0})};
    }
    ~Square()
    {
        for (ks_ob *c : crvs)
            ks_delete(&c);
    }
    Square(const Square &) = delete;
    Square &operator=(const Square &) = delete;
};

// TearDown runs after the test body's locals are destroyed, so whatever a test builds must be
// deleted within its body. The override has to call the base version itself, or the base's own
// checks would be skipped.
struct PsetPsrfFromCrvsPt : BalancedMemoryTest {
    void TearDown() override
    {
        EXPECT_EQ(mem.wrong_sizes(), 0) << "freed with its allocated size";
        BalancedMemoryTest::TearDown();
    }
};

TEST_F(PsetPsrfFromCrvsPt, ArgumentChecks)
{
    Square sq;
    const double P[3] = {0.5, 0.5, 0.2};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double Pnan[3] = {0.5, nan, 0.2};
    // A non-null value that is never followed. Each case starts from it, so a null result shows
    // that the failing call wrote the output.
    ks_surface *sentinel = reinterpret_cast<ks_surface *>(&sq);
    struct Case {
        const char *what;
        int ncrvs;
        ks_ob **crvs;
        const double *P, *N;
        double tol, smoothing;
        // A null or non-finite argument and a negative count give 1. An empty set of curves gives
        // 3, the code also returned when the samples span no plane.
        int want;
    } cases[] = {
        {"ncrvs 0", 0, sq.crvs.data(), P, nullptr, 1e-3, 1.0, 3},
        {"ncrvs negative", -1, sq.crvs.data(), P, nullptr, 1e-3, 1.0, 1},
        {"crvs null", 4, nullptr, P, nullptr, 1e-3, 1.0, 1},
        {"P null", 4, sq.crvs.data(), nullptr, nullptr, 1e-3, 1.0, 1},
        {"P NaN", 4, sq.crvs.data(), Pnan, nullptr, 1e-3, 1.0, 1},
        {"N NaN", 4, sq.crvs.data(), P, Pnan, 1e-3, 1.0, 1},
        {"tol NaN", 4, sq.crvs.data(), P, nullptr, nan, 1.0, 1},
        {"smoothing infinite", 4, sq.crvs.data(), P, nullptr, 1e-3, std::numeric_limits<double>::infinity(), 1},
    };
    for (const Case &c : cases) {
        ks_surface *out = sentinel;
        EXPECT_EQ(pset_psrf_from_crvs_pt(c.ncrvs, c.crvs, c.P, c.N, c.tol, c.smoothing, &out), c.want)
            << c.what;
        EXPECT_EQ(out, nullptr) << c.what;
    }
    EXPECT_EQ(pset_psrf_from_crvs_pt(4, sq.crvs.data(), P, nullptr, 1e-3, 1.0, nullptr), 1);
}

TEST_F(PsetPsrfFromCrvsPt, ObjectsThatAreNoCurveGiveTwo)
{
    Square sq;
    const double P[3] = {0.5, 0.5, 0.2};
    ks_tedge *bare = topotest::tedge(line({0, 0}, {1, 0}), nullptr);
    ks_tedge *held = topotest::efx_free_edge({0, 1, 0}, {0, 0, 0});
    ks_surface *plane = topotest::plane();
    ks_curve *flat = line({0, 0}, {1, 1});
    ks_curve *empty = ks_bld_crv(3);
    // A null entry counts as an object that is no curve and gives 2, whereas a null array gives 1
    // in the test above. The empty curve is refused because it has no spline to sample.
    ks_ob *bad[] = {bare, plane, flat, empty, nullptr};
    for (ks_ob *b : bad) {
        // The faulty object last, after good curves and an edge with a 3-D curve.
        ks_ob *crvs[4] = {sq.crvs[0], sq.crvs[1], held, b};
        ks_surface *out = reinterpret_cast<ks_surface *>(&sq);
        EXPECT_EQ(pset_psrf_from_crvs_pt(4, crvs, P, nullptr, 1e-3, 1.0, &out), 2);
        EXPECT_EQ(out, nullptr);
    }
    // The function leaves its inputs alive: held went into all five calls and is still deleted
    // here. The square's own curves are left to sq.
    ks_ob *objs[] = {bare, held, plane, flat, empty};
    for (ks_ob *o : objs)
        ks_delete(&o);
}

// Curves, an edge and a point: the engine's surface passes through P (a hard
// point) and along the square's sides, with fairing and without (the control
// points no data hold keep the builder's zero start).
TEST_F(PsetPsrfFromCrvsPt, UpToTheFitWithCurvesAndEdges)
{
    Square sq;
    const double P[3] = {0.5, 0.5, 0.2};
    const double N[3] = {0, 0, 1};
    // The edge runs from (0, 1, 0) to (0, 0, 0) like the square's fourth side, so the outline
    // closes just as it does with the curve in the second fit.
    ks_tedge *te = topotest::efx_free_edge({0, 1, 0}, {0, 0, 0});
    ks_ob *crvs[4] = {sq.crvs[0], sq.crvs[1], sq.crvs[2], te};
    ks_surface *out = reinterpret_cast<ks_surface *>(&sq);
    ASSERT_EQ(pset_psrf_from_crvs_pt(4, crvs, P, N, 1e-3, 1.0, &out), 0);
    ASSERT_NE(out, nullptr);
    double uv[2] = {0, 0}, F[3];
    int err = 0;
    ks_cls_pt_srf(out, P, uv, &err);
    ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(out), F);
    // F is the surface point at the closest parameters, so this is the distance from P to the
    // surface. The bound is a thousandth of tol because P is held as a hard point and not merely
    // fitted.
    EXPECT_LE(std::hypot(F[0] - P[0], F[1] - P[1], F[2] - P[2]), 1e-6);
    ks_ob *made = out;
    // The first surface must go before out is set again, as out is the only other pointer to it.
    ks_delete(&made);
    out = reinterpret_cast<ks_surface *>(&sq);
    ASSERT_EQ(pset_psrf_from_crvs_pt(4, sq.crvs.data(), P, nullptr, 1e-3, 0.0, &out), 0);
    ASSERT_NE(out, nullptr);
    ks_cls_pt_srf(out, P, uv, &err);
    ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(out), F);
    EXPECT_LE(std::hypot(F[0] - P[0], F[1] - P[1], F[2] - P[2]), 1e-6);
    // The square's sides lie on the surface: within tol at the fit's own
    // samples, within 3 tol between them.
    for (int i = 0; i <= 20; ++i) {
        const double s = i / 20.0;
        // One point on each side at the same fraction s; i = 10 gives the four midpoints, while i
        // = 0 and i = 20 give the corners.
        const double side[4][3] = {{s, 0, 0}, {1, s, 0}, {s, 1, 0}, {0, s, 0}};
        for (const auto &Q : side) {
            double w[2] = {0, 0};
            ks_cls_pt_srf(out, Q, w, &err);
            ks_eval2_0(w[0], w[1], reinterpret_cast<ks_ob *>(out), F);
            EXPECT_LE(std::hypot(F[0] - Q[0], F[1] - Q[1], F[2] - Q[2]), 3e-3) << Q[0] << " " << Q[1];
        }
    }
    made = out;
    ks_delete(&made);
    topotest::efx_free_tedge(te);
}

// One straight line: its 7 samples are in line, so no plane passes through
// them alone (the extra point does not take part in the plane): 3, and
// everything built is freed.
TEST_F(PsetPsrfFromCrvsPt, OneStraightLineSpansNoPlane)
{
    CurveOwner own(line({0, 0, 0}, {1, 0, 0}));
    const double P[3] = {0.5, 0.5, 0.0};
    ks_surface *out = nullptr;
    EXPECT_EQ(pset_psrf_from_crvs_pt(1, &own.ob, P, nullptr, 1e-3, 1.0, &out), 3);
    EXPECT_EQ(out, nullptr);
}

// A plain TEST, because each pass needs a KsCountingMemory of its own in place of the fixture's
// single one.
TEST(PsetPsrfFromCrvsPtMemory, RefusedAllocationsFailWhole)
{
    Square sq;
    const double P[3] = {0.5, 0.5, 0.2};
    // Every third allocation: a whole fit runs after each refusal.
    for (long k = 0;; k += 3) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *out = nullptr;
        const int rc = pset_psrf_from_crvs_pt(4, sq.crvs.data(), P, nullptr, 1e-3, 1.0, &out);
        if (mem.refusals() == 0) {
            EXPECT_EQ(rc, 0);
            // The surface is deleted before the live count is read, since it was itself allocated
            // under mem; the square was built earlier and does not count.
            ks_ob *made = out;
            ks_delete(&made);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        // 3 before the fit, 4 when the engine meets the refusal.
        EXPECT_TRUE(rc == 3 || rc == 4) << rc << " " << k;
        EXPECT_EQ(out, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
}

} // namespace
