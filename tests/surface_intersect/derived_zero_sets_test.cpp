// Plane sections, silhouettes and draft curves, checked against independent
// truth: points of every curve lie on the plane (or satisfy the silhouette
// or draft condition) and on the surface, and a dense march over the
// surface's parameters finds no zero of the function away from the curves.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "error_hooks.h"
#include "ks_test.h"
#include "object/model/startup.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "random_surfaces.h"
#include "surface_fixtures.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_intersect/zero_sets/derived_zero_sets.h"
#include "eval/surface_eval.h"
#include "query/surface_closest/surface_closest_point.h"
#include "zero_set_bench_set.h"

namespace {

using Pt = std::array<double, 3>;

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The pointers are borrowed from the header's list, so they must be used before ks_db_ssxh frees
// the header. A null list gives an empty vector, but h itself is dereferenced and must not be
// null.
std::vector<ks_curve *> curves_of(const KS_XSS_3D_HEADER *h)
{
    std::vector<ks_curve *> out;
    const ks_crvs_list *l = reinterpret_cast<const ks_crvs_list *>(h->x_crvs);
    for (ks_crvs *c = l ? l->crvs0 : nullptr; c; c = c->next)
        out.push_back(c->crv);
    return out;
}

// One entry per segment in ring order, so the uv and the space curves taken from the same header
// pair up by index. A segment without the wanted curve still adds its null pointer, which the
// caller has to check.
std::vector<ks_curve *> curves_of(const KS_XSS_HEADER *h, bool uv)
{
    std::vector<ks_curve *> out;
    // The segments form a ring, not a null-terminated list: the walk ends on coming back to cseg0,
    // and an empty header has no first segment to start from.
    const ks_xss_crvseg *c0 = h->cseg0, *c = c0;
    if (c)
        do {
            out.push_back(uv ? c->pcrvA : c->crv);
            c = c->next;
        } while (c != c0);
    return out;
}

// Samples of every spline of the curve in order: n + 1 over each span of
// non-zero length.
std::vector<Pt> samples(ks_curve *crv, int n = 8)
{
    std::vector<Pt> out;
    // The splines of a curve are linked in a ring too, so bs0 is both the start and the stop mark,
    // and a curve of one spline is visited once.
    ks_spline *b0 = crv->bs0, *bs = b0;
    do {
        for (ks_cnode *a = bs->node0; a != bs->noden && a->next; a = a->next) {
            const double t0 = *a->t, t1 = *a->next->t;
            // Repeated knots give spans of zero length, which would only add copies of one point.
            // Written as a negation, the test also skips a span whose knots are not numbers.
            if (!(t1 > t0))
                continue;
            // Both ends are included, so a knot between two spans is sampled twice, once from each
            // side. That leaves zero-length polyline pieces, which polyline_distance has to
            // tolerate.
            for (int i = 0; i <= n; ++i) {
                // Starts at zero because the uv curves have dimension 2 and the third coordinate
                // would otherwise be left undefined.
                Pt P = {0, 0, 0};
                ks_eval1_0(t0 + (t1 - t0) * i / n, reinterpret_cast<ks_ob *>(bs), P.data());
                out.push_back(P);
            }
        }
        bs = bs->next;
    } while (bs != b0);
    return out;
}

// Sums n / 3 rounded up over the splines of the ring: an n of 3 counts as one span, 4 as two, 6 as
// two.
int span_count(ks_curve *crv)
{
    int n = 0;
    ks_spline *b0 = crv->bs0, *bs = b0;
    do {
        n += (bs->n + 2) / 3;
        bs = bs->next;
    } while (bs != b0);
    return n;
}

// Distance from P to the polyline through the samples.
double polyline_distance(const Pt &P, const std::vector<Pt> &pts)
{
    // Holds a squared distance until the return. With no points at all it stays at 1e300, so an
    // empty curve is reported as hugely far away instead of matching everything.
    double best = 1e300;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        double d[3], e[3];
        for (int k = 0; k < 3; ++k) {
            d[k] = pts[i + 1][k] - pts[i][k];
            e[k] = P[k] - pts[i][k];
        }
        const double dd = dot3(d, d);
        // The foot of P on the segment, held between its ends. For the segment (0,0,0) to (2,0,0)
        // and P = (3,1,0), 6 / 4 = 1.5 becomes 1, so the distance is to the end point, sqrt(2). A
        // zero-length segment uses its first point, which avoids dividing by zero.
        const double t = dd > 0 ? std::clamp(dot3(e, d) / dd, 0.0, 1.0) : 0.0;
        double r = 0;
        for (int k = 0; k < 3; ++k)
            r += (e[k] - t * d[k]) * (e[k] - t * d[k]);
        best = std::min(best, r);
    }
    // A single sample has no segment, so the loop above never runs and the distance to the point
    // itself is taken here.
    if (pts.size() == 1) {
        double r = 0;
        for (int k = 0; k < 3; ++k)
            r += (P[k] - pts[0][k]) * (P[k] - pts[0][k]);
        best = r;
    }
    return std::sqrt(best);
}

