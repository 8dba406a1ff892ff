// Samplers of the set fit, the tolerance defaults and the junction rule.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "fit/surface_set/boundary_samplers_internal.h"
#include "fit/surface_set/set_tolerances_internal.h"
#include "fit/surface_set/side_conditions_internal.h"
#include "ks_test.h"
#include "least_squares/surface_deviation.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "spline_fixtures.h"
#include "surface_set_fixtures.h"

namespace {

// A straight spline of degree m along x from 0 to len over the breaks (x is
// len times the parameter when the breaks run over [0, 1]).
ks_spline *line(int m, const std::vector<double> &breaks, double len, double y = 0.0)
{
    // Control points at the Greville abscissae of the clamped knots.
    std::vector<double> U;
    for (int i = 0; i <= m; ++i)
        U.push_back(breaks.front());
    for (size_t i = 1; i + 1 < breaks.size(); ++i)
        U.push_back(breaks[i]);
    for (int i = 0; i <= m; ++i)
        U.push_back(breaks.back());
    const int n = static_cast<int>(breaks.size()) - 1;
    std::vector<std::vector<double>> P;
    for (int i = 0; i < n + m; ++i) {
        double s = 0;
        for (int j = 1; j <= m; ++j)
            s += U[i + j];
        P.push_back({len * s / m, y, 0.0});
    }
    return clamped_spline(m, breaks, P);
}

struct Samples {
    int n = 0;
    double **p = nullptr;
    ~Samples() { ks_dal_pdps(&p, n, 3); }
};

// Samples whose x lies in (lo, hi].
int in_span(const Samples &s, double lo, double hi)
{
    int k = 0;
    for (int i = 1; i < s.n; ++i)
        if (s.p[i][0] > lo + 1e-12 && s.p[i][0] <= hi + 1e-12)
            ++k;
    return k;
}

} // namespace

// A field equal to KS_tol_dist stays, one just below takes its default and
// the record shows it.
TEST(SurfaceSetTolerances, DefaultsWrittenBack)
{
    const double eq = KS_tol_dist, below = std::nextafter(KS_tol_dist, 0.0);
    struct Case {
        double in;
        double dist_out, ang_out;
    } cases[] = {{eq, eq, eq},
                 {below, 1000.0 * KS_tol_dist, 0.017},
                 {0.0, 1000.0 * KS_tol_dist, 0.017},
                 {-1.0, 1000.0 * KS_tol_dist, 0.017},
                 {0.5, 0.5, 0.5}};
    for (const Case &c : cases) {
        ks_srf_set_tols t = {c.in, c.in, c.in, c.in, c.in, c.in};
        ASSERT_EQ(ks_srf_set_tols_default(&t), 0);
        EXPECT_EQ(t.srf_dist, c.dist_out) << c.in;
        EXPECT_EQ(t.bnd_dist, c.dist_out) << c.in;
        EXPECT_EQ(t.strip_dist, c.dist_out) << c.in;
        EXPECT_EQ(t.srf_ang, c.ang_out) << c.in;
        EXPECT_EQ(t.bnd_ang, c.ang_out) << c.in;
        EXPECT_EQ(t.strip_ang, c.ang_out) << c.in;
    }
    // Fields are treated one by one.
    ks_srf_set_tols t = {0.01, below, eq, 0.0, 2.0, below};
    ASSERT_EQ(ks_srf_set_tols_default(&t), 0);
    EXPECT_EQ(t.srf_dist, 0.01);
    EXPECT_EQ(t.bnd_dist, 1000.0 * KS_tol_dist);
    EXPECT_EQ(t.strip_dist, eq);
    EXPECT_EQ(t.srf_ang, 0.017);
    EXPECT_EQ(t.bnd_ang, 2.0);
    EXPECT_EQ(t.strip_ang, 0.017);
}

