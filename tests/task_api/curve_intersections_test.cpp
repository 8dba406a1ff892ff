// Curve/curve and curve/surface intersections handed out as arrays:
// straight segments whose crossings, overlaps and distances are known
// exactly, against each function's own tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "task_api/intersections/curve_intersections.h"
#include "task_api/faces/face_rings.h"

namespace {

using CurveIntersections = BalancedMemoryTest;

// Takes void * so that splines, curves and surfaces go in without a cast. ks_delete gets the
// address of the local copy o, so the caller's own pointer keeps its old value and must not be
// used afterwards. Null is skipped.
void drop(void *ob)
{
    ks_ob *o = ob;
    if (o)
        ks_delete(&o);
}

// Degree 1 on the knots 0 and 1, so the point at parameter u is A + u(B - A). An expected
// parameter is therefore the fraction of the way from A to B.
ks_spline *seg(std::vector<double> A, std::vector<double> B) { return clamped_spline(1, {0, 1}, {A, B}); }

// Outputs of a curve/curve call, freed on the way out.
struct Result {
    // Starts at -1, which is neither a hit count nor the 0 expected after a failure, so a call
    // that leaves the count unwritten fails the checks on it.
    int count = -1;
    double *points = nullptr, *s = nullptr, *t = nullptr;
    ~Result() { release(); }
    // The arrays are given back by size, and count is the one record of that size: count doubles
    // for s and for t, three times as many for points. With count at 0 or below nothing is freed,
    // which is why tests check the pointers for null after a failure. The reset at the end makes a
    // second release do nothing.
    void release()
    {
        if (count > 0) {
            if (points)
                ks_dal_dbl(&points, 3 * count);
            if (s)
                ks_dal_dbl(&s, count);
            if (t)
                ks_dal_dbl(&t, count);
        }
        count = -1;
        points = s = t = nullptr;
    }
};

TEST_F(CurveIntersections, CrossingLinesGiveOnePointWithBothParameters)
{
    // With a(s) = (2s, 2s) and b(t) = (2t, 2 - 2t), equal x gives s = t and equal y gives 2s = 2 -
    // 2s, so s = t = 0.5 at the point (1, 1, 0).
    ks_spline *a = seg({0, 0, 0}, {2, 2, 0}), *b = seg({0, 2, 0}, {2, 0, 0});
    // The curves are built on splines of their own rather than on a and b, so the four objects can
    // be dropped independently at the end.
    ks_curve *ca = curve_of_spline(seg({0, 0, 0}, {2, 2, 0})), *cb = curve_of_spline(seg({0, 2, 0}, {2, 0, 0}));
    // Curves and splines alike.
    for (int kind = 0; kind < 2; ++kind) {
        ks_ob *x = kind ? static_cast<ks_ob *>(a) : static_cast<ks_ob *>(ca);
        ks_ob *y = kind ? static_cast<ks_ob *>(b) : static_cast<ks_ob *>(cb);
        Result r;
        ASSERT_EQ(KSI_intersectKsCurves(x, y, &r.count, &r.points, &r.s, &r.t), 0);
        ASSERT_EQ(r.count, 1);
        EXPECT_NEAR(r.s[0], 0.5, 1e-9);
        EXPECT_NEAR(r.t[0], 0.5, 1e-9);
        expect_near_all({r.points[0], r.points[1], r.points[2]}, {1, 1, 0}, 1e-9);
        // The points output is optional: with null in its place the call still returns the count
        // and both parameter arrays.
        Result q;
        ASSERT_EQ(KSI_intersectKsCurves(x, y, &q.count, nullptr, &q.s, &q.t), 0);
        EXPECT_EQ(q.count, 1);
        EXPECT_NEAR(q.s[0], 0.5, 1e-9);
    }
    Result r;
    ASSERT_EQ(KSI_intersectCurves(a, b, &r.count, &r.points, &r.s, &r.t), 0);
    EXPECT_EQ(r.count, 1);
    drop(a);
    drop(b);
    drop(ca);
    drop(cb);
}

// Which function finds two skew segments crossing at a given distance: each
// intersects within its own tolerance (object tolerance 0.001).
TEST_F(CurveIntersections, EachFunctionUsesItsOwnTolerance)
{
    using Fn = std::function<int(ks_spline *, ks_spline *, Result &)>;
    // Each pair of rows with the same label brackets a limit. Five times 0.001 is 0.005, so a gap
    // of 0.003 is found and 0.008 is not; twice 0.001 is 0.002, so 0.0015 is found and 0.003 is
    // not. The gap 0.003 thus separates the first two functions.
    struct Case {
        const char *what;
        Fn fn;
        double gap;
        bool found;
    } cases[] = {
        {"5 x object tolerance", [](ks_spline *a, ks_spline *b, Result &r) {
             return KSI_intersectKsCurves(a, b, &r.count, &r.points, &r.s, &r.t); }, 0.003, true},
        {"5 x object tolerance", [](ks_spline *a, ks_spline *b, Result &r) {
             return KSI_intersectKsCurves(a, b, &r.count, &r.points, &r.s, &r.t); }, 0.008, false},
        {"2 x object tolerance", [](ks_spline *a, ks_spline *b, Result &r) {
             return KSI_intersectCurves(a, b, &r.count, &r.points, &r.s, &r.t); }, 0.0015, true},
        {"2 x object tolerance", [](ks_spline *a, ks_spline *b, Result &r) {
             return KSI_intersectCurves(a, b, &r.count, &r.points, &r.s, &r.t); }, 0.003, false},
        {"tiny tol means 1e-4", [](ks_spline *a, ks_spline *b, Result &r) {
             // A tolerance of 1e-9 acts as 1e-4: the gap 5e-5 is found and 3e-4 is missed.
             return KSI_intersectKsCurvesToTolerance(a, b, 1e-9, &r.count, &r.points, &r.s, &r.t); }, 5e-5, true},
        {"tiny tol means 1e-4", [](ks_spline *a, ks_spline *b, Result &r) {
             return KSI_intersectKsCurvesToTolerance(a, b, 1e-9, &r.count, &r.points, &r.s, &r.t); }, 3e-4, false},
        {"tol as given", [](ks_spline *a, ks_spline *b, Result &r) {
             // The replacement value is not a lower limit: 1e-5 is smaller than 1e-4 yet is used
             // as it stands, so the same gap of 5e-5 that 1e-9 finds is missed here.
             return KSI_intersectKsCurvesToTolerance(a, b, 1e-5, &r.count, &r.points, &r.s, &r.t); }, 5e-5, false},
        {"tol as given", [](ks_spline *a, ks_spline *b, Result &r) {
             return KSI_intersectKsCurvesToTolerance(a, b, 0.01, &r.count, &r.points, &r.s, &r.t); }, 0.005, true},
    };
    for (const Case &c : cases) {
        // a lies in the plane z = 0 and b in z = gap, crossing when seen from above, so their
        // smallest distance is exactly gap, at s = t = 0.5. New splines for each case keep
        // anything stored on them from reaching the next one.
        ks_spline *a = seg({0, 0, 0}, {2, 2, 0}), *b = seg({0, 2, c.gap}, {2, 0, c.gap});
        Result r;
        const int code = c.fn(a, b, r);
        if (c.found) {
            EXPECT_EQ(code, 0) << c.what << " " << c.gap;
            EXPECT_EQ(r.count, 1) << c.what << " " << c.gap;
        } else {
            // Finding nothing is reported as -3 rather than as success with no hits, and the
            // outputs come back empty, so there is nothing for the caller to free.
            EXPECT_EQ(code, -3) << c.what << " " << c.gap;
            EXPECT_EQ(r.count, 0);
            EXPECT_EQ(r.s, nullptr);
            EXPECT_EQ(r.points, nullptr);
        }
        drop(a);
        drop(b);
    }
}

TEST_F(CurveIntersections, DisjointAndRefusedArguments)
{
    // Parallel segments one unit apart, far beyond the tolerances in use. One Result serves all
    // the calls of this test, which works because none of them hands out arrays.
    ks_spline *a = seg({0, 0, 0}, {1, 0, 0}), *b = seg({0, 1, 0}, {1, 1, 0});
    Result r;
    EXPECT_EQ(KSI_intersectKsCurves(a, b, &r.count, &r.points, &r.s, &r.t), -3);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.points, nullptr);
    EXPECT_EQ(r.s, nullptr);
    EXPECT_EQ(r.t, nullptr);
    EXPECT_EQ(KSI_intersectKsCurvesToTolerance(a, b, NAN, &r.count, &r.points, &r.s, &r.t), -3);
    // If infinity were simply compared with the distance of 1, these segments would count as
    // touching; -3 shows that the value is refused.
    EXPECT_EQ(KSI_intersectKsCurvesToTolerance(a, b, INFINITY, &r.count, &r.points, &r.s, &r.t), -3);
    EXPECT_EQ(KSI_intersectKsCurvesForOverlap(a, b, NAN, &r.count, &r.s, &r.t), -3);
    EXPECT_EQ(KSI_intersectKsCurves(a, nullptr, &r.count, &r.points, &r.s, &r.t), -3);
    ks_surface *s = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    EXPECT_EQ(KSI_intersectKsCurves(a, s, &r.count, &r.points, &r.s, &r.t), -3) << "not a curve";
    // This function tells its arguments apart, -1 for the first curve and -2 for the second,
    // whereas KSI_intersectKsCurves answers -3 for a null curve.
    EXPECT_EQ(KSI_intersectCurves(nullptr, b, &r.count, &r.points, &r.s, &r.t), -1);
    EXPECT_EQ(KSI_intersectCurves(a, nullptr, &r.count, &r.points, &r.s, &r.t), -2);
    EXPECT_EQ(r.count, 0);
    drop(s);
    drop(a);
    drop(b);
}

