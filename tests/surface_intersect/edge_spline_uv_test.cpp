// uv splines of 3-D edge splines: on a plane the exact affine image (checked
// by the plane's own coordinates and the B-spline basis by its definition),
// on a cylinder by pullback (checked by the reference surface evaluation);
// singular planes, bad input and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cox_de_boor.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "object/model/eval_records.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_construction/quadric_constructors.h"
#include "surface_fixtures.h"
#include "surface_intersect/curves/edge_spline_uv.h"

namespace {

using V = std::vector<double>;

// The parallelogram P00 + (u - u0)/2 E + (v - v0)/2 F over [u0, u0 + 2] x
// [v0, v0 + 2], E and F neither orthogonal nor of unit length.
struct Patch {
    // E and F span a parameter interval of length 2, so the partials of the patch are E/2 and F/2.
    // E.F = 3 is not zero, so reading u and v off as separate projections on E and F would give
    // wrong answers in the tests below.
    V P00 = {1, 0, 0.5}, E = {2, 1, 0}, F = {0.5, 2, 1};
    double u0 = 0.25, v0 = 1.0;
    // Evaluates the affine map without clamping, so it also serves points of the plane beyond the
    // patch: (-3, 7.5) gives a = -1.625 and b = 3.25.
    V at(double u, double v) const
    {
        const double a = (u - u0) / 2, b = (v - v0) / 2;
        return {P00[0] + a * E[0] + b * F[0], P00[1] + a * E[1] + b * F[1],
                P00[2] + a * E[2] + b * F[2]};
    }
    SurfacePtr make() const
    {
        std::vector<double> pts;
        // The u index runs fastest in the control net: the second point stored is at(u0 + 2, v0) =
        // P00 + E = (3, 1, 0.5).
        for (int j = 0; j < 2; ++j)
            for (int i = 0; i < 2; ++i) {
                const V P = at(u0 + 2 * i, v0 + 2 * j);
                pts.insert(pts.end(), P.begin(), P.end());
            }
        return srftest::surface(3, 1, 1, {u0, u0 + 2}, {v0, v0 + 2}, pts);
    }
};

// A plane record on srf with its own arrays.
struct PlaneRecord {
    // sd keeps pointers to these arrays rather than values, so the tests feed a point in by
    // writing r.P and read the answer from r.uv. A copied record would still point into the one it
    // was copied from.
    double uv[2] = {0, 0}, P[3] = {0, 0, 0}, Su[3], Sv[3], N[3];
    ks_srfd sd;
    explicit PlaneRecord(ks_surface *srf)
    {
        ks_set_srfdat(srf, uv, P, Su, Sv, N, nullptr, nullptr, &sd);
        EXPECT_EQ(ks_srfd_init_pl(&sd), 1);
    }
};

// Reference value of a spline, taken from its knots and control points through CoxDeBoor. The
// parameter is held just inside the domain by 1e-13 of its length, because the half-open spans of
// the basis definition leave the last knot in no span; asking for an end therefore gives a point a
// rounding-sized step inside it.
V spline_at(const ks_spline *bs, double t)
{
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    const double e = 1e-13 * (t1 - t0);
    t = std::fmin(std::fmax(t, t0 + e), t1 - e);
    V flat;
    for (const auto &p : control_points(bs))
        flat.insert(flat.end(), p.begin(), p.end());
    return CoxDeBoor(spline_knots(bs), bs->m).point(flat, bs->dim, bs->rat, t);
}

// Euclidean distance over the length of a, so b needs at least as many coordinates.
double dist(const V &a, const V &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// Distance from X to the segment AB in space: X is projected on the line and the foot is clamped
// to the segment. With A = (0,0,0), B = (2,0,0), X = (3,0,0), ax/ab = 6/4 is cut to 1 and the
// distance is 1. Coinciding ends give s = 0, the distance to A, instead of a division by zero.
double segment_distance(const V &A, const V &B, const V &X)
{
    double ab = 0, ax = 0;
    for (int i = 0; i < 3; ++i) {
        ab += (B[i] - A[i]) * (B[i] - A[i]);
        ax += (B[i] - A[i]) * (X[i] - A[i]);
    }
    const double s = ab > 0 ? std::fmin(1.0, std::fmax(0.0, ax / ab)) : 0.0;
    return dist({A[0] + s * (B[0] - A[0]), A[1] + s * (B[1] - A[1]), A[2] + s * (B[2] - A[2])}, X);
}

TEST(EdgeSplineUv, PointOnAPlane)
{
    const Patch pt;
    SurfacePtr s = pt.make();
    PlaneRecord r(s.get());
    // The last pair lies outside the domain [0.25, 2.25] x [1, 3]: the inversion works on the
    // whole plane and must not clamp to the patch.
    for (const V &uv : {V{0.25, 1.0}, V{1.0, 2.5}, V{2.25, 3.0}, V{-3.0, 7.5}}) {
        const V P = pt.at(uv[0], uv[1]);
        std::copy(P.begin(), P.end(), r.P);
        int err = 0;
        EXPECT_EQ(ks_pVofV_pl(&r.sd, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(r.uv[0], uv[0], 1e-13);
        EXPECT_NEAR(r.uv[1], uv[1], 1e-13);
    }
    // A point off the plane: the uv of its foot.
    const V P = pt.at(1.5, 2.0);
    // A shift along the normal is perpendicular to both partials, so it must leave u and v
    // unchanged whatever the length of N.
    const double n[3] = {r.N[0], r.N[1], r.N[2]};
    for (int i = 0; i < 3; ++i)
        r.P[i] = P[i] + 0.3 * n[i];
    int err = 0;
    EXPECT_EQ(ks_pVofV_pl(&r.sd, &err), 1);
    EXPECT_NEAR(r.uv[0], 1.5, 1e-13);
    EXPECT_NEAR(r.uv[1], 2.0, 1e-13);
}

TEST(EdgeSplineUv, LineAcrossAPlanePatchIsALineWithTheSameKnots)
{
    const Patch pt;
    SurfacePtr s = pt.make();
    PlaneRecord r(s.get());
    const V A = pt.at(0.5, 1.25), B = pt.at(2.0, 2.75);
    // The knot vector holds points + degree - 1 values, here 2 + 1 - 1 = 2. The uneven range 0.5
    // to 3.25 shows up a result that was given a default range instead of the line's own knots.
    SplinePtr line(make_spline(3, 1, 0, 0, {0.5, 3.25}, {A[0], A[1], A[2], B[0], B[1], B[2]},
                               KS_LINE));
    ASSERT_NE(line, nullptr);
    // The record belongs to the caller, so its P and uv pointers must be the same after the call
    // as before it.
    const double *keep_P = r.sd.P, *keep_uv = r.sd.uv;
    int err = 0;
    SplinePtr uv(ks_pebs_ebs_pl(line.get(), &r.sd, &err));
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(r.sd.P, keep_P);
    EXPECT_EQ(r.sd.uv, keep_uv);
    EXPECT_EQ(uv->dim, 2);
    EXPECT_EQ(uv->m, 1);
    EXPECT_EQ(uv->n, 1);
    EXPECT_EQ(uv->ctype, KS_LINE);
    EXPECT_EQ(uv->rat, 0);
    EXPECT_EQ(spline_knots(uv.get()), spline_knots(line.get()));
    const auto cp = control_points(uv.get());
    ASSERT_EQ(cp.size(), 2u);
    EXPECT_NEAR(cp[0][0], 0.5, 1e-13);
    EXPECT_NEAR(cp[0][1], 1.25, 1e-13);
    EXPECT_NEAR(cp[1][0], 2.0, 1e-13);
    EXPECT_NEAR(cp[1][1], 2.75, 1e-13);
    // The knot values are the result's own.
    EXPECT_NE(uv->node0->t, line->node0->t);
}

// A quarter of the circle of radius 0.6 about plane (1.25, 2) as one
// rational quadratic span, in either storage of the weights.
TEST(EdgeSplineUv, RationalArcKeepsItsWeights)
{
    const Patch pt;
    SurfacePtr s = pt.make();
    PlaneRecord r(s.get());
    const double c[2] = {1.25, 2.0}, R = 0.6, w = std::sqrt(0.5);
    // The middle control point is the corner where the end tangents meet. With weight cos 45
    // degrees this makes the quadratic an exact quarter circle in the uv plane; its 3-D image is
    // an ellipse, since E and F are neither orthogonal nor equally long.
    const double uvs[3][2] = {{c[0] + R, c[1]}, {c[0] + R, c[1] + R}, {c[0], c[1] + R}};
    const double ws[3] = {1.0, w, 1.0};
    // With rat 1 the coordinates are stored plain beside the weight, with rat -1 already
    // multiplied by it. The result must use the same storage as the input.
    for (int rat : {1, -1}) {
        SCOPED_TRACE(rat);
        std::vector<double> pts;
        for (int k = 0; k < 3; ++k) {
            const V P = pt.at(uvs[k][0], uvs[k][1]);
            push_point(pts, {P[0], P[1], P[2]}, ws[k], rat);
        }
        SplinePtr arc(make_spline(3, 2, rat, 0, {0, 0, 1, 1}, pts, KS_CIRCLE));
        ASSERT_NE(arc, nullptr);
        int err = 0;
        SplinePtr uv(ks_pebs_ebs_pl(arc.get(), &r.sd, &err));
        ASSERT_NE(uv, nullptr);
        EXPECT_EQ(uv->rat, rat);
        EXPECT_EQ(uv->ctype, KS_CIRCLE);
        EXPECT_EQ(spline_knots(uv.get()), spline_knots(arc.get()));
        const auto cp = control_points(uv.get());
        ASSERT_EQ(cp.size(), 3u);
        for (int k = 0; k < 3; ++k) {
            // Compared exactly: an affine map moves the points but has no reason to touch the
            // weights.
            EXPECT_EQ(cp[k][2], ws[k]);
            // For the middle point (1.85, 2.6) and w = 0.7071, rat -1 expects about (1.3081,
            // 1.8385), while rat 1 expects (1.85, 2.6) itself.
            const double f = rat == -1 ? ws[k] : 1.0;
            EXPECT_NEAR(cp[k][0], f * uvs[k][0], 1e-13);
            EXPECT_NEAR(cp[k][1], f * uvs[k][1], 1e-13);
        }
        // The uv arc is the circle of radius R about c, and its image the
        // 3-D arc.
        for (int i = 1; i < 20; ++i) {
            const double t = i / 20.0;
            const V q = spline_at(uv.get(), t);
            EXPECT_NEAR(std::hypot(q[0] - c[0], q[1] - c[1]), R, 1e-12);
            EXPECT_LE(dist(pt.at(q[0], q[1]), spline_at(arc.get(), t)), 1e-12);
        }
    }
}

TEST(EdgeSplineUv, ParallelPartialsReportAndGiveNothing)
{
    const Patch pt;
    SurfacePtr s = pt.make();
    PlaneRecord r(s.get());
    // Makes Sv a multiple of Su, so the 2 x 2 system for u and v has determinant |Su|^2 |Sv|^2 -
    // (Su.Sv)^2 = 4s^2 - 4s^2 = 0, where s = |Su|^2.
    for (int i = 0; i < 3; ++i)
        r.Sv[i] = -2.0 * r.Su[i];
    const V A = pt.at(0.5, 1.25), B = pt.at(2.0, 2.75);
    SplinePtr line(make_spline(3, 1, 0, 0, {0, 1}, {A[0], A[1], A[2], B[0], B[1], B[2]}));
    {
        ErrorLog log;
        // Marker values: a refused inversion must leave the caller's uv as it was.
        r.uv[0] = 9;
        r.uv[1] = 8;
        int err = 0;
        EXPECT_EQ(ks_pVofV_pl(&r.sd, &err), 0);
        EXPECT_EQ(ErrorLog::routine, 6095);
        EXPECT_EQ(ErrorLog::location, 1);
        EXPECT_EQ(ErrorLog::kind, 904);
        EXPECT_NE(err, 0);
        EXPECT_EQ(r.uv[0], 9);
        EXPECT_EQ(r.uv[1], 8);
    }
    {
        KsCountingMemory mem;
        // Taken after the line and the record exist, so the comparison below counts just what the
        // failing call leaves allocated.
        const size_t live = mem.live();
        const double *keep_P = r.sd.P, *keep_uv = r.sd.uv;
        int err = 0;
        EXPECT_EQ(ks_pebs_ebs_pl(line.get(), &r.sd, &err), nullptr);
        EXPECT_EQ(err, 6095);
        EXPECT_EQ(r.sd.P, keep_P);
        EXPECT_EQ(r.sd.uv, keep_uv);
        EXPECT_EQ(mem.live(), live);
    }
    // Coordinates that are not finite are refused alike.
    PlaneRecord good(s.get());
    // A new record is needed because the partials of r were overwritten above; here the plane is
    // regular and the point alone is bad.
    good.P[1] = NAN;
    int err = 0;
    EXPECT_EQ(ks_pVofV_pl(&good.sd, &err), 0);
    EXPECT_EQ(err, 6095);
    err = 0;
    EXPECT_EQ(ks_pebs_ebs_pl(nullptr, &good.sd, &err), nullptr);
    EXPECT_EQ(err, 6095);
    // A 2-D spline has no third coordinate to map from space, and is refused with the same code as
    // a null one.
    SplinePtr flat(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 1}}));
    err = 0;
    EXPECT_EQ(ks_pebs_ebs_pl(flat.get(), &good.sd, &err), nullptr);
    EXPECT_EQ(err, 6095);
}

// Supplies mem to the allocation tests. It is a suite of its own because googletest does not allow
// TEST and TEST_F to share one suite name.
struct EdgeSplineUvMemory : BalancedMemoryTest {};

// Refuses one allocation per round, a later one each time, until a round passes with no refusal.
// Every failing round must return null, restore the pointers of the record and release what it had
// allocated.
TEST_F(EdgeSplineUvMemory, PlaneMapRefusedAllocationsInTurn)
{
    const Patch pt;
    SurfacePtr s = pt.make();
    PlaneRecord r(s.get());
    std::vector<double> pts;
    const double w = std::sqrt(0.5);
    const double uvs[3][2] = {{1.5, 2}, {1.5, 2.5}, {1, 2.5}};
    for (int k = 0; k < 3; ++k) {
        const V P = pt.at(uvs[k][0], uvs[k][1]);
        push_point(pts, {P[0], P[1], P[2]}, k == 1 ? w : 1.0, 1);
    }
    SplinePtr arc(make_spline(3, 2, 1, 0, {0, 0, 1, 1}, pts));
    // The baseline includes the surface and the arc, which outlive the loop.
    const size_t base = mem.live();
    bool clean = false;
    // Once k exceeds the number of allocations the call makes, nothing is refused and the loop
    // ends. The limit of 1000 stops an endless run, and the check after the loop then fails.
    for (long k = 0; k < 1000 && !clean; ++k) {
        SCOPED_TRACE(k);
        mem.fail_once(k);
        int err = 0;
        ks_spline *uv = ks_pebs_ebs_pl(arc.get(), &r.sd, &err);
        clean = mem.refusals() == 0;
        // Disarms the refusal before the checks, so that it cannot hit later calls.
        mem.fail_from(-1);
        EXPECT_EQ(r.sd.P, r.P);
        EXPECT_EQ(r.sd.uv, r.uv);
        if (clean) {
            ASSERT_NE(uv, nullptr);
            EXPECT_EQ(err, 0);
            // The arc uses rat 1, so the middle v is stored without its weight and can be compared
            // with 2.5 directly.
            EXPECT_NEAR(control_points(uv)[1][1], 2.5, 1e-13);
            // Freed by hand, since the live count is compared before the round ends.
            ks_db_bs(&uv);
        } else {
            EXPECT_EQ(uv, nullptr);
        }
        EXPECT_EQ(mem.live(), base);
    }
    EXPECT_TRUE(clean);
}

// A circle arc of radius 1 at height z on the cylinder about the z axis,
// from angle a to b (one rational quadratic span, b - a below pi).
ks_spline *arc_on_cylinder(double a, double b, double z)
{
    // The end tangents meet at distance 1/w from the axis, w being the cosine of the half angle.
    // From 2.0 to 3.4, h = 0.7, w is about 0.765 and the middle point lies about 1.307 out at
    // angle 2.7. A span below pi keeps w positive. The caller owns the spline returned.
    const double h = 0.5 * (b - a), w = std::cos(h), m = 0.5 * (a + b);
    std::vector<double> pts;
    push_point(pts, {std::cos(a), std::sin(a), z}, 1.0, 1);
    push_point(pts, {std::cos(m) / w, std::sin(m) / w, z}, w, 1);
    push_point(pts, {std::cos(b), std::sin(b), z}, 1.0, 1);
    return make_spline(3, 2, 1, 0, {0.5, 0.5, 2.0, 2.0}, pts);
}

TEST(EdgeSplineUv, SplineOnACylinderByPullback)
{
    int err = 0;
    const double C0[3] = {0, 0, -2}, C1[3] = {0, 0, 2};
    SurfacePtr cyl(ks_srf_cyl(C0, C1, 1.0, &err));
    ASSERT_NE(cyl, nullptr);
    double uv[2] = {0, 0}, P[3], Su[3], Sv[3], N[3];
    ks_srfd sd;
    ks_set_srfdat(cyl.get(), uv, P, Su, Sv, N, nullptr, nullptr, &sd);
    SplinePtr ebs(arc_on_cylinder(2.0, 3.4, 0.7));
    ASSERT_NE(ebs, nullptr);
    for (double tol : {1e-3, 1e-5}) {
        SCOPED_TRACE(tol);
        int status = 0;
        SplinePtr out(ks_pebs_ebs_fit(ebs.get(), &sd, tol, &status));
        ASSERT_EQ(status, 1);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->dim, 2);
        // The fit must keep the parameter range of the edge spline exactly, though not the speed
        // along it.
        EXPECT_EQ(*out->node0->t, 0.5);
        EXPECT_EQ(*out->noden->t, 2.0);
        // The image is checked against the edge spline as a point set (the
        // pullback follows the shape, not the parametrisation).
        std::vector<V> pl;
        // The 2000 chords stand in for the arc. Each covers about 1.4/2000 = 7e-4 radians, so it
        // departs from the unit circle by roughly (7e-4)^2 / 8 = 6e-8, far below the tighter
        // tolerance of 1e-5.
        for (int i = 0; i <= 2000; ++i)
            pl.push_back(spline_at(ebs.get(), 0.5 + 1.5 * i / 2000.0));
        const double u0 = *cyl->node0->u, u1 = *cyl->noden->u;
        double worst = 0;
        for (int i = 0; i <= 200; ++i) {
            const double t = 0.5 + 1.5 * i / 200.0;
            const V q = spline_at(out.get(), t);
            // The u value is held just inside the knot range, so that a fitted point a rounding
            // error past the edge can still be evaluated.
            const V S = srftest::eval(cyl.get(), std::fmin(std::fmax(q[0], u0 + 1e-12), u1 - 1e-12),
                                      q[1]);
            double best = HUGE_VAL;
            // Takes the nearest of all chords, not the one at the same parameter, so a different
            // speed along the curve is not counted as error.
            for (size_t j = 1; j < pl.size(); ++j)
                best = std::fmin(best, segment_distance(pl[j - 1], pl[j], S));
            worst = std::fmax(worst, best);
        }
        // The ends are where the edge spline's are.
        EXPECT_LE(dist(srftest::eval(cyl.get(), spline_at(out.get(), 0.5)[0],
                                     spline_at(out.get(), 0.5)[1]),
                       spline_at(ebs.get(), 0.5)),
                  tol);
        EXPECT_LE(worst, tol);
    }
    // Bad input gives null and status -1. The status is set to 0 before each call, so the -1 seen
    // must come from that call.
    int status = 0;
    EXPECT_EQ(ks_pebs_ebs_fit(nullptr, &sd, 1e-3, &status), nullptr);
    EXPECT_EQ(status, -1);
    status = 0;
    EXPECT_EQ(ks_pebs_ebs_fit(ebs.get(), nullptr, 1e-3, &status), nullptr);
    EXPECT_EQ(status, -1);
    status = 0;
    EXPECT_EQ(ks_pebs_ebs_fit(ebs.get(), &sd, NAN, &status), nullptr);
    EXPECT_EQ(status, -1);
}