TEST(SurfaceSetTolerances, RefusesNullAndNonFinite)
{
    EXPECT_EQ(ks_srf_set_tols_default(nullptr), 1);
    for (double bad : {NAN, INFINITY, -INFINITY}) {
        ks_srf_set_tols t = {0.0, 0.0, 0.0, 0.0, 0.0, bad};
        EXPECT_EQ(ks_srf_set_tols_default(&t), 1);
        EXPECT_EQ(t.srf_dist, 0.0) << "record left as it was";
    }
}

// One span of arc length len at density 1: the count is len clamped by the
// degree; the samples run from a to b with the span's end exactly.
TEST(SurfaceSetSamplers, SpanCountsClampedByDegree)
{
    struct Case {
        int m;
        double len;
        int count;
    } cases[] = {{1, 3.0, 6},  {1, 8.5, 8},  {1, 50.0, 10}, {2, 3.0, 6},  {2, 15.0, 15},
                 {2, 90.0, 20}, {3, 3.0, 6}, {3, 20.0, 20}, {3, 500.0, 30}, {4, 3.0, 8},
                 {4, 25.0, 25}, {4, 500.0, 40}};
    for (const Case &c : cases) {
        ks_spline *bs = line(c.m, {0.0, 1.0}, c.len);
        Samples s;
        ASSERT_EQ(ks_bs_span_samples(bs, 0.0, 1.0, 1.0, &s.n, &s.p), 0);
        EXPECT_EQ(s.n, 1 + c.count) << c.m << " " << c.len;
        EXPECT_EQ(s.p[0][0], 0.0);
        EXPECT_NEAR(s.p[s.n - 1][0], c.len, 1e-9 * c.len);
        for (int i = 1; i < s.n; ++i)
            EXPECT_NEAR(s.p[i][0], c.len * i / c.count, 1e-9 * c.len) << c.m << " " << i;
        ks_db_bs(&bs);
    }
}

// Every span of a multi-span spline, degree 1, 3 and 4, gets a count within
// its degree's range, whatever its length.
TEST(SurfaceSetSamplers, PerSpanCountsWithinDegreeRange)
{
    struct Case {
        int m, lo, hi;
    } cases[] = {{1, 6, 10}, {3, 6, 30}, {4, 8, 40}};
    // Spans of parameter length 0.1, 0.4, 0.5 on a line of length 100:
    // arc lengths 10, 40, 50 at density 0.05 .. 2.
    const std::vector<double> br = {0.0, 0.1, 0.5, 1.0};
    for (const Case &c : cases)
        for (double d : {0.05, 0.3, 2.0}) {
            ks_spline *bs = line(c.m, br, 100.0);
            Samples s;
            ASSERT_EQ(ks_bs_span_samples(bs, 0.0, 1.0, d, &s.n, &s.p), 0);
            int total = 1;
            for (size_t k = 0; k + 1 < br.size(); ++k) {
                const int in = in_span(s, 100.0 * br[k], 100.0 * br[k + 1]);
                EXPECT_GE(in, c.lo) << c.m << " " << d << " " << k;
                EXPECT_LE(in, c.hi) << c.m << " " << d << " " << k;
                const double want = 100.0 * (br[k + 1] - br[k]) * d;
                if (want >= c.lo && want < c.hi) {
                    EXPECT_EQ(in, static_cast<int>(want)) << c.m << " " << d << " " << k;
                }
                total += in;
            }
            EXPECT_EQ(total, s.n);
            for (int i = 1; i < s.n; ++i)
                EXPECT_GT(s.p[i][0], s.p[i - 1][0]);
            ks_db_bs(&bs);
        }
}

