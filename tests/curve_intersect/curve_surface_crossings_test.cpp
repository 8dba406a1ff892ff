// Curve/surface intersection through the driver: early rejections, the
// closed-form route on analytic surfaces, the general tree route on
// free-form surfaces with its side-code finishing, kept trees, host abort,
// and random curves against random surfaces checked against an independent
// root search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "abort_hook.h"
#include "analytic_surfaces.h"
#include "cox_de_boor.h"
#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "curve_intersect/curve_surface/surface_tree_descent.h"
#include "curve_intersect/curve_surface/surface_tree_descent_internal.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace {

// Collects the records of a ring in next order, starting at head, so front() is the header's csxd0
// and back() is the record just before it. Each step also checks that the back link matches the
// forward link. The cap of 10000 ends the walk on a ring that never returns to head, so a broken
// ring fails a test instead of hanging it. A null head gives an empty vector.
std::vector<ks_csxd_eps *> ring_of(ks_csxd_eps *head)
{
    std::vector<ks_csxd_eps *> v;
    if (!head)
        return v;
    ks_csxd_eps *p = head;
    do {
        EXPECT_EQ(p->next->prev, p);
        v.push_back(p);
        p = p->next;
    } while (p != head && v.size() < 10000);
    return v;
}

// Holds a header for the length of a scope and releases it in the destructor. The curve and
// surface stay with their own smart pointers; the tests declare those first, so that they are
// destroyed after the header that refers to them. Pass it by reference, since every object's
// destructor releases the header it holds.
struct Hdr {
    KS_XCS_HEADER *h = nullptr;
    Hdr(ks_curve *c, ks_surface *s, double eps) : h(ks_bld_csxh_eps(c, s, eps, nullptr)) {}
    ~Hdr() { ks_db_csxh_eps(&h); }
    std::vector<ks_csxd_eps *> recs() const { return ring_of(h->csxd0); }
};

// Independent curve point from the stored knots and points.
std::vector<double> curve_point(const ks_curve *c, double t)
{
    // Only the first spline of the curve is evaluated, so the helper fits curves with a single
    // spline. Parameters outside that spline's domain are clamped to it.
    const ks_spline *bs = c->bs0;
    const CoxDeBoor b(spline_knots(bs), bs->m);
    std::vector<double> pts;
    for (auto &p : control_points(bs))
        pts.insert(pts.end(), p.begin(), p.end());
    // The domain runs from knot m - 1 counted from the front to the m-th knot counted from the
    // back; the knots outside these two only shape the end basis functions.
    const double lo = spline_knots(bs)[static_cast<size_t>(bs->m) - 1];
    const double hi = spline_knots(bs)[spline_knots(bs).size() - static_cast<size_t>(bs->m)];
    // The basis is half-open: keep the parameter just inside the domain.
    const double x = std::min(std::max(t, lo), hi - 1e-14 * (hi - lo));
    return b.point(pts, bs->dim, bs->rat, x);
}