TEST_F(EdgeSplineUvMemory, PullbackRefusedAllocationsInTurn)
{
    int err = 0;
    const double C0[3] = {0, 0, -2}, C1[3] = {0, 0, 2};
    SurfacePtr cyl(ks_srf_cyl(C0, C1, 1.0, &err));
    double uv[2] = {0, 0}, P[3], Su[3], Sv[3], N[3];
    ks_srfd sd;
    ks_set_srfdat(cyl.get(), uv, P, Su, Sv, N, nullptr, nullptr, &sd);
    SplinePtr ebs(arc_on_cylinder(2.0, 3.4, 0.7));
    // A first call leaves the evaluation caches of the surface and the
    // spline in place (they go with their objects).
    int first = 0;
    ks_spline *warm = ks_pebs_ebs_fit(ebs.get(), &sd, 1e-4, &first);
    ASSERT_EQ(first, 1);
    ks_db_bs(&warm);
    // Counted after the first result is freed: the caches that remain belong to the baseline, and
    // would otherwise look like a leak in the first round.
    const size_t base = mem.live();
    bool clean = false;
    for (long k = 0; k < 100000 && !clean; ++k) {
        SCOPED_TRACE(k);
        mem.fail_once(k);
        int status = 0;
        ks_spline *out = ks_pebs_ebs_fit(ebs.get(), &sd, 1e-4, &status);
        clean = mem.refusals() == 0;
        mem.fail_from(-1);
        // Unlike the plane map, the fit may still deliver a curve after a refused allocation.
        // Either outcome is accepted, provided that status and pointer agree.
        EXPECT_EQ(status, out ? 1 : -1);
        if (clean) {
            EXPECT_NE(out, nullptr);
        }
        // A curve can come back from a round with a refusal too, so it is freed whenever there is
        // one, before the live count is compared.
        if (out)
            ks_db_bs(&out);
        EXPECT_EQ(mem.live(), base);
    }
    EXPECT_TRUE(clean);
}

} // namespace