// The span holding a loses the grid positions below a, the span holding b
// those above b; a range inside one span keeps at least a and b.
TEST(SurfaceSetSamplers, RangeEndsCutTheirSpans)
{
    ks_spline *bs = line(1, {0.0, 1.0}, 10.0); // count 10, grid step 0.1
    {
        Samples s;
        ASSERT_EQ(ks_bs_span_samples(bs, 0.25, 1.0, 1.0, &s.n, &s.p), 0);
        // Positions 0, 0.1, 0.2 lie below 0.25: 7 samples after a.
        EXPECT_EQ(s.n, 8);
        EXPECT_NEAR(s.p[0][0], 2.5, 1e-12);
        EXPECT_NEAR(s.p[7][0], 10.0, 1e-12);
    }
    {
        Samples s;
        ASSERT_EQ(ks_bs_span_samples(bs, 0.25, 0.75, 1.0, &s.n, &s.p), 0);
        // Below 0.25: 0, 0.1, 0.2; above 0.75: 1, 0.9, 0.8.
        EXPECT_EQ(s.n, 5);
        EXPECT_NEAR(s.p[4][0], 7.5, 1e-12);
    }
    for (auto r : {std::pair<double, double>{0.3, 0.31}, {0.0, 1e-6}, {0.999, 1.0}}) {
        Samples s;
        ASSERT_EQ(ks_bs_span_samples(bs, r.first, r.second, 1.0, &s.n, &s.p), 0);
        EXPECT_GE(s.n, 2);
        EXPECT_NEAR(s.p[0][0], 10.0 * r.first, 1e-12);
        EXPECT_NEAR(s.p[s.n - 1][0], 10.0 * r.second, 1e-12);
    }
    ks_db_bs(&bs);
}

TEST(SurfaceSetSamplers, RefusesBadRanges)
{
    ks_spline *bs = line(3, {0.0, 1.0}, 10.0);
    Samples s;
    EXPECT_EQ(ks_bs_span_samples(bs, 0.5, 0.5, 1.0, &s.n, &s.p), 1);
    EXPECT_EQ(ks_bs_span_samples(bs, 0.6, 0.5, 1.0, &s.n, &s.p), 1);
    EXPECT_EQ(ks_bs_span_samples(bs, NAN, 0.5, 1.0, &s.n, &s.p), 1);
    EXPECT_EQ(ks_bs_span_samples(bs, 0.0, INFINITY, 1.0, &s.n, &s.p), 1);
    EXPECT_EQ(ks_bs_span_samples(bs, 0.0, 1.0, 0.0, &s.n, &s.p), 1);
    EXPECT_EQ(ks_bs_span_samples(bs, 0.0, 1.0, NAN, &s.n, &s.p), 1);
    EXPECT_EQ(ks_bs_span_samples(nullptr, 0.0, 1.0, 1.0, &s.n, &s.p), 1);
    EXPECT_EQ(ks_crv_span_samples(nullptr, 0.0, 1.0, 1.0, &s.n, &s.p), 1);
    EXPECT_EQ(s.p, nullptr);
    ks_db_bs(&bs);
}

// A curve of two splines is walked spline by spline: the counts of both
// add up and the samples run across the joint.
TEST(SurfaceSetSamplers, CurveWalksItsSplines)
{
    ks_curve *crv = ks_bld_crv(3);
    ks_crv_app_bs(crv, line(3, {0.0, 1.0}, 12.0));
    ks_spline *b2 = line(1, {0.0, 1.0}, 8.0);
    for (ks_cnode *nd = b2->node0; nd && nd->Pw; nd = nd->next)
        nd->Pw[0] += 12.0;
    ks_crv_app_bs(crv, b2);
    ks_set_form_crv(crv);
    Samples s;
    ASSERT_EQ(ks_crv_span_samples(crv, 0.0, 2.0, 1.0, &s.n, &s.p), 0);
    EXPECT_EQ(s.n, 1 + 12 + 8);
    EXPECT_EQ(in_span(s, 0.0, 12.0), 12);
    EXPECT_EQ(in_span(s, 12.0, 20.0), 8);
    Samples t;
    ASSERT_EQ(ks_crv_span_samples(crv, 0.5, 1.5, 1.0, &t.n, &t.p), 0);
    EXPECT_NEAR(t.p[0][0], 6.0, 1e-9);
    EXPECT_NEAR(t.p[t.n - 1][0], 16.0, 1e-9);
    for (int i = 1; i < t.n; ++i)
        EXPECT_GT(t.p[i][0], t.p[i - 1][0]);
    ks_db_crv(&crv);
}