// Surface of the tests with its domain, a coarse sample grid and a
// closest-point search (nearest grid sample, then Gauss-Newton).
struct Srf {
    // Borrowed: the surface must outlive this object, which the tests ensure by holding a
    // SurfacePtr alongside it.
    ks_surface *s;
    double u0, u1, v0, v1;
    std::vector<std::array<double, 5>> grid; // u, v, P
    explicit Srf(ks_surface *surface) : s(surface)
    {
        const std::vector<double> uk = srftest::u_knots(s), vk = srftest::v_knots(s);
        // The domain leaves out the outer knots beyond the first and last mu of the vector. With
        // knots 0,0,0,1,1,1 and mu = 3, u0 is uk[2] = 0 and u1 is uk[3] = 1; v works the same way.
        u0 = uk[s->mu - 1], u1 = uk[uk.size() - s->mu];
        v0 = vk[s->mv - 1], v1 = vk[vk.size() - s->mv];
        // Gives 101 x 101 = 10201 samples with the domain borders included, far more than the
        // sixteen that distance() picks out.
        const int n = 100;
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const double u = u0 + (u1 - u0) * i / n, v = v0 + (v1 - v0) * j / n;
                double P[3];
                ks_eval_srf_0(u, v, s, P);
                grid.push_back({u, v, P[0], P[1], P[2]});
            }
    }
    void eval(double u, double v, double *P, double *Su = nullptr, double *Sv = nullptr) const
    {
        // Scratch space for the derivatives a caller does not ask for, since the evaluator is
        // always handed a place for both.
        double a[3], b[3];
        ks_eval_srf_1(u, v, s, P, Su ? Su : a, Sv ? Sv : b);
    }
    double gap(double u, double v, const Pt &X) const
    {
        double P[3];
        eval(u, v, P);
        return std::sqrt((P[0] - X[0]) * (P[0] - X[0]) + (P[1] - X[1]) * (P[1] - X[1]) +
                         (P[2] - X[2]) * (P[2] - X[2]));
    }
    // Gauss-Newton iterates from the kernel's closest point and from the
    // sixteen nearest grid samples (folded surfaces and seams have near
    // samples in several places); the smallest gap seen is the answer, an
    // upper bound proven by a point of the surface.
    // Stops as soon as a point within `enough` is found.
    double distance(const Pt &X, double enough = 1e-8) const
    {
        double best = 1e300;
        // Gauss-Newton from (u, v), keeping the smallest gap seen.
        auto descend = [&](double u, double v) {
            // A start outside the domain, whether from the kernel or from rounding, is pulled onto
            // its border before the surface is evaluated there.
            u = std::clamp(u, u0, u1), v = std::clamp(v, v0, v1);
            for (int it = 0; it < 30; ++it) {
                double P[3], Su[3], Sv[3];
                eval(u, v, P, Su, Sv);
                const double r[3] = {X[0] - P[0], X[1] - P[1], X[2] - P[2]};
                // Recorded before the step is solved, so the current point counts even if the loop
                // then stops, and a step that makes the gap worse cannot spoil the result.
                best = std::min(best, std::sqrt(dot3(r, r)));
                // Normal equations of the linearised problem: the matrix (a b; b c) times (du, dv)
                // equals (g0, g1), solved below by Cramer's rule.
                const double a = dot3(Su, Su), b = dot3(Su, Sv), c = dot3(Sv, Sv);
                const double g0 = dot3(Su, r), g1 = dot3(Sv, r), det = a * c - b * b;
                // Where Su and Sv are parallel or one of them vanishes, as at a pole, the step is
                // undefined. The negated comparison stops the loop for a determinant that is not a
                // number as well.
                if (!(std::fabs(det) > 1e-300))
                    break;
                const double du = (c * g0 - b * g1) / det, dv = (a * g1 - b * g0) / det;
                u = std::clamp(u + du, u0, u1);
                v = std::clamp(v + dv, v0, v1);
                // Tests the step before clamping, so a point held at the border by an outward step
                // does not count as converged and may use all thirty rounds.
                if (std::fabs(du) + std::fabs(dv) < 1e-13)
                    break;
            }
        };
        double uv[2] = {u0, v0};
        int err = 0;
        // The kernel's answer serves purely as a starting point. The gap is measured again in
        // descend, so a wrong parameter pair cannot make a point look closer than it is.
        if (ks_cls_pt_srf(s, X.data(), uv, &err) >= 0 && !err)
            descend(uv[0], uv[1]);
        // Callers pass half their tolerance as `enough`, which spares the scan of the whole grid
        // for the many samples that are already good.
        if (best < enough)
            return best;
        // Squared distance first and grid index second, so that sorting the pairs orders them by
        // distance.
        std::vector<std::pair<double, size_t>> near;
        for (size_t k = 0; k < grid.size(); ++k) {
            const auto &g = grid[k];
            near.push_back({(g[2] - X[0]) * (g[2] - X[0]) + (g[3] - X[1]) * (g[3] - X[1]) +
                                (g[4] - X[2]) * (g[4] - X[2]),
                            k});
        }
        // Only the first sixteen entries need to be in order; the rest of the 10201 are left
        // unsorted.
        std::partial_sort(near.begin(), near.begin() + 16, near.end());
        // The nearest sample is itself a point of the surface and so a valid bound. If it is
        // already close enough, the loop below does nothing.
        best = std::min(best, std::sqrt(near[0].first));
        for (int k = 0; k < 16 && best >= enough; ++k)
            descend(grid[near[k].second][0], grid[near[k].second][1]);
        return best;
    }
};