double dist3(const double *a, const std::vector<double> &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// A bicubic graph surface (u, v, f(u, v)) over [0, 1]^2 with nu x nv spans:
// x and y control values at the Greville points, so they are exactly u and
// v, and the heights z given row by row.  Free-form (type 0).
ks_surface *graph_surface(int nu, int nv, const std::vector<double> &z)
{
    // Each end value stands three times in the knot vector, as many times as the degree. For n = 2
    // this gives 0, 0, 0, 0.5, 1, 1, 1: seven knots for five control points.
    auto knots = [](int n) {
        std::vector<double> k = {0, 0};
        for (int i = 0; i <= n; ++i)
            k.push_back(static_cast<double>(i) / n);
        k.push_back(1);
        k.push_back(1);
        return k;
    };
    const std::vector<double> uk = knots(nu), vk = knots(nv);
    std::vector<double> pts;
    // q runs through z with u fastest, so z must hold (nu + 3) * (nv + 3) heights and the one at
    // column i, row j is z[j * (nu + 3) + i].
    size_t q = 0;
    for (int j = 0; j < nv + 3; ++j)
        for (int i = 0; i < nu + 3; ++i) {
            // The mean of three consecutive knots is the control value that makes x reproduce u.
            // For nu = 2 the columns get x = 0, 1/6, 1/2, 5/6, 1.
            pts.push_back((uk[static_cast<size_t>(i)] + uk[static_cast<size_t>(i) + 1] +
                           uk[static_cast<size_t>(i) + 2]) /
                          3.0);
            pts.push_back((vk[static_cast<size_t>(j)] + vk[static_cast<size_t>(j) + 1] +
                           vk[static_cast<size_t>(j) + 2]) /
                          3.0);
            pts.push_back(z[q++]);
        }
    return srftest::make_surface(3, 3, 3, uk, vk, pts);
}

// Crossings of a curve with a graph surface: the sign changes of
// g(t) = z(t) - f(x(t), y(t)) on a dense sample where the curve is over the
// domain's interior, refined by bisection.  slope receives |g'| estimates.
std::vector<double> graph_crossings(const ks_curve *c, const ks_surface *s, double t0, double t1,
                                    std::vector<double> *slope)
{
    // Height of the curve over the surface. It returns 0.0 when the point is off the domain or
    // within 1e-3 of its edge, and 0.0 is also a possible height, so callers must look at the flag
    // before using the value.
    auto g = [&](double t, bool *inside) {
        const std::vector<double> C = curve_point(c, t);
        *inside = C[0] > 1e-3 && C[0] < 1 - 1e-3 && C[1] > 1e-3 && C[1] < 1 - 1e-3;
        if (!*inside)
            return 0.0;
        // The curve's x and y can be passed straight in as u and v because graph_surface makes x =
        // u and y = v. On another kind of surface this difference would not vanish at a crossing.
        return C[2] - srftest::eval(s, C[0], C[1])[2];
    };
    std::vector<double> roots;
    const int N = 4000;
    bool in0 = false;
    double a = t0, ga = g(a, &in0);
    for (int i = 1; i <= N; ++i) {
        const double b = t0 + (t1 - t0) * i / N;
        bool in1 = false;
        const double gb = g(b, &in1);
        // Both samples must be inside, otherwise the 0.0 returned for an outside point would look
        // like a change of sign at the border. Two roots within one step leave the signs equal and
        // give no entry, so the result serves as a list of roots that must be found, not as a
        // complete count.
        if (in0 && in1 && ((ga < 0) != (gb < 0)) && ga != 0.0) {
            double lo = a, hi = b, glo = ga;
            // From a step of 2.5e-4, about 38 halvings bring the bracket below 1e-15. The limit of
            // 100 ends the loop where the spacing of doubles keeps the bracket from getting that
            // narrow.
            for (int k = 0; k < 100 && hi - lo > 1e-15; ++k) {
                const double mid = 0.5 * (lo + hi);
                bool im = false;
                const double gm = g(mid, &im);
                if ((gm < 0) == (glo < 0)) {
                    lo = mid;
                    glo = gm;
                } else {
                    hi = mid;
                }
            }
            roots.push_back(0.5 * (lo + hi));
            // The slope is that of the chord between the two samples, not of the shrunken bracket,
            // where rounding would dominate the quotient. Entries stay in step with roots.
            if (slope)
                slope->push_back(std::fabs(gb - ga) / (b - a));
        }
        a = b;
        ga = gb;
        in0 = in1;
    }
    return roots;
}

// Side codes that the tests accept in no finished record. They are checked after successful runs
// and after an aborted one.
bool working_code(int c) { return c == 3 || c == -3 || c == 4 || c == -4 || c == 99; }

// Checks every record against the geometry: C on the curve at t, S on the
// surface at uv, dist within eps, and final side codes only.
void expect_sound_records(const Hdr &H, double eps)
{
    double prev = -1e300;
    for (ks_csxd_eps *r : H.recs()) {
        // Parameters must not decrease from the head on; equal neighbours are allowed. The check
        // thus also requires csxd0 to be the record with the smallest t.
        EXPECT_GE(r->t, prev);
        prev = r->t;
        EXPECT_LE(r->dist, eps + KS_tol_dist) << "t " << r->t;
        EXPECT_LT(dist3(r->C, curve_point(H.h->crv, r->t)), 1e-9);
        // The comparison assumes the parameter domain [0, 1]^2 and covers records strictly inside
        // it. For a record on an edge, S is not compared with the surface here.
        if (r->uv[0] > 0 && r->uv[0] < 1 && r->uv[1] > 0 && r->uv[1] < 1) {
            EXPECT_LT(dist3(r->S, srftest::eval(H.h->srf, r->uv[0], r->uv[1])), 1e-9);
        }
        EXPECT_FALSE(working_code(r->from)) << r->from;
        EXPECT_FALSE(working_code(r->to)) << r->to;
    }
}

// z = 0.05 + a gentle bicubic bump: no analytic type.
ks_surface *bump_surface()
{
    // The four inner control heights become 0.15 and the other twelve stay 0.05. The surface lies
    // within the hull of its control points, so its height stays between these two values; the
    // tests below choose their distances by that.
    std::vector<double> z(16, 0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            z[static_cast<size_t>(j * 4 + i)] = 0.05 + 0.1 * ((i == 1 || i == 2) && (j == 1 || j == 2));
    return graph_surface(1, 1, z);
}

} // namespace

// ------------------------------------------------------------ early exits

TEST(CurveSurfaceDriver, NullArgumentsDoNothing)
{
    CurvePtr c(topotest::line({0.5, 0.5, -1}, {0.5, 0.5, 1}));
    SurfacePtr s(bump_surface());
    // The 7 is a marker: the expected 0 afterwards can only come from the call writing it. The
    // other tests that start with 7 use it the same way.
    int err = 7;
    EXPECT_EQ(ks_x_crv_srf_eps(nullptr, &err), 0);
    EXPECT_EQ(err, 0);
    Hdr none(nullptr, s.get(), 0.0);
    err = 7;
    ks_x_crv_srf_eps(none.h, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(none.h->csxd0, nullptr);
    Hdr nosrf(c.get(), nullptr, 0.0);
    err = 7;
    ks_x_crv_srf_eps(nosrf.h, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(nosrf.h->csxd0, nullptr);
    // The error pointer itself may be null as well.
    EXPECT_EQ(ks_x_crv_srf_eps(nosrf.h, nullptr), 0);
}

TEST(CurveSurfaceDriver, FarCurveLeavesRingAndEndsAlone)
{
    // The curve's start record already in the ring must not get an end mark.
    CurvePtr c(topotest::line({0.5, 0.5, 1.0}, {0.5, 0.5, 2.0}));
    SurfacePtr s(bump_surface());
    for (double eps : {0.0, 0.5}) {
        Hdr H(c.get(), s.get(), eps);
        const double uv[2] = {0.5, 0.5};
        const double C[3] = {0.5, 0.5, 1.0}, S[3] = {0.5, 0.5, 0.15};
        ks_csxd_eps *r = ks_bld_csxd_eps(0.0, uv, C, S);
        r->from = 1;
        r->to = 1;
        // The record is hung into the header by hand, as if an earlier run had left it. It counts
        // as a ring of one, with next and prev leading back to itself, which recs() relies on.
        H.h->csxd0 = r;
        int err = 7;
        ks_x_crv_srf_eps(H.h, &err);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(H.recs().size(), 1u);
        // With eps 0.5 the boxes (gap 0.85) are still apart.
        EXPECT_EQ(r->from, 1);
        EXPECT_EQ(r->to, 1);
    }
    // Within KS_tol_dist + eps the boxes meet: the ends are marked.
    Hdr H(c.get(), s.get(), 0.9);
    const double uv[2] = {0.5, 0.5};
    const double C[3] = {0.5, 0.5, 1.0}, S[3] = {0.5, 0.5, 0.15};
    ks_csxd_eps *r = ks_bld_csxd_eps(0.0, uv, C, S);
    r->from = 1;
    r->to = 1;
    H.h->csxd0 = r;
    int err = 7;
    ks_x_crv_srf_eps(H.h, &err);
    EXPECT_EQ(err, 0);
    // More records may join the one put in, so only a lower bound is checked. The mark is then
    // read through csxd0, which does not depend on r still being the head of the ring.
    ASSERT_GE(H.recs().size(), 1u);
    EXPECT_EQ(H.h->csxd0->from, -2);
}

TEST(CurveSurfaceDriver, SegmentBesideSurfaceBoxFindsNothing)
{
    // The segment's box overlaps the surface's box, its line passes beside it.
    for (int type : {0, int(KS_PLNQUAD)}) {
        SurfacePtr s(topotest::plane());
        s->stype = type;
        CurvePtr c(topotest::line({-0.5, 0.7, 0.0}, {0.3, 1.5, 0.0}));
        Hdr H(c.get(), s.get(), 1e-4);
        // The counter runs on across tests, so only its change during the call means anything.
        const unsigned long before = ks_crvsrf_engine_calls();
        int err = 7;
        ks_x_crv_srf_eps(H.h, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(H.h->csxd0, nullptr);
        EXPECT_EQ(ks_crvsrf_engine_calls(), before);
    }
}

TEST(CurveSurfaceDriver, NonFiniteToleranceIsRefused)
{
    CurvePtr c(topotest::line({0.5, 0.5, -1}, {0.5, 0.5, 1}));
    SurfacePtr s(bump_surface());
    for (double eps : {NAN, INFINITY}) {
        Hdr H(c.get(), s.get(), eps);
        // Here err starts at 0, the reverse of the other tests, because the call has to set it to
        // something else.
        int err = 0;
        ks_x_crv_srf_eps(H.h, &err);
        EXPECT_NE(err, 0);
        EXPECT_EQ(H.h->csxd0, nullptr);
    }
}

// ------------------------------------------------------------ plane cases

TEST(CurveSurfaceDriver, ArcCrossesPlaneTwiceOnBothRoutes)
{
    // z(t) = 4 (t - 0.25)(t - 0.75) over x in [0.1, 0.9]: crossings at t =
    // 0.25 and 0.75, first downwards then upwards.
    const double z0 = 4 * 0.25 * 0.75;            // z(0)
    const double z1 = z0 - 0.5 * 4 * 1.0;         // middle control point: z0 + z'(0)/2
    // With z0 = 0.75 the middle point is 0.75 - 2 = -1.25. At t = 0.5 the Bezier sum gives (0.75 -
    // 2.5 + 0.75) / 4 = -0.25, which agrees with 4 * 0.25 * (-0.25). The x values are evenly
    // spaced, so x = 0.1 + 0.8 t.
    CurvePtr c(topotest::curve(2, 0, 1, {{0.1, 0.5, z0}, {0.5, 0.5, z1}, {0.9, 0.5, z0}}));
    // The geometry stays the same and only stype changes, so the general route and the closed
    // forms must agree on parameters, order and side codes.
    for (int type : {0, int(KS_PLANE), int(KS_PLNQUAD)}) {
        SurfacePtr s(topotest::plane());
        s->stype = type;
        Hdr H(c.get(), s.get(), 1e-6);
        int err = 7;
        ks_x_crv_srf_eps(H.h, &err);
        EXPECT_EQ(err, 0) << type;
        auto R = H.recs();
        ASSERT_EQ(R.size(), 2u) << type;
        EXPECT_NEAR(R[0]->t, 0.25, 1e-9);
        EXPECT_NEAR(R[1]->t, 0.75, 1e-9);
        // On this plane 1 stands for the side with z > 0 and -1 for the side with z < 0. The arc
        // starts at z = 0.75, dips below at t = 0.25 and comes back up at t = 0.75.
        EXPECT_EQ(R[0]->from, 1) << type;
        EXPECT_EQ(R[0]->to, -1) << type;
        EXPECT_EQ(R[1]->from, -1) << type;
        EXPECT_EQ(R[1]->to, 1) << type;
        expect_sound_records(H, 1e-6);
    }
}

TEST(CurveSurfaceDriver, RecordsAtCurveEndsAreMarked)
{
    // Starts on the plane and goes up; ends on the plane coming from below.
    for (int type : {0, int(KS_PLANE)}) {
        SurfacePtr s(topotest::plane());
        s->stype = type;
        CurvePtr up(topotest::line({0.4, 0.4, 0.0}, {0.6, 0.6, 0.5}));
        Hdr H(up.get(), s.get(), 1e-6);
        int err = 7;
        ks_x_crv_srf_eps(H.h, &err);
        EXPECT_EQ(err, 0);
        auto R = H.recs();
        ASSERT_EQ(R.size(), 1u) << type;
        // The comparison is exact on purpose: a hit at a curve end has to carry the end parameter
        // itself, not a value close to it.
        EXPECT_EQ(R[0]->t, 0.0);
        // -2 marks the side on which the curve does not exist: from at the start of the curve, and
        // to at its end in the second half of the test.
        EXPECT_EQ(R[0]->from, -2);
        EXPECT_EQ(R[0]->to, 1);

        CurvePtr down(topotest::line({0.4, 0.4, -0.5}, {0.6, 0.6, 0.0}));
        Hdr H2(down.get(), s.get(), 1e-6);
        ks_x_crv_srf_eps(H2.h, &err);
        EXPECT_EQ(err, 0);
        R = H2.recs();
        ASSERT_EQ(R.size(), 1u) << type;
        EXPECT_EQ(R[0]->t, 1.0);
        EXPECT_EQ(R[0]->from, -1);
        EXPECT_EQ(R[0]->to, -2);
        expect_sound_records(H2, 1e-6);
    }
}

TEST(CurveSurfaceDriver, CurveInPlanarPatchLeavesAcrossUmax)
{
    SurfacePtr s(topotest::plane());
    s->stype = KS_PLNQUAD;
    CurvePtr c(topotest::line({0.5, 0.5, 0.0}, {1.5, 0.5, 0.0}));
    Hdr H(c.get(), s.get(), 1e-6);
    int err = 7;
    ks_x_crv_srf_eps(H.h, &err);
    EXPECT_EQ(err, 0);
    // The curve is x = 0.5 + t and lies in the patch until x = 1 at t = 0.5. One record stands for
    // the start, with -2 before it and 0 for running within the surface. The other stands for the
    // edge, with 0 before it and 2 for having left the patch.
    auto R = H.recs();
    ASSERT_EQ(R.size(), 2u);
    EXPECT_EQ(R[0]->t, 0.0);
    EXPECT_EQ(R[0]->from, -2);
    EXPECT_EQ(R[0]->to, 0);
    EXPECT_NEAR(R[1]->t, 0.5, 1e-12);
    EXPECT_NEAR(R[1]->uv[0], 1.0, 1e-12);
    EXPECT_EQ(R[1]->parallel, 1);
    EXPECT_EQ(R[1]->from, 0);
    EXPECT_EQ(R[1]->to, 2);
}

TEST(CurveSurfaceDriver, FreeformEdgeLeavingGetsTwoAfterGeneralStage)
{
    // The same situation on a free-form flat patch: the general stage's
    // records are finished, the edge record leaves the domain.
    SurfacePtr s(topotest::plane());
    CurvePtr c(topotest::line({0.5, 0.5, 0.0}, {1.5, 0.5, 0.0}));
    Hdr H(c.get(), s.get(), 1e-6);
    int err = 7;
    ks_x_crv_srf_eps(H.h, &err);
    EXPECT_EQ(err, 0);
    auto R = H.recs();
    // The general stage may leave further records between the start and the edge, so just the
    // first and the last one are checked in detail.
    ASSERT_GE(R.size(), 2u);
    EXPECT_EQ(R.front()->t, 0.0);
    EXPECT_EQ(R.front()->from, -2);
    ks_csxd_eps *edge = R.back();
    EXPECT_NEAR(edge->uv[0], 1.0, 1e-12);
    EXPECT_EQ(edge->parallel, 1);
    EXPECT_EQ(edge->to, 2);
    // The curve comes from within the patch, so the code for being off it may stand on the
    // outgoing side only.
    EXPECT_NE(edge->from, 2);
    expect_sound_records(H, 1e-6);
}

TEST(CurveSurfaceDriver, SplineSpanBySpanOnAnalyticSurface)
{
    // Three straight spans, the middle one crossing the plane at t = 1.5.
    SurfacePtr s(topotest::plane());
    s->stype = KS_PLANE;
    SplinePtr bs(clamped_spline(1, {0, 1, 2, 3}, {{0.1, 0.1, 1.0}, {0.3, 0.3, 0.5},
                                                  {0.5, 0.5, -0.5}, {0.7, 0.7, -1.0}}));
    // This curve only serves to build the header. The spline handed to the routine is a separate
    // one, and the expected C[0] = 0.4 is its point halfway between x = 0.3 and x = 0.5.
    CurvePtr c(topotest::line({0, 0, 0}, {1, 1, 1}));
    Hdr H(c.get(), s.get(), 1e-6);
    // The cursor is moved away from the first knot beforehand, so the test shows that the routine
    // neither depends on where it stands nor leaves it there.
    bs->node = bs->node0->next->next;
    int err = 0;
    EXPECT_EQ(ks_x_bs_srf_spec_eps(bs.get(), H.h, &err), 0);
    EXPECT_EQ(err, 0);
    auto R = H.recs();
    ASSERT_EQ(R.size(), 1u);
    EXPECT_NEAR(R[0]->t, 1.5, 1e-12);
    EXPECT_NEAR(R[0]->C[0], 0.4, 1e-12);
    EXPECT_EQ(R[0]->from, 1);
    EXPECT_EQ(R[0]->to, -1);
    EXPECT_EQ(bs->node, bs->node0);

    // A spline without a span only has its cursor set.
    SplinePtr empty(clamped_spline(1, {0, 1}, {{0.1, 0.1, 1.0}, {0.3, 0.3, -1.0}}));
    // Making the last knot node equal to the first leaves no span to visit. The null cursor shows
    // that the call still sets it to node0.
    empty->noden = empty->node0;
    empty->node = nullptr;
    Hdr H2(c.get(), s.get(), 1e-6);
    err = 0;
    ks_x_bs_srf_spec_eps(empty.get(), H2.h, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(H2.h->csxd0, nullptr);
    EXPECT_EQ(empty->node, empty->node0);
    // Puts the end node back, so that the spline is whole again when its owner releases it.
    empty->noden = empty->node0->next;
}

// ------------------------------------------------------- free-form surfaces

TEST(CurveSurfaceDriver, SegmentCrossesBicubicOnce)
{
    SurfacePtr s(bump_surface());
    // The height is z = -0.4 + 1.2 t and the surface lies between 0.05 and 0.15, so a crossing
    // must fall between t = 0.375 and t = 0.458. The segment rises through the surface there,
    // hence -1 before and 1 after.
    CurvePtr c(topotest::line({0.2, 0.3, -0.4}, {0.7, 0.6, 0.8}));
    const double eps = 1e-6;
    Hdr H(c.get(), s.get(), eps);
    int err = 7;
    ks_x_crv_srf_eps(H.h, &err);
    EXPECT_EQ(err, 0);
    auto R = H.recs();
    ASSERT_EQ(R.size(), 1u);
    auto truth = graph_crossings(c.get(), s.get(), 0, 1, nullptr);
    ASSERT_EQ(truth.size(), 1u);
    EXPECT_NEAR(R[0]->t, truth[0], 1e-9);
    EXPECT_LE(R[0]->dist, eps);
    EXPECT_EQ(R[0]->from, -1);
    EXPECT_EQ(R[0]->to, 1);
    expect_sound_records(H, eps);
}

TEST(CurveSurfaceDriver, KeptTreesGiveIdenticalRecords)
{
    SurfacePtr s(graph_surface(3, 3, std::vector<double>(36, 0.0)));
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> h(-0.3, 0.3);
    // Replaces the zero heights in place, row by row through vnext and along each row through
    // unext. This must happen before the first intersection call, so that boxes and trees are
    // built from the final heights. The fixed seed keeps the case repeatable.
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            n->Pw[2] = h(rng);
    CurvePtr c(topotest::spline_curve(3, {0, 1, 2},
                                      {{0.1, 0.2, -0.5}, {0.3, 0.9, 0.8}, {0.6, 0.1, -0.8},
                                       {0.8, 0.7, 0.6}, {0.9, 0.4, -0.4}}));
    // Null pointers ask the first call to build both trees and hand them back. From then on they
    // belong to the test, which passes them to the second call and frees them at the end.
    ks_box_tr *ct = nullptr, *st = nullptr;
    Hdr A(c.get(), s.get(), 1e-7);
    int err = 7;
    ks_x_crv_srf_dat(A.h, &err, &ct, &st);
    EXPECT_EQ(err, 0);
    ASSERT_NE(ct, nullptr);
    ASSERT_NE(st, nullptr);
    EXPECT_NE(st->left, nullptr); // splits stay with the kept tree
    ks_box_tr *ct0 = ct, *st0 = st, *stl = st->left;
    Hdr B(c.get(), s.get(), 1e-7);
    ks_x_crv_srf_dat(B.h, &err, &ct, &st);
    EXPECT_EQ(err, 0);
    // Unchanged addresses show that the second run used the stored trees, including the split
    // already made below the surface root, and did not build new ones.
    EXPECT_EQ(ct, ct0);
    EXPECT_EQ(st, st0);
    EXPECT_EQ(st->left, stl);
    auto RA = A.recs(), RB = B.recs();
    ASSERT_EQ(RA.size(), RB.size());
    EXPECT_GE(RA.size(), 2u);
    for (size_t i = 0; i < RA.size(); ++i) {
        // Exact equality is intended: both runs work on the same trees and inputs, so not even the
        // last bit of a parameter may differ.
        EXPECT_EQ(RA[i]->t, RB[i]->t);
        EXPECT_EQ(RA[i]->uv[0], RB[i]->uv[0]);
        EXPECT_EQ(RA[i]->uv[1], RB[i]->uv[1]);
        EXPECT_EQ(RA[i]->from, RB[i]->from);
        EXPECT_EQ(RA[i]->to, RB[i]->to);
    }
    // The same records as without trees.
    Hdr C(c.get(), s.get(), 1e-7);
    ks_x_crv_srf_eps(C.h, &err);
    EXPECT_EQ(C.recs().size(), RA.size());
    expect_sound_records(A, 1e-7);
    ks_scv_tr_del(ct, 3);
    ks_spa_tr_del(st);
}

TEST(CurveSurfaceDriver, HostAbortFailsGeneralStage)
{
    SurfacePtr s(graph_surface(6, 6, std::vector<double>(81, 0.0)));
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> h(-0.2, 0.2);
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            n->Pw[2] = h(rng);
    CurvePtr c(topotest::spline_curve(3, {0, 1, 2, 3},
                                      {{0.05, 0.1, -0.3}, {0.3, 0.9, 0.3}, {0.5, 0.1, -0.3},
                                       {0.7, 0.9, 0.3}, {0.9, 0.2, -0.3}, {0.95, 0.9, 0.2}}));
    AbortHook hook(1);
    int err = 0;
    // One run may end before the next poll is due, so runs are repeated until a poll falls inside
    // one and the abort comes through as an error. The limit of 2000 keeps the test finite if that
    // never happens.
    int runs = 0;
    // The engine polls every 500 of its recursion calls, counted across runs.
    for (; runs < 2000 && err == 0; ++runs) {
        Hdr H(c.get(), s.get(), 1e-6);
        ks_x_crv_srf_eps(H.h, &err);
        if (err == 0)
            continue;
        EXPECT_EQ(err, 2);
        // The records found before the abort are still in the ring, and they too must have been
        // brought to final side codes.
        for (ks_csxd_eps *r : H.recs()) {
            EXPECT_FALSE(working_code(r->from));
            EXPECT_FALSE(working_code(r->to));
        }
    }
    EXPECT_EQ(err, 2);
    EXPECT_GT(g_abort_calls, 0);
}

TEST(CurveSurfaceDriver, AnalyticSurfaceBesideEverySplineRunsGeneralStage)
{
    // Two unjoined splines on either side of a plane patch: the curve's box
    // overlaps the surface's, no spline's box does.  The closed forms are
    // not taken, the general stage prunes both splines and finds nothing.
    SurfacePtr s(topotest::plane());
    s->stype = KS_PLANE;
    ks_curve *c = topotest::line({-1.0, 0.5, 0.0}, {-0.2, 0.5, 0.0});
    ks_curve *c2 = topotest::line({1.2, 0.5, 0.0}, {2.0, 0.5, 0.0}, 1.0, 2.0);
    ks_spline *b1 = c->bs0, *b2 = c2->bs0;
    // The second spline is taken away from its curve before that curve is deleted. Otherwise
    // ks_db_crv would release b2, which is about to become part of c.
    c2->bs0 = c2->bs = nullptr;
    c2->nbs = 0;
    ks_db_crv(&c2);
    // Links the two splines into a ring of two, so each is both successor and predecessor of the
    // other. Their x ranges are -1 to -0.2 and 1.2 to 2; the joint box covers the patch while each
    // single one stays 0.2 away from it.
    b1->next = b1->prev = b2;
    b2->next = b2->prev = b1;
    c->nbs = 2;
    c->form = -1;
    CurvePtr cp(c);
    Hdr H(c, s.get(), 1e-6);
    ks_box_tr *ct = nullptr;
    int err = 7;
    ks_x_crv_srf_dat(H.h, &err, &ct, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(H.h->csxd0, nullptr);
    // Only the general stage builds the curve tree.
    ASSERT_NE(ct, nullptr);
    ks_scv_tr_del(ct, 3);
}

// ------------------------------------------------------------ descent

TEST(CurveSurfaceDescent, StraightSegmentBesideControlNetCallsNoEngine)
{
    // A flat net along the diagonal x = y: its box is the unit square, but a
    // line at x - y = 0.8 passes beside the net itself.
    const std::vector<double> net = {0, 0, 0, 0.6, 0.4, 0, 0.4, 0.6, 0, 1, 1, 0};
    SurfacePtr s(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, net));
    // The segment's box, x from 0.5 to 1.5 and y from -0.3 to 0.7, overlaps the unit square.
    // Across the diagonal, however, x - y stays between -0.2 and 0.2 on the net and is 0.8 on the
    // line, so a test along that direction separates them.
    CurvePtr beside(topotest::line({0.5, -0.3, 0.0}, {1.5, 0.7, 0.0}));
    Hdr H(beside.get(), s.get(), 1e-6);
    unsigned long before = ks_crvsrf_engine_calls();
    int err = 7;
    ks_x_crv_srf_eps(H.h, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_crvsrf_engine_calls(), before);
    EXPECT_EQ(H.h->csxd0, nullptr);
    // The line through the net is handed to the engine.
    CurvePtr through(topotest::line({0.5, 0.4, -0.5}, {0.5, 0.4, 0.5}));
    Hdr H2(through.get(), s.get(), 1e-6);
    before = ks_crvsrf_engine_calls();
    ks_x_crv_srf_eps(H2.h, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_crvsrf_engine_calls(), before + 1);
    EXPECT_EQ(H2.recs().size(), 1u);
}

TEST(CurveSurfaceDescent, FarCurveBuildsNoTreeAndKeepsStoredOnes)
{
    SurfacePtr s(bump_surface());
    CurvePtr c(topotest::line({0.5, 0.5, 3.0}, {0.6, 0.5, 4.0}));
    Hdr H(c.get(), s.get(), 1e-6);
    ks_box_tr *ct = nullptr, *st = nullptr;
    int err = 7;
    // The boxes are apart, so the routine returns before it builds anything, and the two pointers
    // stay null even though both flags are set.
    ks_crvsrf_x_eps(H.h, &ct, &st, 1, 1, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ct, nullptr);
    EXPECT_EQ(st, nullptr);
    // In the second call a tree is already there and both flags are 0. The routine must neither
    // delete nor replace it, and the test remains its owner.
    st = ks_spa_tr_init(s.get());
    ks_box_tr *kept = st;
    ks_crvsrf_x_eps(H.h, &ct, &st, 0, 0, &err);
    EXPECT_EQ(st, kept);
    EXPECT_EQ(ct, nullptr);
    ks_spa_tr_del(st);
}

TEST(CurveSurfaceDescent, RefusedAllocationsWithKeptTrees)
{
    SurfacePtr s(bump_surface());
    CurvePtr c(topotest::curve(3, 0, 1, {{0.1, 0.2, -0.5}, {0.4, 0.9, 0.9}, {0.6, 0.1, -0.9},
                                         {0.9, 0.8, 0.5}}));
    Hdr ref(c.get(), s.get(), 1e-6);
    int err = 7;
    ks_crvsrf_x_eps(ref.h, nullptr, nullptr, 0, 0, &err);
    ASSERT_EQ(err, 0);
    const size_t n_ref = ref.recs().size();
    ASSERT_GE(n_ref, 1u);
    // Every pass repeats the whole run with a different k for the refused allocation. The loop
    // ends with the first pass in which nothing was refused, as k then lies beyond the last
    // allocation of the run.
    for (long k = 0;; ++k) {
        // The header is built outside the scope of the counting memory and freed outside it.
        // live() therefore covers only what the intersection run itself allocates, and the trees
        // and records must be freed before it is read.
        KS_XCS_HEADER *h = ks_bld_csxh_eps(c.get(), s.get(), 1e-6, nullptr);
        ASSERT_NE(h, nullptr);
        long refused = 0;
        size_t n = 0;
        {
            KsCountingMemory mem;
            ks_box_tr *ct = nullptr, *st = nullptr;
            mem.fail_once(k);
            err = 0;
            ks_crvsrf_x_eps(h, &ct, &st, 1, 1, &err);
            refused = mem.refusals();
            n = ring_of(h->csxd0).size();
            if (err == 0) {
                EXPECT_NE(ct, nullptr);
                EXPECT_NE(st, nullptr);
            }
            // A kept tree is sound after a failure: it still frees whole.
            ks_scv_tr_del(ct, 3);
            ks_spa_tr_del(st);
            ks_db_csxdl_eps(&h->csxd0);
            EXPECT_EQ(mem.live(), 0u) << k;
        }
        ks_db_csxh_eps(&h);
        if (refused == 0) {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(n, n_ref);
            break;
        }
        // A refusal that is not reported must have had no effect on the result, so the number of
        // records has to match the reference run.
        if (err == 0) {
            EXPECT_EQ(n, n_ref) << k;
        }
        ASSERT_LT(k, 100000);
    }
}

TEST(CurveSurfaceDescent, PatchRecordOfLeaf)
{
    SurfacePtr s(graph_surface(2, 1, std::vector<double>(20, 0.25)));
    ks_box_tr *root = ks_spa_tr_init(s.get());
    ASSERT_NE(root, nullptr);
    int kind = 0;
    ks_box_tr *halves[2] = {nullptr, nullptr};
    // The surface has two spans in u and one in v, so the first split is at u = 0.5 and halves[1]
    // covers u from 0.5 to 1. That half is a single patch and hence a leaf. Only the root is
    // deleted at the end.
    ASSERT_EQ(ks_spa_tr_spl(s.get(), root, &kind, halves), 0);
    ks_box_tr *leaf = halves[1];
    ks_biply *rec = nullptr;
    int err = 7;
    EXPECT_EQ(ks_pdat_s_init(leaf, s.get(), &rec, &err), 1);
    ASSERT_NE(rec, nullptr);
    // A leaf that has not been converted has nu = 1 here, as the test of refused conversions
    // shows. The 0 goes with the return value 1, which reports that the box was tightened.
    EXPECT_EQ(static_cast<ks_pa_rng *>(leaf->range)->nu, 0);
    EXPECT_EQ(rec->Bez->stype, 103);
    EXPECT_EQ(*rec->Bez->node0->u, 0.5);
    EXPECT_EQ(*rec->Bez->noden->u, 1.0);
    // The tightened box is that of the Bezier patch: x from 0.5 to 1.
    EXPECT_NEAR(leaf->box->min[0], 0.5, 1e-14);
    EXPECT_NEAR(leaf->box->max[0], 1.0, 1e-14);
    ks_db_biply(&rec);
    // A second call finds the box exact already.
    EXPECT_EQ(ks_pdat_s_init(leaf, s.get(), &rec, &err), 0);
    ks_db_biply(&rec);
    // Not a leaf.
    err = 0;
    // The root has been split and covers two patches, so there is no single Bezier patch to
    // return. The call reports 1 and leaves the record null.
    EXPECT_EQ(ks_pdat_s_init(root, s.get(), &rec, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(rec, nullptr);
    ks_spa_tr_del(root);
}

TEST(CurveSurfaceDescent, RefusedPatchConversionLeavesNothing)
{
    SurfacePtr s(bump_surface());
    // The bump surface has one span in each direction, so its root is already a leaf and can be
    // converted without a split.
    ks_box_tr *root = ks_spa_tr_init(s.get());
    ASSERT_NE(root, nullptr);
    for (long k = 0;; ++k) {
        ks_biply *rec = nullptr;
        int err = 0;
        int res;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            res = ks_pdat_s_init(root, s.get(), &rec, &err);
            if (mem.refusals() == 0) {
                ASSERT_NE(rec, nullptr);
                EXPECT_EQ(res, 1);
                ks_db_biply(&rec);
                break;
            }
            EXPECT_EQ(err, 1) << k;
            EXPECT_EQ(rec, nullptr) << k;
            EXPECT_EQ(res, 0);
            // A failed conversion must leave the leaf as it was. The loop depends on this too,
            // because it uses the same root for the next k.
            EXPECT_EQ(static_cast<ks_pa_rng *>(root->range)->nu, 1) << k;
            EXPECT_EQ(mem.live(), 0u) << k;
        }
    }
    ks_spa_tr_del(root);
}

// ------------------------------------------------------------ random cases

TEST(CurveSurfaceDriver, RandomCubicsAgainstRandomBicubics)
{
    std::mt19937 rng(2024);
    // The control points keep x and y between 0.1 and 0.9, and so does the curve, which lies
    // within their hull. It never reaches the 1e-3 border that graph_crossings leaves out, so no
    // root is lost at the edge of the domain.
    std::uniform_real_distribution<double> xy(0.1, 0.9), zc(-0.6, 0.6), zs(-0.3, 0.3);
    const double eps = 1e-7;
    int found = 0;
    for (int run = 0; run < 30; ++run) {
        // nu runs through 1, 2, 3 and nv changes every three runs, so the six combinations come up
        // five times each; run 4, for example, has nu = 2 and nv = 2.
        const int nu = 1 + run % 3, nv = 1 + (run / 3) % 2;
        std::vector<double> z(static_cast<size_t>((nu + 3) * (nv + 3)));
        for (double &v : z)
            v = zs(rng);
        SurfacePtr s(graph_surface(nu, nv, z));
        const int spans = 1 + run % 2;
        std::vector<double> breaks;
        for (int i = 0; i <= spans; ++i)
            breaks.push_back(i);
        std::vector<std::vector<double>> P;
        for (int i = 0; i < spans + 3; ++i)
            P.push_back({xy(rng), xy(rng), zc(rng)});
        CurvePtr c(topotest::spline_curve(3, breaks, P));
        Hdr H(c.get(), s.get(), eps);
        int err = 7;
        ks_x_crv_srf_eps(H.h, &err);
        EXPECT_EQ(err, 0) << run;
        std::vector<double> slope;
        auto truth = graph_crossings(c.get(), s.get(), 0, spans, &slope);
        auto R = H.recs();
        for (size_t i = 0; i < truth.size(); ++i) {
            if (slope[i] < 1e-2)
                continue; // near-tangential: not a clean transversal crossing
            // The search goes from each sampled root to the nearest record and not the other way
            // round, as the sampling can miss close pairs of roots. Records without a partner are
            // left to expect_sound_records.
            double best = 1e300;
            for (ks_csxd_eps *r : R)
                best = std::min(best, std::fabs(r->t - truth[i]));
            EXPECT_LT(best, 1e-9) << "run " << run << " root " << truth[i];
            ++found;
        }
        // Every record lies on both within eps; a record in the interior is
        // a root of the height difference.
        expect_sound_records(H, eps);
    }
    // Guards against an empty test: without it, a set of curves that never cross the surfaces
    // would pass unnoticed.
    EXPECT_GT(found, 20);
}

TEST(CurveSurfaceDriver, RandomCubicsAgainstSpheres)
{
    // Analytic route: crossings of a cubic with the unit sphere are the sign
    // changes of |C(t)|^2 - 1.
    std::mt19937 rng(99);
    std::uniform_real_distribution<double> co(-1.5, 1.5);
    SurfacePtr s(anasrf::sphere());
    const double eps = 1e-7;
    for (int run = 0; run < 20; ++run) {
        std::vector<std::vector<double>> P;
        for (int i = 0; i < 4; ++i)
            P.push_back({co(rng), co(rng), co(rng)});
        CurvePtr c(topotest::curve(3, 0, 1, P));
        Hdr H(c.get(), s.get(), eps);
        int err = 7;
        ks_x_crv_srf_eps(H.h, &err);
        EXPECT_EQ(err, 0);
        auto g = [&](double t) {
            auto C = curve_point(c.get(), t);
            return C[0] * C[0] + C[1] * C[1] + C[2] * C[2] - 1.0;
        };
        const int N = 4000;
        for (int i = 0; i < N; ++i) {
            double a = double(i) / N, b = double(i + 1) / N;
            double ga = g(a), gb = g(b);
            if ((ga < 0) == (gb < 0))
                continue;
            // The step is 1 / N, so the difference times N estimates the slope of g.
            // Near-tangential contacts are skipped, since their parameter is poorly determined.
            if (std::fabs(gb - ga) * N < 1e-2)
                continue;
            // a only moves to points where g has the sign of ga, so comparing with the original ga
            // stays correct throughout. 80 halvings take the bracket from 2.5e-4 down to rounding.
            for (int k = 0; k < 80; ++k) {
                const double mid = 0.5 * (a + b);
                if ((g(mid) < 0) == (ga < 0))
                    a = mid;
                else
                    b = mid;
            }
            const double root = 0.5 * (a + b);
            double best = 1e300;
            for (ks_csxd_eps *r : H.recs())
                best = std::min(best, std::fabs(r->t - root));
            EXPECT_LT(best, 1e-9) << run;
        }
        for (ks_csxd_eps *r : H.recs()) {
            EXPECT_LE(r->dist, eps + KS_tol_dist);
            auto C = curve_point(c.get(), r->t);
            // This recomputes the distance from the curve alone, without the record's own dist.
            // The bound of 2 * eps leaves room above the eps allowed for dist.
            EXPECT_NEAR(std::sqrt(C[0] * C[0] + C[1] * C[1] + C[2] * C[2]), 1.0, 2 * eps);
            EXPECT_FALSE(working_code(r->from));
            EXPECT_FALSE(working_code(r->to));
        }
    }
}

// ------------------------------------------------------- refused memory

TEST(CurveSurfaceDriver, RefusedAllocationsReportAndFree)
{
    SurfacePtr s(graph_surface(2, 2, std::vector<double>(25, 0.0)));
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> h(-0.3, 0.3);
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            n->Pw[2] = h(rng);
    CurvePtr c(topotest::curve(3, 0, 1, {{0.1, 0.2, -0.5}, {0.4, 0.9, 0.9}, {0.6, 0.1, -0.9},
                                         {0.9, 0.8, 0.5}}));
    SurfacePtr pl(topotest::plane());
    pl->stype = KS_PLANE;
    // The random surface has no analytic type and takes the general stage, while the plane takes
    // the closed-form route, so refusals are tried on the allocations of both.
    for (ks_surface *surf : {s.get(), pl.get()}) {
        // Reference run; also fills the objects' cached boxes and records.
        Hdr ref(c.get(), surf, 1e-6);
        int err = 7;
        // What this run caches stays with the curve and the surface. Filling those caches
        // beforehand keeps them out of the count of live memory in the loop below.
        ks_x_crv_srf_eps(ref.h, &err);
        ASSERT_EQ(err, 0);
        const size_t n_ref = ref.recs().size();
        ASSERT_GE(n_ref, 1u);
        long reported = 0, silent = 0;
        for (long k = 0;; ++k) {
            KS_XCS_HEADER *h = ks_bld_csxh_eps(c.get(), surf, 1e-6, nullptr);
            ASSERT_NE(h, nullptr);
            long refused = 0;
            size_t n = 0;
            {
                KsCountingMemory mem;
                mem.fail_once(k);
                err = 0;
                ks_x_crv_srf_eps(h, &err);
                refused = mem.refusals();
                // The records are counted before the ring is freed, and the ring is freed while
                // the counting memory is still in place, so that live() can be expected to be 0
                // after failed runs as well.
                n = ring_of(h->csxd0).size();
                ks_db_csxdl_eps(&h->csxd0);
                EXPECT_EQ(mem.live(), 0u) << k;
            }
            ks_db_csxh_eps(&h);
            if (refused == 0) {
                EXPECT_EQ(err, 0);
                EXPECT_EQ(n, n_ref);
                break;
            }
            // A refusal is reported, or did not change the result.
            if (err == 0) {
                EXPECT_EQ(n, n_ref) << k;
                ++silent;
            } else {
                ++reported;
                // 1 from the closed-form route, 2 from the general stage.
                EXPECT_EQ(err, surf == pl.get() ? 1 : 2) << k;
            }
            ASSERT_LT(k, 100000);
        }
        // Most allocations are needed for the result; the rest are caches.
        EXPECT_GT(reported, 0);
    }
}