namespace {

struct SideOut {
    int cnt = 0, scnt = 0;
    double **p = nullptr, **nm = nullptr, **sp = nullptr;
    ~SideOut()
    {
        ks_dal_pdps(&p, cnt, 3);
        ks_dal_pdps(&nm, cnt, 3);
        ks_dal_pdps(&sp, scnt, 3);
    }
};

settest::Plane tilted()
{
    settest::Plane p;
    p.nu = p.nv = 2;
    p.W = 4.0;
    p.H = 2.0;
    p.a = 0.1;
    p.b = 0.2;
    p.c = 0.05;
    return p;
}

} // namespace

// Along a neighbour's side: the neighbour's points and unit normals at the
// side's parameters, and n strip points per sample k steps into it.
TEST(SurfaceSetSamplers, SideSamplesPointsNormalsStrips)
{
    const settest::Plane pl = tilted();
    ks_surface *J = settest::make(pl, 3);
    for (int M = 0; M < 4; ++M) {
        ks_spline *S = ks_srf_side_bs(J, M);
        ASSERT_NE(S, nullptr);
        const double N = 0.05;
        SideOut o;
        ASSERT_EQ(ks_srf_side_samples(J, M, S, 0.5, 1.5, 2, 3.0, 6, N, &o.cnt, &o.p, &o.nm, &o.scnt, &o.sp), 0);
        ASSERT_GE(o.cnt, 2);
        EXPECT_EQ(o.scnt, 6 * o.cnt);
        // The side parameter of sample i from its point.
        for (int i = 0; i < o.cnt; ++i) {
            const double s = M == 0 || M == 2 ? o.p[i][0] * pl.nu / pl.W : o.p[i][1] * pl.nv / pl.H;
            double u = s, v = s;
            if (M == 0) v = 0.0;
            if (M == 2) v = 2.0;
            if (M == 1) u = 2.0;
            if (M == 3) u = 0.0;
            EXPECT_LT(settest::dist3(o.p[i], pl.at(u, v)), 1e-9) << M << " " << i;
            EXPECT_LT(settest::dist3(o.nm[i], pl.normal(u, v)), 1e-9) << M << " " << i;
            // Strip steps along the cross parameter, N / |D| / n each.
            const double D = M == 0 || M == 2 ? std::hypot(pl.H / pl.nv, (pl.b + pl.c * pl.x(u)) * pl.H / pl.nv)
                                              : std::hypot(pl.W / pl.nu, (pl.a + pl.c * pl.y(v)) * pl.W / pl.nu);
            const double sg = N / D / 6.0;
            for (int k = 1; k <= 6; ++k) {
                double uk = u, vk = v;
                if (M == 0) vk += k * sg;
                if (M == 2) vk -= k * sg;
                if (M == 3) uk += k * sg;
                if (M == 1) uk -= k * sg;
                EXPECT_LT(settest::dist3(o.sp[i * 6 + k - 1], pl.at(uk, vk)), 1e-9) << M << " " << i << " " << k;
            }
        }
        ks_db_bs(&S);
    }
    ks_db_srf(&J);
}

// A deep strip stops at the neighbour's first span: a sixth of it per step.
TEST(SurfaceSetSamplers, SideStripShrinksToTheFirstSpan)
{
    const settest::Plane pl = tilted();
    ks_surface *J = settest::make(pl, 3);
    ks_spline *S = ks_srf_side_bs(J, 0);
    SideOut o;
    ASSERT_EQ(ks_srf_side_samples(J, 0, S, 0.0, 2.0, 3, 1.0, 6, 100.0, &o.cnt, &o.p, &o.nm, &o.scnt, &o.sp), 0);
    ASSERT_EQ(o.scnt, 6 * o.cnt);
    for (int i = 0; i < o.cnt; ++i) {
        const double u = o.p[i][0] * pl.nu / pl.W;
        for (int k = 1; k <= 6; ++k)
            EXPECT_LT(settest::dist3(o.sp[i * 6 + k - 1], pl.at(u, k / 6.0)), 1e-9);
    }
    ks_db_bs(&S);
    ks_db_srf(&J);
}