// Points where a scalar function of (u, v) changes sign along the edges of
// an n x n grid over the domain, each refined by bisection along its edge.
template <class F> std::vector<Pt> marched_zeros(const Srf &S, F f, int n)
{
    // Only sign changes between neighbouring grid points are seen: a zero the function touches
    // without crossing, or a loop lying wholly inside one cell, gives no point here.
    std::vector<Pt> out;
    auto at = [&](double u, double v) { return f(u, v); };
    auto refine = [&](double ua, double va, double ub, double vb) {
        // The ends of the bracket keep opposite signs throughout, fa being the sign at the a end.
        // Fifty halvings shrink the edge by 2^50, down to about rounding level.
        double fa = at(ua, va);
        for (int k = 0; k < 50; ++k) {
            const double um = 0.5 * (ua + ub), vm = 0.5 * (va + vb), fm = at(um, vm);
            // Zero counts as non-negative, here as in the scan below, so both agree on which side
            // a value that is exactly zero belongs to.
            if ((fm < 0) == (fa < 0))
                ua = um, va = vm, fa = fm;
            else
                ub = um, vb = vm;
        }
        Pt P;
        S.eval(0.5 * (ua + ub), 0.5 * (va + vb), P.data());
        out.push_back(P);
    };
    // Each grid value is computed once and stored row by row, since it is needed for up to four
    // edges.
    std::vector<double> val((n + 1) * (n + 1));
    auto U = [&](int i) { return S.u0 + (S.u1 - S.u0) * i / n; };
    auto V = [&](int j) { return S.v0 + (S.v1 - S.v0) * j / n; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i)
            val[j * (n + 1) + i] = at(U(i), V(j));
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            const double a = val[j * (n + 1) + i];
            // Each point looks only to its right and upward neighbour, so every edge is tested
            // once; the bounds on i and j keep the last column and row inside the array.
            if (i < n && (a < 0) != (val[j * (n + 1) + i + 1] < 0))
                refine(U(i), V(j), U(i + 1), V(j));
            if (j < n && (a < 0) != (val[(j + 1) * (n + 1) + i] < 0))
                refine(U(i), V(j), U(i), V(j + 1));
        }
    return out;
}

// Largest distance of the zeros from the nearest curve.
double worst_miss(const std::vector<Pt> &zeros, const std::vector<std::vector<Pt>> &curves)
{
    double worst = 0.0;
    for (const Pt &Z : zeros) {
        // With no curves this stays at 1e300, so a section that wrongly came back empty fails as
        // soon as the march finds a zero. With no zeros the function returns 0.
        double best = 1e300;
        for (const auto &c : curves)
            best = std::min(best, polyline_distance(Z, c));
        worst = std::max(worst, best);
    }
    return worst;
}

// Dividing by the length of N gives a true distance for normals that are not of unit length, such
// as (1, 2, 0). N must not be zero.
double plane_gap(const Pt &X, const double *P, const double *N)
{
    const double n = std::sqrt(dot3(N, N));
    return std::fabs((X[0] - P[0]) * N[0] + (X[1] - P[1]) * N[1] + (X[2] - P[2]) * N[2]) / n;
}

// Every sample of every curve lies within tol of the plane and the surface,
// and the march finds no zero farther than 10 tol from a curve.
void expect_plane_section(const Srf &S, const std::vector<ks_curve *> &crvs, const double *P,
                          const double *N, double tol, int march)
{
    std::vector<std::vector<Pt>> pts;
    for (ks_curve *c : crvs) {
        pts.push_back(samples(c));
        for (const Pt &X : pts.back()) {
            // A failed ASSERT leaves this helper only, not the test that called it, so the caller
            // still goes on to free its header.
            ASSERT_LT(plane_gap(X, P, N), tol);
            // The search may stop at half the tolerance, which is strictly inside the bound being
            // asserted.
            ASSERT_LT(S.distance(X, 0.5 * tol), tol);
        }
    }
    // Makes the function N.X - N.P, which is zero on the plane. N is not normalised, as only the
    // sign matters to the march.
    const double d = -dot3(N, P);
    auto f = [&](double u, double v) {
        double X[3];
        S.eval(u, v, X);
        return dot3(N, X) + d;
    };
    const std::vector<Pt> zeros = marched_zeros(S, f, march);
    if (!zeros.empty()) {
        EXPECT_LT(worst_miss(zeros, pts), 10.0 * tol);
    }
}