TEST_F(CurveIntersections, OverlapEndsOfCollinearSegments)
{
    // a over [0, 1] runs x = 2s, b runs x = 1 + 2t: they share [1, 2].
    ks_spline *a = seg({0, 0, 0}, {2, 0, 0}), *b = seg({1, 0, 0}, {3, 0, 0});
    Result r;
    ASSERT_EQ(KSI_intersectKsCurvesForOverlap(a, b, 1e-3, &r.count, &r.s, &r.t), 0);
    // The count is of overlap ends, not overlaps: one shared stretch gives two entries. x = 1 lies
    // at s = 0.5 and t = 0, x = 2 at s = 1 and t = 0.5.
    ASSERT_EQ(r.count, 2);
    expect_near_all({r.s[0], r.s[1]}, {0.5, 1.0}, 1e-9);
    expect_near_all({r.t[0], r.t[1]}, {0.0, 0.5}, 1e-9);
    // Crosses a at (1, 0, 0), so the curves meet without sharing a stretch. That gives code 0 with
    // count 0, while curves that do not meet at all give -3, as the segment five units away shows.
    ks_spline *c = seg({1, -1, 0}, {1, 1, 0});
    Result q;
    EXPECT_EQ(KSI_intersectKsCurvesForOverlap(a, c, 1e-3, &q.count, &q.s, &q.t), 0) << "a crossing only";
    EXPECT_EQ(q.count, 0);
    EXPECT_EQ(q.s, nullptr);
    ks_spline *far = seg({0, 5, 0}, {2, 5, 0});
    EXPECT_EQ(KSI_intersectKsCurvesForOverlap(a, far, 1e-3, &q.count, &q.s, &q.t), -3);
    // Compared with tolerance 0: the calls must leave the control points of their input untouched.
    expect_near_all(control_points(a)[1], {2, 0, 0}, 0.0);
    drop(far);
    drop(c);
    drop(a);
    drop(b);
}