// Codes: 0 points only, 1 and negative codes points and normals, 2 or more
// strips too.  A reversed range gives the same samples in the other order.
TEST(SurfaceSetSamplers, SideSamplesByCodeAndDirection)
{
    const settest::Plane pl = tilted();
    ks_surface *J = settest::make(pl, 3);
    ks_spline *S = ks_srf_side_bs(J, 1);
    struct Case {
        int code;
        bool normals, strips;
    } cases[] = {{0, false, false}, {1, true, false}, {-1, true, false}, {-3, true, false}, {2, true, true}, {5, true, true}};
    for (const Case &c : cases) {
        SideOut f, r;
        ASSERT_EQ(ks_srf_side_samples(J, 1, S, 0.25, 1.75, c.code, 2.0, 6, 0.1, &f.cnt, &f.p, &f.nm, &f.scnt, &f.sp), 0);
        ASSERT_EQ(ks_srf_side_samples(J, 1, S, 1.75, 0.25, c.code, 2.0, 6, 0.1, &r.cnt, &r.p, &r.nm, &r.scnt, &r.sp), 0);
        EXPECT_EQ(f.nm != nullptr, c.normals) << c.code;
        EXPECT_EQ(f.sp != nullptr, c.strips) << c.code;
        ASSERT_EQ(f.cnt, r.cnt);
        EXPECT_EQ(f.scnt, r.scnt);
        for (int i = 0; i < f.cnt; ++i) {
            const int j = f.cnt - 1 - i;
            for (int e = 0; e < 3; ++e) {
                EXPECT_NEAR(f.p[i][e], r.p[j][e], 1e-12);
                if (c.normals) {
                    EXPECT_NEAR(f.nm[i][e], r.nm[j][e], 1e-12);
                }
                if (c.strips) {
                    for (int k = 0; k < 6; ++k)
                        EXPECT_NEAR(f.sp[i * 6 + k][e], r.sp[j * 6 + k][e], 1e-12);
                }
            }
        }
        EXPECT_NEAR(r.p[0][1], pl.y(1.75), 1e-9);
    }
    ks_db_bs(&S);
    ks_db_srf(&J);
}

namespace {

// A curve of one straight spline from A to B (parameters 0 .. 1).
ks_curve *segment_curve(const std::vector<double> &A, const std::vector<double> &B)
{
    ks_spline *bs = clamped_spline(1, {0.0, 1.0}, {A, B});
    ks_curve *c = ks_bld_crv(3);
    ks_crv_app_bs(c, bs);
    ks_set_form_crv(c);
    return c;
}

} // namespace