// A bicubic patch over [0, 1]^2 whose four inner control points are raised
// to height 1 (the rest at 0): its top is at z = 0.5625.
SurfacePtr bulge(int rational = 0)
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // The inner Bernstein weights at 0.5 add up to 3/8 + 3/8 = 0.75 in each direction, so
            // the top is 0.75 * 0.75 = 0.5625. Planes meant to cut the bulge must lie below that.
            const double z = (i == 1 || i == 2) && (j == 1 || j == 2) ? 1.0 : 0.0;
            // Evenly spaced control points make x = u and y = v. The rational form adds weights of
            // 1, so it is the same shape sent through the rational code.
            pts.insert(pts.end(), {i / 3.0, j / 3.0, z});
            if (rational)
                pts.push_back(1.0);
        }
    return srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts, rational,
                            rational);
}

// The half cylinder x^2 + y^2 = 1, y >= 0, 0 <= z <= 1: two rational
// quadratic quarter arcs in u (knot 0.5 between them), linear in v.
SurfacePtr half_cylinder()
{
    // The corner control point of a 90 degree arc needs the weight cos 45 = sqrt(0.5) for the
    // quadratic to be an exact circle; the arc ends have weight 1.
    const double w = std::sqrt(0.5);
    const double arc[5][3] = {{1, 0, 1}, {1, 1, w}, {0, 1, 1}, {-1, 1, w}, {-1, 0, 1}};
    std::vector<double> pts;
    for (int z = 0; z < 2; ++z)
        for (const auto &c : arc)
            pts.insert(pts.end(), {c[0], c[1], double(z), c[2]});
    return srftest::surface(3, 2, 1, {0, 0, 0.5, 0.5, 1, 1}, {0, 1}, pts, 1, 0);
}

struct DerivedZeroSets : ::testing::Test {};

TEST_F(DerivedZeroSets, CapOfABulgeIsOneClosedCurve)
{
    for (int rational = 0; rational < 2; ++rational) {
        SurfacePtr s = bulge(rational);
        // The height 0.3 lies between the rim at 0 and the top at 0.5625, so the plane cuts one
        // loop that stays clear of the patch border.
        const double P[3] = {0.5, 0.5, 0.3}, N[3] = {0.0, 0.0, 1.0};
        int err = 0;
        KS_XSS_3D_HEADER *h = ks_srf_contour(s.get(), P, N, 1e-4, &err);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(h->srfB, s.get());
        const std::vector<ks_curve *> c = curves_of(h);
        ASSERT_EQ(c.size(), 1u) << rational;
        EXPECT_EQ(c[0]->form, 1);
        expect_plane_section(Srf(s.get()), c, P, N, 1e-4, 200);
        ks_db_ssxh(&h);
    }
}