TEST_F(CurveIntersections, RefusedAllocationsReportAndFree)
{
    ks_spline *a = seg({0, 0, 0}, {2, 2, 0}), *b = seg({0, 2, 0}, {2, 0, 0});
    // The boxes are computed before the loop takes its first live count, so storage that stays
    // with a spline is not mistaken for a leak of the tested call.
    ks_box(a);
    ks_box(b);
    // Pass k has one allocation refused, further along each time, until a pass ends with no
    // refusal because the call finished before reaching it. That last pass must succeed, which
    // also proves that every earlier allocation had its turn.
    for (long k = 0;; ++k) {
        Result r;
        const size_t live = mem.live();
        mem.fail_once(k);
        const int code = KSI_intersectKsCurves(a, b, &r.count, &r.points, &r.s, &r.t);
        const long refused = mem.refusals();
        // Refusals are switched off before the checks, so that neither the assertions nor the
        // clean-up run into one.
        mem.fail_from(-1);
        if (code != 0) {
            EXPECT_EQ(code, -3) << k;
            EXPECT_EQ(r.count, 0) << k;
            EXPECT_EQ(r.s, nullptr) << k;
            EXPECT_EQ(mem.live(), live) << k;
        }
        if (refused == 0) {
            EXPECT_EQ(code, 0);
            break;
        }
    }
    drop(a);
    drop(b);
}

// The plane z = 0 over [0, 1]^2.
ks_surface *floor_plane() { return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}); }