// A boundary curve across a neighbour: the samples are the neighbour's feet
// of the curve's points, with its normals, and strips step across the curve
// to the outward side or the other.
TEST(SurfaceSetSamplers, CurveOnSurfaceSamples)
{
    settest::Plane pl;
    pl.nu = pl.nv = 2;
    pl.W = pl.H = 2.0;
    pl.h = 1.0;
    pl.a = 0.3; // a plane z = 1 + 0.3 x
    ks_surface *J = settest::make(pl, 3);
    // The curve lies 0.01 above the plane along x at y = 0.4.
    ks_curve *g = segment_curve({0.5, 0.4, 1.16}, {1.5, 0.4, 1.46});
    const double uva[2] = {0.5, 0.4}, uvb[2] = {1.5, 0.4};
    const double nz = 1.0 / std::hypot(1.0, 0.3);
    const double Nrm[3] = {-0.3 * nz, 0.0, nz};
    for (int outward = 0; outward < 2; ++outward) {
        SideOut o;
        ASSERT_EQ(ks_crv_on_srf_samples(g, 0.0, 1.0, J, uva, uvb, 2, 10.0, 6, 0.3, outward, &o.cnt, &o.p, &o.nm,
                                        &o.scnt, &o.sp),
                  0);
        ASSERT_GE(o.cnt, 7);
        EXPECT_EQ(o.scnt, 6 * o.cnt);
        for (int i = 0; i < o.cnt; ++i) {
            EXPECT_NEAR(o.p[i][1], 0.4, 1e-9);
            EXPECT_NEAR(o.p[i][2], pl.z(o.p[i][0], 0.4), 1e-9) << "on the neighbour";
            for (int e = 0; e < 3; ++e)
                EXPECT_NEAR(o.nm[i][e], Nrm[e], 1e-9);
            // T = +x, T x N = -y, N x T = +y; steps of 0.05 in space.
            for (int k = 1; k <= 6; ++k) {
                const double *Q = o.sp[i * 6 + k - 1];
                EXPECT_NEAR(Q[0], o.p[i][0], 1e-9);
                EXPECT_NEAR(Q[1], 0.4 + (outward ? -1 : 1) * 0.05 * k, 1e-9);
            }
        }
        EXPECT_NEAR(o.p[0][0], 0.5, 1e-12);
        EXPECT_NEAR(o.p[o.cnt - 1][0], 1.5, 1e-12);
    }
    // Levels 0 and 1 leave out strips, level 0 the normals too.
    for (int L = 0; L < 2; ++L) {
        SideOut o;
        ASSERT_EQ(ks_crv_on_srf_samples(g, 0.0, 1.0, J, uva, uvb, L, 10.0, 6, 0.3, 1, &o.cnt, &o.p, &o.nm, &o.scnt,
                                        &o.sp),
                  0);
        EXPECT_EQ(o.nm != nullptr, L == 1);
        EXPECT_EQ(o.sp, nullptr);
        EXPECT_EQ(o.scnt, 0);
    }
    ks_db_crv(&g);
    ks_db_srf(&J);
}

// A curve point far from the neighbour has no foot: failure 2.
TEST(SurfaceSetSamplers, CurveOffTheSurfaceFailsProjection)
{
    settest::Plane pl;
    pl.nu = pl.nv = 1;
    ks_surface *J = settest::make(pl, 3);
    ks_curve *g = segment_curve({0.2, 0.5, 0.0}, {3.0, 0.5, 0.0});
    const double uva[2] = {0.2, 0.5}, uvb[2] = {1.0, 0.5};
    SideOut o;
    EXPECT_EQ(ks_crv_on_srf_samples(g, 0.0, 1.0, J, uva, uvb, 1, 10.0, 6, 0.1, 1, &o.cnt, &o.p, &o.nm, &o.scnt, &o.sp),
              2);
    EXPECT_EQ(o.p, nullptr);
    ks_db_crv(&g);
    ks_db_srf(&J);
}

// The junction rule on one side of three segments.
TEST(SurfaceSetJunctions, LevelsDecide)
{
    struct Case {
        int Lp, Ln;
        double A[3], B[3];             // expected points
        bool nA_from_B, nB_from_A, avg; // expected normals
    } cases[] = {
        {0, 0, {1, 0, 0}, {1, 0, 0}, false, false, false},  // midpoint
        {-1, 0, {1, 0, 0}, {1, 0, 0}, false, false, false}, // negative ranks as 0
        {0, 1, {2, 0, 0}, {2, 0, 0}, true, false, false},   // B wins the point (and a normal A has)
        {2, 0, {0, 0, 0}, {0, 0, 0}, false, true, false},   // A wins the point
        {1, 3, {2, 0, 0}, {2, 0, 0}, true, false, false},   // higher level wins point and normal
        {3, 1, {0, 0, 0}, {0, 0, 0}, false, true, false},
        {2, 2, {1, 0, 0}, {1, 0, 0}, false, false, true},   // equal positive: averaged
    };
    for (const Case &c : cases) {
        double a[3] = {0, 0, 0}, b[3] = {2, 0, 0};
        double na[3] = {0, 0, 1}, nb[3] = {0, 1, 0};
        double *pa[1] = {a}, *pb[1] = {b}, *qa[1] = {na}, *qb[1] = {nb};
        double **pts[2] = {pa, pb}, **nml[2] = {qa, qb};
        const int lv[2] = {c.Lp, c.Ln}, cnt[2] = {1, 1};
        ks_srf_set_jct_fix(2, lv, cnt, pts, nml);
        for (int e = 0; e < 3; ++e) {
            EXPECT_EQ(a[e], c.A[e]) << c.Lp << " " << c.Ln;
            EXPECT_EQ(b[e], c.B[e]) << c.Lp << " " << c.Ln;
        }
        const double r = std::sqrt(0.5);
        if (c.nA_from_B) {
            EXPECT_EQ(na[1], 1.0);
            EXPECT_EQ(nb[1], 1.0);
        } else if (c.nB_from_A) {
            EXPECT_EQ(nb[2], 1.0);
            EXPECT_EQ(na[2], 1.0);
        } else if (c.avg) {
            EXPECT_NEAR(na[1], r, 1e-15);
            EXPECT_NEAR(na[2], r, 1e-15);
            EXPECT_NEAR(nb[1], r, 1e-15);
            EXPECT_NEAR(nb[2], r, 1e-15);
        } else {
            EXPECT_EQ(na[2], 1.0);
            EXPECT_EQ(nb[1], 1.0);
        }
    }
}