TEST_F(DerivedZeroSets, PlaneMissingTheSurfaceGivesNothing)
{
    SurfacePtr s = bulge();
    // The plane is 0.1 x + z = 5, while on the bulge 0.1 x + z stays below 1. Missing the surface
    // is not an error: a header is still returned, with no curves in it.
    const double P[3] = {0.0, 0.0, 5.0}, N[3] = {0.1, 0.0, 1.0};
    int err = 0;
    KS_XSS_3D_HEADER *h = ks_srf_contour(s.get(), P, N, 1e-3, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(curves_of(h).empty());
    ks_db_ssxh(&h);
}

TEST_F(DerivedZeroSets, DegreeSixSurfaceIsCutThroughTheGeneralProduct)
{
    // x = u, y = v, z a bump of degree 6 in u; rational (unit weights).
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 7; ++i)
            pts.insert(pts.end(), {i / 6.0, double(j), (i == 3 ? 2.0 : 0.5) * (i % 6 != 0), 1.0});
    SurfacePtr s = srftest::surface(3, 6, 1, {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1}, {0, 1}, pts, 1, 0);
    const double P[3] = {0.4, 0.0, 0.0}, N[3] = {1.0, 0.2, 0.2};
    int err = 0;
    KS_XSS_3D_HEADER *h = ks_srf_contour(s.get(), P, N, 1e-4, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(err, 0);
    const std::vector<ks_curve *> c = curves_of(h);
    ASSERT_FALSE(c.empty());
    expect_plane_section(Srf(s.get()), c, P, N, 1e-4, 200);
    // The same curves as the general entry with the general product.
    KS_XSS_3D_HEADER *g = ks_bld_ssxh(nullptr, s.get(), nullptr, nullptr, nullptr, 1e-4);
    // Plane coefficients as the general entry takes them: the section is where N.X + data[3] = 0,
    // here x + 0.2 y + 0.2 z - 0.4 = 0.
    double data[4] = {N[0], N[1], N[2], -dot3(N, P)};
    ks_contour(data, g, 1, &err);
    EXPECT_EQ(err, 0);
    const std::vector<ks_curve *> d = curves_of(g);
    ASSERT_EQ(d.size(), c.size());
    for (size_t k = 0; k < c.size(); ++k) {
        // Curves and samples are paired by index, so both entries must deliver the same curves in
        // the same order and with the same spans, equal to within a few units in the last place.
        const std::vector<Pt> a = samples(c[k], 20), b = samples(d[k], 20);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            for (int e = 0; e < 3; ++e)
                EXPECT_DOUBLE_EQ(a[i][e], b[i][e]);
    }
    ks_db_ssxh(&g);
    ks_db_ssxh(&h);
}

TEST_F(DerivedZeroSets, ParallelSilhouetteOfAHalfCylinderIsARuling)
{
    SurfacePtr s = half_cylinder();
    // The normal (cos a, sin a, 0) is square to W at a = 60 degrees, and at
    // a = 90 degrees (the knot line between the arcs) for W = (1, 0, 0).
    struct Case {
        // The first direction points to -30 degrees, 90 degrees away from the normal at 60. The
        // second has length 2, so the result must not depend on the length of W.
        double W[3];
        double angle;
    } cases[] = {{{std::cos(-M_PI / 6), std::sin(-M_PI / 6), 0.0}, M_PI / 3},
                 {{2.0, 0.0, 0.0}, M_PI / 2}};
    for (const Case &k : cases) {
        int err = 0;
        KS_XSS_3D_HEADER *h = ks_srf_horizon(s.get(), k.W, 0, 1e-4, &err);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(err, 0);
        const std::vector<ks_curve *> c = curves_of(h);
        ASSERT_FALSE(c.empty()) << k.angle;
        // The ruling may come back in several pieces, so the height range is gathered over all the
        // curves and must cover 0 to 1 as a whole.
        double zmin = 1e9, zmax = -1e9;
        for (ks_curve *crv : c)
            for (const Pt &X : samples(crv)) {
                EXPECT_NEAR(X[0], std::cos(k.angle), 1e-4);
                EXPECT_NEAR(X[1], std::sin(k.angle), 1e-4);
                zmin = std::min(zmin, X[2]);
                zmax = std::max(zmax, X[2]);
            }
        EXPECT_NEAR(zmin, 0.0, 1e-9) << k.angle;
        EXPECT_NEAR(zmax, 1.0, 1e-9) << k.angle;
        ks_db_ssxh(&h);
    }
}

TEST_F(DerivedZeroSets, DraftCurvesOfAHalfCylinderAreTwoRulings)
{
    SurfacePtr s = half_cylinder();
    // cos(a + 20 deg) = +-1/2: a = 40 and 100 degrees.
    const double V[3] = {3.0 * std::cos(-M_PI / 9), 3.0 * std::sin(-M_PI / 9), 0.0};
    KS_XSS_3D_HEADER *h = ks_bld_ssxh(nullptr, s.get(), nullptr, nullptr, nullptr, 1e-4);
    int err = 0;
    ks_draft(V, M_PI / 3, h, 1, &err);
    EXPECT_EQ(err, 0);
    const std::vector<ks_curve *> c = curves_of(h);
    ASSERT_EQ(c.size(), 2u);
    int near40 = 0, near100 = 0;
    for (ks_curve *crv : c) {
        const std::vector<Pt> pts = samples(crv);
        // The first sample fixes the ruling's angle and the others must share it. The half
        // cylinder covers 0 to 180 degrees, and the two rulings lie well away from the jump of
        // atan2.
        const double a = std::atan2(pts[0][1], pts[0][0]);
        for (const Pt &X : pts) {
            EXPECT_NEAR(std::hypot(X[0], X[1]), 1.0, 1e-4);
            EXPECT_NEAR(std::atan2(X[1], X[0]), a, 1e-4);
        }
        // 2 pi / 9 is 40 degrees and 5 pi / 9 is 100 degrees. Counting each one separately catches
        // the same ruling being returned twice.
        near40 += std::fabs(a - 2 * M_PI / 9) < 1e-4;
        near100 += std::fabs(a - 5 * M_PI / 9) < 1e-4;
    }
    EXPECT_EQ(near40, 1);
    EXPECT_EQ(near100, 1);
    ks_db_ssxh(&h);
}

TEST_F(DerivedZeroSets, FitflagZeroKeepsOneSpanPerPiece)
{
    // The tilted plane cuts the cylinder's four arcs in one closed ellipse.
    SurfacePtr s = srftest::cylinder();
    const double N[3] = {-0.3, 0.0, 1.0};
    // The plane -0.3 x + z = 0.5, the same one that passes through the point (0, 0, 0.5) used for
    // the check below.
    double data[4] = {N[0], N[1], N[2], -0.5};
    int spans[2] = {0, 0};
    for (int fitflag = 0; fitflag < 2; ++fitflag) {
        KS_XSS_3D_HEADER *h = ks_bld_ssxh(nullptr, s.get(), nullptr, nullptr, nullptr, 1e-4);
        int err = 0;
        ks_contour(data, h, fitflag, &err);
        EXPECT_EQ(err, 0);
        const std::vector<ks_curve *> c = curves_of(h);
        ASSERT_FALSE(c.empty());
        for (ks_curve *crv : c)
            spans[fitflag] += span_count(crv);
        // Only the fitted result is held to the tolerance. With the flag at 0 the test asks just
        // for the span count.
        if (fitflag) {
            const double P[3] = {0.0, 0.0, 0.5};
            expect_plane_section(Srf(s.get()), c, P, N, 1e-4, 100);
        }
        ks_db_ssxh(&h);
    }
    // One span for each of the four arcs, summed over all curves, so it does not matter how many
    // curves the ellipse is split into.
    EXPECT_EQ(spans[0], 4);
    EXPECT_GE(spans[1], 4);
}

TEST_F(DerivedZeroSets, PlaneSectionOfAPlaneHasUvLines)
{
    SurfacePtr s = srftest::unit_grid(3, 3);
    // The plane x + 2 y = 3.3, from 1.3 + 2 * 1.0.
    const double P[3] = {1.3, 1.0, 0.0}, N[3] = {1.0, 2.0, 0.0};
    int err = 0;
    KS_XSS_HEADER *h = ks_srf_contour_2crv(s.get(), P, N, 1e-6, &err);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h->srfA, nullptr);
    EXPECT_EQ(h->srfB, s.get());
    const std::vector<ks_curve *> uv = curves_of(h, true), xyz = curves_of(h, false);
    ASSERT_FALSE(uv.empty());
    for (size_t k = 0; k < uv.size(); ++k) {
        ASSERT_NE(uv[k], nullptr);
        ASSERT_NE(xyz[k], nullptr);
        EXPECT_EQ(uv[k]->dim, 2);
        ks_spline *b0 = uv[k]->bs0, *bs = b0;
        do {
            // The section of a flat grid is straight in the parameters, so degree 1 is expected
            // instead of a fitted curve of higher degree.
            EXPECT_EQ(bs->m, 1);
            bs = bs->next;
        } while (bs != b0);
        // The plane's own equation applied to (u, v), which holds because the grid has x = u and y
        // = v.
        for (const Pt &X : samples(uv[k], 20))
            EXPECT_NEAR(X[0] + 2.0 * X[1], 3.3, 1e-9);
    }
    expect_plane_section(Srf(s.get()), xyz, P, N, 1e-6, 60);
    ks_db_Hsegs(&h);
}