TEST_F(CurveIntersections, CurveThroughASurface)
{
    ks_surface *s = floor_plane();
    // z runs as -1 + 2u, so the curve meets the plane z = 0 at u = 0.5, inside the patch at (0.25,
    // 0.5).
    ks_spline *c = seg({0.25, 0.5, -1}, {0.25, 0.5, 1});
    KSI_crv_srf_result res;
    ASSERT_EQ(KSI_intersectCurveSurface(c, s, 1e-3, &res), 0);
    ASSERT_EQ(res.count, 1);
    EXPECT_NEAR(res.params[0], 0.5, 1e-9);
    expect_near_all({res.points[0], res.points[1], res.points[2]}, {0.25, 0.5, 0}, 1e-9);
    // The list of pieces is made for stretches lying on the surface; a plain crossing leaves it
    // null.
    EXPECT_EQ(res.pieces, nullptr);
    EXPECT_EQ(KSI_intersectCurveSurfaceCleanup(&res), 0);
    EXPECT_EQ(res.count, 0);
    EXPECT_EQ(res.params, nullptr);
    EXPECT_EQ(res.points, nullptr);

    // Passes through z = 0 at (2, 2), outside the unit square: the surface counts as the bounded
    // patch, not as the endless plane. A miss shares the code -1 with refused arguments.
    ks_spline *miss = seg({2, 2, -1}, {2, 2, 1});
    EXPECT_EQ(KSI_intersectCurveSurface(miss, s, 1e-3, &res), -1);
    EXPECT_EQ(res.count, 0);
    EXPECT_EQ(KSI_intersectCurveSurface(c, s, NAN, &res), -1);
    EXPECT_EQ(KSI_intersectCurveSurface(c, c, 1e-3, &res), -1) << "not a surface";
    EXPECT_EQ(KSI_intersectCurveSurface(c, s, 1e-3, nullptr), -1);
    EXPECT_EQ(KSI_intersectCurveSurfaceCleanup(nullptr), -1);
    drop(miss);
    drop(c);
    drop(s);
}

TEST_F(CurveIntersections, CurveLyingAlongASurfaceComesBackAsAPiece)
{
    ks_surface *s = floor_plane();
    ks_spline *c = seg({0.2, 0.5, 0}, {0.8, 0.5, 0});
    KSI_crv_srf_result res;
    ASSERT_EQ(KSI_intersectCurveSurface(c, s, 1e-3, &res), 0);
    // The test asks for at least two hits and leaves the exact number open, since the piece itself
    // is what it pins down.
    EXPECT_GE(res.count, 2);
    ASSERT_NE(res.pieces, nullptr);
    ASSERT_EQ(res.pieces->length, 1);
    // Borrowed from the result's list: p is not dropped here, and it must not be used once the
    // cleanup call has run.
    ks_spline *p = static_cast<ks_spline *>(res.pieces->link0->ob);
    double A[3], B[3];
    // Evaluated at the piece's own first and last knots, so no parameter range is assumed.
    // Matching both ends in order also shows that the piece runs the same way as c.
    ks_eval1_0(*p->node0->t, p, A);
    ks_eval1_0(*p->noden->t, p, B);
    expect_near_all({A[0], A[1], A[2]}, {0.2, 0.5, 0}, 1e-9);
    expect_near_all({B[0], B[1], B[2]}, {0.8, 0.5, 0}, 1e-9);
    EXPECT_EQ(KSI_intersectCurveSurfaceCleanup(&res), 0);
    EXPECT_EQ(res.pieces, nullptr);
    drop(c);
    drop(s);
}

TEST_F(CurveIntersections, CurveSurfaceRefusedAllocationsReportAndFree)
{
    ks_surface *s = floor_plane();
    // Through the plane, and along it (a piece to cut out).
    for (ks_spline *c : {seg({0.25, 0.5, -1}, {0.25, 0.5, 1}), seg({0.2, 0.5, 0}, {0.8, 0.5, 0})}) {
        ks_box(c);
        KSI_crv_srf_result res;
        ASSERT_EQ(KSI_intersectCurveSurface(c, s, 1e-3, &res), 0); // caches on s and c
        KSI_intersectCurveSurfaceCleanup(&res);
        for (long k = 0;; ++k) {
            // Read after the previous result was cleaned up, so the baseline holds the inputs and
            // their caches but no result arrays.
            const size_t live = mem.live();
            mem.fail_once(k);
            const int code = KSI_intersectCurveSurface(c, s, 1e-3, &res);
            const long refused = mem.refusals();
            mem.fail_from(-1);
            if (code != 0) {
                EXPECT_EQ(code, -1) << k;
                EXPECT_EQ(res.count, 0) << k;
                EXPECT_EQ(res.params, nullptr) << k;
                EXPECT_EQ(res.pieces, nullptr) << k;
                EXPECT_EQ(mem.live(), live) << k;
            }
            // Runs after failures as well as successes. After a success it is needed, because the
            // next pass reuses res and would otherwise overwrite the pointers to arrays still
            // held.
            KSI_intersectCurveSurfaceCleanup(&res);
            if (refused == 0) {
                EXPECT_EQ(code, 0);
                break;
            }
        }
        drop(c);
    }
    // Dropped after the loop because both curves are intersected with this one surface.
    drop(s);
}

} // namespace