// Equal positive levels with opposed normals: NB is turned first, the
// average taken, and NB keeps its own orientation.
TEST(SurfaceSetJunctions, OpposedNormalsAveragedWithNBNegated)
{
    double a[3] = {0, 0, 0}, b[3] = {0, 0, 2};
    const double r = std::sqrt(0.5);
    double na[3] = {1, 0, 0}, nb[3] = {0, -1, 0}; // na . nb = 0: no turn
    double nc[3] = {1, 0, 0}, nd[3] = {-r, r, 0}; // nc . nd < 0: turned
    {
        double *pa[1] = {a}, *pb[1] = {b}, *qa[1] = {na}, *qb[1] = {nb};
        double **pts[2] = {pa, pb}, **nml[2] = {qa, qb};
        const int lv[2] = {1, 1}, cnt[2] = {1, 1};
        ks_srf_set_jct_fix(2, lv, cnt, pts, nml);
        EXPECT_NEAR(na[0], r, 1e-15);
        EXPECT_NEAR(na[1], -r, 1e-15);
        EXPECT_NEAR(nb[0], r, 1e-15);
        EXPECT_NEAR(nb[1], -r, 1e-15);
        EXPECT_EQ(a[2], 1.0);
        EXPECT_EQ(b[2], 1.0);
    }
    {
        double c[3] = {0, 0, 0}, d[3] = {0, 0, 0};
        double *pa[1] = {c}, *pb[1] = {d}, *qa[1] = {nc}, *qb[1] = {nd};
        double **pts[2] = {pa, pb}, **nml[2] = {qa, qb};
        const int lv[2] = {4, 4}, cnt[2] = {1, 1};
        ks_srf_set_jct_fix(2, lv, cnt, pts, nml);
        // Midpoint of (1, 0, 0) and (r, -r, 0), made unit.
        const double mx = 0.5 * (1 + r), my = -0.5 * r, l = std::hypot(mx, my);
        EXPECT_NEAR(nc[0], mx / l, 1e-15);
        EXPECT_NEAR(nc[1], my / l, 1e-15);
        EXPECT_NEAR(nd[0], -mx / l, 1e-15) << "negated back";
        EXPECT_NEAR(nd[1], -my / l, 1e-15);
    }
}

// A segment of rank 0 that carries normals (a negative code of the refit)
// takes the ranked segment's normal with its point.
TEST(SurfaceSetJunctions, RankedSegmentsNormalFollowsItsPoint)
{
    for (int flip = 0; flip < 2; ++flip) {
        double a[3] = {0, 0, 0}, b[3] = {2, 0, 0};
        double na[3] = {0, 0, 1}, nb[3] = {0, 1, 0};
        double *pa[1] = {a}, *pb[1] = {b}, *qa[1] = {na}, *qb[1] = {nb};
        double **pts[2] = {pa, pb}, **nml[2] = {qa, qb};
        const int lv[2] = {flip ? 1 : -1, flip ? -2 : 1}, cnt[2] = {1, 1};
        ks_srf_set_jct_fix(2, lv, cnt, pts, nml);
        const double *w = flip ? na : nb;
        EXPECT_EQ(a[0], flip ? 0.0 : 2.0);
        EXPECT_EQ(b[0], a[0]);
        for (int e = 0; e < 3; ++e) {
            EXPECT_EQ(na[e], w[e]);
            EXPECT_EQ(nb[e], w[e]);
        }
    }
}