TEST_F(DerivedZeroSets, UvEntryClearsTheDerivationSlot)
{
    SurfacePtr s = bulge();
    // Both surface slots are filled on purpose, so the null srfA expected after the call must come
    // from the call itself.
    KS_XSS_HEADER *h = ks_bld_xss_Hsegs(s.get(), s.get(), 1e-4, 1e-4, nullptr, nullptr, nullptr);
    double data[4] = {0.0, 0.0, 1.0, -0.3};
    int err = 0;
    ks_contour_2crv(data, h, 1, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h->srfA, nullptr);
    EXPECT_EQ(h->srfB, s.get());
    const std::vector<ks_curve *> xyz = curves_of(h, false);
    ASSERT_EQ(xyz.size(), 1u);
    const double P[3] = {0.5, 0.5, 0.3}, N[3] = {0.0, 0.0, 1.0};
    expect_plane_section(Srf(s.get()), xyz, P, N, 1e-4, 100);
    // A second call starts afresh.
    ks_contour_2crv(data, h, 1, &err);
    EXPECT_EQ(curves_of(h, false).size(), 1u);
    ks_db_Hsegs(&h);
}

// A derivation callback that counts its calls.
int g_calls = 0;
// Passes its arguments on unchanged, so the zero set is the ordinary plane section and the count
// is the only difference.
ks_surface *counting_dot(ks_surface *patch, double *data)
{
    ++g_calls;
    return ks_bez_dot(patch, data);
}

TEST_F(DerivedZeroSets, GenericEntryTakesTheCallersFunction)
{
    SurfacePtr s = srftest::unit_grid(3, 2, 0.0, 0.0, 0.0, 0.5);
    KS_XSS_3D_HEADER *h = ks_bld_ssxh(nullptr, s.get(), nullptr, nullptr, nullptr, 1e-6);
    // The plane x + y = 2.5; its z coefficient is 0, so the heights of the grid play no part.
    double data[4] = {1.0, 1.0, 0.0, -2.5};
    // The counter is global and has to be reset here, or calls from an earlier run in the same
    // process would be added in.
    g_calls = 0;
    int err = 0;
    ks_derived_srf_zero(h, counting_dot, data, 1, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(g_calls, 6); // once per bispan
    const std::vector<ks_curve *> c = curves_of(h);
    ASSERT_EQ(c.size(), 1u);
    for (const Pt &X : samples(c[0], 20))
        EXPECT_NEAR(X[0] + X[1], 2.5, 1e-9);
    ks_db_ssxh(&h);
}

TEST_F(DerivedZeroSets, NonFiniteInputIsRefused)
{
    SurfacePtr s = bulge();
    const double nan = std::nan("");
    // `good` serves as point, normal and direction alike, so each call below has one bad argument
    // and the refusal can be traced to it.
    const double good[3] = {0.5, 0.5, 0.3}, bad[3] = {0.5, nan, 0.3};
    int err = 0;
    EXPECT_EQ(ks_srf_contour(s.get(), bad, good, 1e-3, &err), nullptr);
    EXPECT_EQ(ks_srf_contour(s.get(), good, bad, 1e-3, &err), nullptr);
    EXPECT_EQ(ks_srf_contour(s.get(), good, good, nan, &err), nullptr);
    EXPECT_EQ(ks_srf_horizon(s.get(), bad, 0, 1e-3, &err), nullptr);
    EXPECT_EQ(ks_srf_contour_2crv(s.get(), bad, good, 1e-3, &err), nullptr);
    EXPECT_EQ(ks_srf_contour(nullptr, good, good, 1e-3, &err), nullptr);
    KS_XSS_3D_HEADER *h = ks_bld_ssxh(nullptr, s.get(), nullptr, nullptr, nullptr, 1e-3);
    // These entries return nothing, so a refusal shows in the header instead: it must still hold
    // no curves after all three calls.
    ks_draft(bad, 0.3, h, 1, &err);
    ks_draft(good, nan, h, 1, &err);
    double data[4] = {0.0, 0.0, 1.0, nan};
    ks_contour(data, h, 1, &err);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(curves_of(h).empty());
    ks_db_ssxh(&h);
    // Null headers and headers without a surface do nothing.
    ks_contour(data, nullptr, 1, &err);
    KS_XSS_3D_HEADER *e = ks_bld_ssxh(nullptr, nullptr, nullptr, nullptr, nullptr, 1e-3);
    // All four values are finite, so the absent surface is the only reason left for doing nothing.
    double plane[4] = {0.0, 0.0, 1.0, -0.3};
    ks_contour(plane, e, 1, &err);
    EXPECT_EQ(err, 0);
    ks_db_ssxh(&e);
}

// ------------------------------------------------------------- randomised

TEST_F(DerivedZeroSets, RandomPlaneSectionsOfRandomBicubics)
{
    const double ftol = 1e-3;
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        const srftest::RandomShape shape = {3, 3, 3, 3, 0, 0, false, true};
        SurfacePtr s = srftest::random_surface(shape, seed);
        Srf S(s.get());
        // Seeded from the loop counter, so a failure can be repeated from the seed that
        // SCOPED_TRACE prints.
        std::mt19937 rng(seed * 7919u);
        std::uniform_real_distribution<double> unit(0.0, 1.0), coord(-1.0, 1.0);
        double P[3];
        S.eval(S.u0 + (S.u1 - S.u0) * unit(rng), S.v0 + (S.v1 - S.v0) * unit(rng), P);
        double N[3] = {coord(rng), coord(rng), coord(rng)};
        // A very short random normal has a poorly defined direction; setting z to 1 brings its
        // length to at least 1.
        if (std::sqrt(dot3(N, N)) < 0.1)
            N[2] = 1.0;
        int err = 0;
        KS_XSS_3D_HEADER *h = ks_srf_contour(s.get(), P, N, ftol, &err);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(err, 0);
        const std::vector<ks_curve *> c = curves_of(h);
        EXPECT_FALSE(c.empty()); // the plane passes through a point of the surface
        expect_plane_section(S, c, P, N, ftol, 150);

        ks_db_ssxh(&h);
    }
}