// A segment without normals next to one with: the point follows the
// levels, the lone normal is kept.
TEST(SurfaceSetJunctions, MissingNormalsLeftAlone)
{
    double a[3] = {0, 0, 0}, b[3] = {4, 0, 0};
    double nb[3] = {0, 0, 1};
    double *pa[1] = {a}, *pb[1] = {b}, *qb[1] = {nb};
    double **pts[2] = {pa, pb}, **nml[2] = {nullptr, qb};
    const int lv[2] = {2, 2}, cnt[2] = {1, 1};
    ks_srf_set_jct_fix(2, lv, cnt, pts, nml);
    EXPECT_EQ(a[0], 2.0);
    EXPECT_EQ(b[0], 2.0);
    EXPECT_EQ(nb[2], 1.0);
}

TEST(SurfaceSetSamplers, RefusedAllocationsFailWhole)
{
    const settest::Plane pl = tilted();
    settest::sweep(
        [](settest::Arm &arm) {
            ks_spline *bs = line(3, {0.0, 0.5, 1.0}, 10.0);
            arm.on();
            Samples s;
            const int rc = ks_bs_span_samples(bs, 0.1, 0.9, 1.0, &s.n, &s.p);
            arm.off();
            ks_db_bs(&bs);
            return rc;
        },
        "bs span samples");
    settest::sweep(
        [](settest::Arm &arm) {
            ks_curve *crv = ks_bld_crv(3);
            ks_crv_app_bs(crv, line(3, {0.0, 1.0}, 10.0));
            ks_set_form_crv(crv);
            arm.on();
            Samples s;
            const int rc = ks_crv_span_samples(crv, 0.1, 0.9, 1.0, &s.n, &s.p);
            arm.off();
            ks_db_crv(&crv);
            return rc;
        },
        "curve span samples");
    settest::sweep(
        [&](settest::Arm &arm) {
            ks_surface *J = settest::make(pl, 3);
            ks_spline *S = ks_srf_side_bs(J, 2);
            arm.on();
            SideOut o;
            const int rc = ks_srf_side_samples(J, 2, S, 1.5, 0.5, 2, 2.0, 6, 0.1, &o.cnt, &o.p, &o.nm, &o.scnt, &o.sp);
            arm.off();
            ks_db_bs(&S);
            ks_db_srf(&J);
            return rc;
        },
        "side samples");
    settest::sweep(
        [](settest::Arm &arm) {
            settest::Plane p;
            p.nu = p.nv = 2;
            p.W = p.H = 2.0;
            ks_surface *J = settest::make(p, 3);
            ks_curve *g = segment_curve({0.5, 0.4, 0.0}, {1.5, 0.4, 0.0});
            const double uva[2] = {0.5, 0.4}, uvb[2] = {1.5, 0.4};
            arm.on();
            SideOut o;
            const int rc = ks_crv_on_srf_samples(g, 0.0, 1.0, J, uva, uvb, 2, 10.0, 6, 0.3, 0, &o.cnt, &o.p, &o.nm,
                                                 &o.scnt, &o.sp);
            arm.off();
            ks_db_crv(&g);
            ks_db_srf(&J);
            return rc;
        },
        "curve on surface samples");
    settest::sweep(
        [&](settest::Arm &arm) {
            ks_surface *J = settest::make(pl, 3);
            arm.on();
            ks_spline *S = ks_srf_side_bs(J, 1);
            arm.off();
            const int rc = S ? 0 : 1;
            ks_db_bs(&S);
            ks_db_srf(&J);
            return rc;
        },
        "side spline");
}