// The zero-set benchmark's surface: its plane section and its silhouette.
TEST_F(DerivedZeroSets, BenchmarkSectionAndSilhouetteAreAccurate)
{
    SurfacePtr s = zs_bench::wavy_bicubic();
    Srf S(s.get());
    const double tol = zs_bench::kFtol;
    int err = 0;
    KS_XSS_3D_HEADER *h = ks_srf_contour(s.get(), zs_bench::plane_point(),
                                         zs_bench::plane_normal(), tol, &err);
    EXPECT_EQ(err, 0);
    const std::vector<ks_curve *> c = curves_of(h);
    EXPECT_FALSE(c.empty());
    expect_plane_section(S, c, zs_bench::plane_point(), zs_bench::plane_normal(), tol, 200);
    ks_db_ssxh(&h);

    h = ks_srf_horizon(s.get(), zs_bench::view(), 0, tol, &err);
    EXPECT_EQ(err, 0);
    std::vector<std::vector<Pt>> pts;
    for (ks_curve *crv : curves_of(h)) {
        pts.push_back(samples(crv));
        for (const Pt &X : pts.back())
            ASSERT_LT(S.distance(X, 0.5 * tol), tol);
    }
    EXPECT_FALSE(pts.empty());
    const double *W = zs_bench::view();
    // The silhouette function is the surface normal Su x Sv dotted with the view direction. The
    // normal is left unscaled, since the march looks only at signs.
    auto f = [&](double u, double v) {
        double P[3], Su[3], Sv[3];
        S.eval(u, v, P, Su, Sv);
        const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                             Su[0] * Sv[1] - Su[1] * Sv[0]};
        return dot3(n, W);
    };
    const std::vector<Pt> zeros = marched_zeros(S, f, 200);
    EXPECT_LT(worst_miss(zeros, pts), 10.0 * tol);
    ks_db_ssxh(&h);
}

// ------------------------------------------------------ refused allocations

TEST_F(DerivedZeroSets, RefusedAllocationsFailCleanly)
{
    SurfacePtr s = bulge();
    const double P[3] = {0.5, 0.5, 0.3}, N[3] = {0.0, 0.0, 1.0};
    int err = 0;
    // Warm-up: the root workspace lives on between calls.
    KS_XSS_3D_HEADER *h = ks_srf_contour(s.get(), P, N, 1e-4, &err);
    // The counts from undisturbed runs are asserted to be 1 below, so the loop can use 1 as the
    // complete result.
    const size_t full = curves_of(h).size();
    ks_db_ssxh(&h);
    KS_XSS_HEADER *h2 = ks_srf_contour_2crv(s.get(), P, N, 1e-4, &err);
    const size_t full2 = curves_of(h2, false).size();
    ks_db_Hsegs(&h2);
    ASSERT_EQ(full, 1u);
    ASSERT_EQ(full2, 1u);
    for (int uv = 0; uv < 2; ++uv)
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            // Each round moves the refused allocation one further on, so every allocation of the
            // call is refused in turn until a round finishes with no refusal.
            mem.fail_once(k);
            err = 0;
            size_t got = 0;
            bool made = false;
            if (uv) {
                KS_XSS_HEADER *r = ks_srf_contour_2crv(s.get(), P, N, 1e-4, &err);
                made = r != nullptr;
                got = r ? curves_of(r, false).size() : 0;
                ks_db_Hsegs(&r);
            } else {
                KS_XSS_3D_HEADER *r = ks_srf_contour(s.get(), P, N, 1e-4, &err);
                made = r != nullptr;
                got = r ? curves_of(r).size() : 0;
                ks_db_ssxh(&r);
            }
            // Checked after the header has been freed, so any block still live was lost on the
            // failure path. The warm-up matters here: a workspace first made inside this scope
            // would be counted too.
            EXPECT_EQ(mem.live(), 0u) << uv << " " << k;
            // No refusal means k has passed the last allocation of the call: the result must then
            // be complete, and the loop ends.
            if (mem.refusals() == 0) {
                EXPECT_EQ(got, 1u);
                break;
            }
            // A refusal is reported, never passed off as a smaller result.
            if (made && err == 0)
                EXPECT_EQ(got, 1u) << uv << " " << k;
            else
                EXPECT_TRUE(!made || err != 0) << uv << " " << k;
        }
}

// The clean-up releases every workspace the kernel made since the last
// one, also those a section makes anew after an earlier clean-up: a
// section run between two clean-ups leaves no block behind, each time.
TEST_F(DerivedZeroSets, SectionsBetweenCleanUpsLeaveNothingLive)
{
    SurfacePtr s = bulge();
    const double P[3] = {0.5, 0.5, 0.3}, N[3] = {0.0, 0.0, 1.0};
    // Whatever earlier tests left in the pools goes before the hooks count.
    ks_cleanup();
    for (int round = 0; round < 3; ++round) {
        // Made before the section, so the workspace built in this round is counted. The earlier
        // clean-up emptied the pools, so each round has to build it anew.
        KsCountingMemory mem;
        int err = 0;
        KS_XSS_3D_HEADER *h = ks_srf_contour(s.get(), P, N, 1e-4, &err);
        EXPECT_EQ(err, 0) << round;
        EXPECT_EQ(curves_of(h).size(), 1u) << round;
        ks_db_ssxh(&h);
        // Runs after the header is freed and before the live count is read, because the workspace
        // outlives the section and would otherwise show up as live blocks.
        EXPECT_EQ(ks_cleanup(), 0);
        EXPECT_EQ(mem.live(), 0u) << round;
        EXPECT_EQ(mem.wrong_sizes(), 0) << round;
    }
}

} // namespace
