// One fitting iteration of the face-from-boundary engine: the test of the
// data against their tolerances, the knot refinement it drives, and the
// fits that it measures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fit/boundary_engine/engine_context.h"
#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/boundary_engine/fit_iterations.h"
#include "fit/boundary_engine/fit_iterations_internal.h"
#include "ks_test.h"
#include "least_squares/surface_deviation.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface_fixtures.h"

namespace {

struct BoundaryEngineIterations : BalancedMemoryTest {};

// A flat bicubic (degrees mu, mv) over [0, 1]^2 with nu x nv uniform spans:
// its point at (u, v) is (u, v, 0) (control points at the Greville
// abscissae).
ks_surface *flat(int nu, int nv, int mu = 3, int mv = 3)
{
    auto knots = [](int n, int m) {
        std::vector<double> k;
        for (int i = 0; i < m; ++i)
            k.push_back(0.0);
        for (int i = 1; i < n; ++i)
            k.push_back(double(i) / n);
        for (int i = 0; i < m; ++i)
            k.push_back(1.0);
        return k;
    };
    const std::vector<double> uk = knots(nu, mu), vk = knots(nv, mv);
    auto greville = [](const std::vector<double> &k, int m, int i) {
        double s = 0.0;
        for (int a = 0; a < m; ++a)
            s += k[static_cast<size_t>(i + a)];
        return s / m;
    };
    std::vector<double> pts;
    for (int j = 0; j < nv + mv; ++j)
        for (int i = 0; i < nu + mu; ++i)
            pts.insert(pts.end(), {greville(uk, mu, i), greville(vk, mv, j), 0.0});
    return srftest::make_surface(3, mu, mv, uk, vk, pts);
}

// A context whose surface and parameter surface are flat, with span
// tables; nothing else attached.
struct Context {
    ks_ffb *ffb = nullptr;
    Context(int nu, int nv, int maxu = 100, int maxv = 100, int modeu = 0, int modev = 0, int mu = 3,
            int mv = 3)
    {
        ffb = ks_ffb_create();
        const int spans[2] = {maxu, maxv}, modes[2] = {modeu, modev};
        EXPECT_EQ(ks_ffb_init(ffb, 0.0, 10, spans, modes), 0);
        ffb->srf = flat(nu, nv, mu, mv);
        ffb->psrf = flat(1, 1);
        EXPECT_EQ(ks_ffb_tables(ffb), 0);
    }
    ~Context() { ks_ffb_cleanup(&ffb); }
    void attach(ks_pnt_set *set)
    {
        if (!ffb->psets)
            ffb->psets = set;
        else
            ks_add_pnt_set(set, &ffb->psets);
        ++ffb->nshape;
    }
};

// n points on a row over the unit square at (u, v) = (x, y), z = 0 except
// those listed, which sit at height lift.
struct Row {
    std::vector<double> block;
    std::vector<double *> P;
    std::vector<double> nblock;
    std::vector<double *> N;
    Row(int n, const std::vector<int> &lifted, double lift)
    {
        block.resize(3 * static_cast<size_t>(n));
        nblock.resize(3 * static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            double *p = &block[3 * static_cast<size_t>(k)];
            p[0] = (k + 0.5) / n;
            p[1] = 0.3 + 0.4 * k / n;
            p[2] = 0.0;
            double *q = &nblock[3 * static_cast<size_t>(k)];
            q[0] = q[1] = 0.0;
            q[2] = 1.0;
        }
        for (int k : lifted)
            block[3 * static_cast<size_t>(k) + 2] = lift;
        for (int k = 0; k < n; ++k) {
            P.push_back(&block[3 * static_cast<size_t>(k)]);
            N.push_back(&nblock[3 * static_cast<size_t>(k)]);
        }
    }
    double **uv() const
    {
        double **uv = ks_al_pdps(static_cast<int>(P.size()), 2);
        for (size_t k = 0; k < P.size(); ++k) {
            uv[k][0] = P[k][0];
            uv[k][1] = P[k][1];
        }
        return uv;
    }
    ks_pnt_set *set(double tol, double atol, double frac, bool normals = false)
    {
        return ks_bld_pnt_set(static_cast<int>(P.size()), P.data(), normals ? N.data() : nullptr,
                              uv(), 1.0, tol, atol, frac);
    }
};

TEST_F(BoundaryEngineIterations, CheckFitCountsMissesAgainstTheFraction)
{
    struct Case {
        const char *what;
        double frac;
        std::vector<int> lifted;
        int want_ok;
    } cases[] = {
        {"frac 0.9, 2 misses of 20", 0.9, {3, 11}, 1},
        {"frac 0.9, 3 misses of 20", 0.9, {3, 11, 17}, 0},
        {"frac 1, one miss", 1.0, {5}, 0},
        {"frac 1, none", 1.0, {}, 1},
        {"frac 0, every point may miss", 0.0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1},
    };
    for (const Case &c : cases) {
        Context ctx(1, 1);
        Row row(20, c.lifted, 0.01);
        ks_pnt_set *set = row.set(1e-3, 0.001745, c.frac);
        ctx.attach(set);
        int ok = -5;
        double dev[2] = {7, 7};
        ASSERT_EQ(ks_ffb_check_fit(ctx.ffb, &ok, dev), 0) << c.what;
        EXPECT_EQ(ok, c.want_ok) << c.what;
        EXPECT_NEAR(dev[0], c.lifted.empty() ? 0.0 : 0.01, 1e-9) << c.what;
        EXPECT_EQ(dev[1], 0.0) << c.what; // no normals measured
        EXPECT_EQ(ctx.ffb->nbad[0][0], static_cast<int>(c.lifted.size())) << c.what;
        for (int k = 0; k < 20; ++k) {
            bool lifted = false;
            for (int l : c.lifted)
                lifted = lifted || l == k;
            // A distance miss pulls five times harder next time.
            EXPECT_EQ(set->pw[k], lifted ? 5.0 : 1.0) << c.what << " point " << k;
            // Signed along the surface normal (0, 0, 1): the foot lies below.
            EXPECT_NEAR(set->dev[k], lifted ? -0.01 : 0.0, 1e-9) << c.what << " point " << k;
        }
    }
}

TEST_F(BoundaryEngineIterations, CheckFitZeroWeightCountsGoodAndTolZeroIsNotMeasured)
{
    {
        Context ctx(1, 1);
        Row row(20, {4}, 0.5);
        ks_pnt_set *set = row.set(1e-3, 0.001745, 1.0);
        set->pw[4] = 0.0; // a point that could not be placed
        ctx.attach(set);
        int ok = 0;
        double dev[2];
        ASSERT_EQ(ks_ffb_check_fit(ctx.ffb, &ok, dev), 0);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(set->pw[4], 0.0);
        EXPECT_EQ(set->dev[4], -99.0);
        EXPECT_NEAR(dev[0], 0.0, 1e-12);
    }
    {
        // Hard points (tol 0) act through the hard table, not the test.
        Context ctx(1, 1);
        Row row(20, {4}, 0.5);
        ks_pnt_set *set = row.set(0.0, 0.001745, 1.0);
        ctx.attach(set);
        int ok = 0;
        double dev[2];
        ASSERT_EQ(ks_ffb_check_fit(ctx.ffb, &ok, dev), 0);
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(set->pw[4], 1.0);
        EXPECT_EQ(dev[0], 0.0);
    }
}

TEST_F(BoundaryEngineIterations, CheckFitNormalMissMultipliesNormalWeight)
{
    Context ctx(1, 1);
    Row row(20, {}, 0.0);
    // Point 7's normal is tilted by 0.01 rad; point 9's by 0.001 (within
    // the angle tolerance 0.001745).
    row.N[7][0] = std::sin(0.01), row.N[7][2] = std::cos(0.01);
    row.N[9][1] = std::sin(0.001), row.N[9][2] = std::cos(0.001);
    ks_pnt_set *set = row.set(1e-3, 0.001745, 1.0, true);
    ctx.attach(set);
    int ok = 1;
    double dev[2];
    ASSERT_EQ(ks_ffb_check_fit(ctx.ffb, &ok, dev), 0);
    EXPECT_EQ(ok, 0);
    EXPECT_NEAR(dev[0], 0.0, 1e-12);
    EXPECT_NEAR(dev[1], std::sin(0.01), 1e-12);
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(set->nw[k], k == 7 ? 5.0 : 1.0) << k;
        EXPECT_EQ(set->pw[k], 1.0) << k; // the distance is met
    }
    EXPECT_EQ(ctx.ffb->nbad[0][0], 1);
    EXPECT_EQ(ctx.ffb->nbad_n[0][0], 1);
}

TEST_F(BoundaryEngineIterations, CheckFitMarksTheTwelfthsOfMisses)
{
    // Two u spans, one v span; misses at u = 0.02 and 0.3 (cell 0,
    // twelfths 0 and 7 of [0, 0.5]) and u = 0.9 (cell 1, twelfth 9 of
    // [0.5, 1]); v 0.5 is twelfth 5 of [0, 1].
    Context ctx(2, 1);
    double a[3] = {0.02, 0.5, 0.2}, b[3] = {0.3, 0.5, 0.2}, c[3] = {0.9, 0.5, 0.2},
           d[3] = {0.6, 0.5, 0.0};
    double *P[4] = {a, b, c, d};
    double **uv = ks_al_pdps(4, 2);
    for (int k = 0; k < 4; ++k)
        uv[k][0] = P[k][0], uv[k][1] = P[k][1];
    ctx.attach(ks_bld_pnt_set(4, P, nullptr, uv, 1.0, 1e-3, 0.001745, 1.0));
    int ok = 1;
    double dev[2];
    ASSERT_EQ(ks_ffb_check_fit(ctx.ffb, &ok, dev), 0);
    EXPECT_EQ(ok, 0);
    const uint32_t v5 = uint32_t{1} << (12 + 5);
    EXPECT_EQ(ctx.ffb->marks[0][0], (1u | (1u << 7) | v5) | (2u << 24) | (1u << 28));
    EXPECT_EQ(ctx.ffb->marks[1][0], ((1u << 9) | v5) | (1u << 24) | (1u << 28));
    EXPECT_EQ(ctx.ffb->nbad[0][0], 2);
    EXPECT_EQ(ctx.ffb->nbad[1][0], 1);
}

// Spans of srf in u and v after one refinement of a context whose cell
// (0, 0) was given nbad misses spread over cu u twelfths and cv v
// twelfths.
struct Refined {
    int nu, nv;
};

Refined refine_after(Context &ctx, int nbad, int cu, int cv, int nbad_n = 0)
{
    if (nbad > 0) {
        uint32_t m = 0;
        for (int k = 0; k < cu; ++k)
            m |= uint32_t{1} << k;
        for (int k = 0; k < cv; ++k)
            m |= uint32_t{1} << (12 + k);
        ctx.ffb->marks[0][0] = m | (uint32_t(cu) << 24) | (uint32_t(cv) << 28);
        ctx.ffb->nbad[0][0] = nbad;
        ctx.ffb->nbad_n[0][0] = nbad_n;
    }
    EXPECT_EQ(ks_ffb_srf_refine(ctx.ffb), 0);
    return {ctx.ffb->srf->nu, ctx.ffb->srf->nv};
}

TEST_F(BoundaryEngineIterations, RefineSplitsWhereMissesSpread)
{
    struct Case {
        const char *what;
        int nbad, cu, cv, nbad_n;
        int want_nu, want_nv;
    } cases[] = {
        {"5 u twelfths, 2 v twelfths: u only", 5, 5, 2, 0, 2, 1},
        {"2 u twelfths, 5 v twelfths: v only", 5, 2, 5, 0, 1, 2},
        {"3 and 3: both", 3, 3, 3, 0, 2, 2},
        {"4 u, 1 v cluster: the wider u", 4, 4, 1, 0, 2, 1},
        {"10 misses in a bicubic cell: both", 10, 2, 1, 0, 2, 2},
        {"9 misses, not crowded", 9, 2, 1, 0, 2, 1},
        {"a normal miss: both", 1, 1, 0, 1, 2, 2},
        {"no miss: nothing", 0, 0, 0, 0, 1, 1},
    };
    for (const Case &c : cases) {
        Context ctx(1, 1);
        const Refined r = refine_after(ctx, c.nbad, c.cu, c.cv, c.nbad_n);
        EXPECT_EQ(r.nu, c.want_nu) << c.what;
        EXPECT_EQ(r.nv, c.want_nv) << c.what;
        // Fresh tables for the refined surface, every mark cleared.
        EXPECT_EQ(ctx.ffb->nu, c.want_nu) << c.what;
        EXPECT_EQ(ctx.ffb->nv, c.want_nv) << c.what;
        EXPECT_EQ(ctx.ffb->marks[0][0], 0u) << c.what;
        EXPECT_EQ(ctx.ffb->nbad[0][0], 0) << c.what;
        EXPECT_EQ(ctx.ffb->srf->stype, 0) << c.what;
        // Knots inserted at the middle of the span, the surface unchanged.
        const std::vector<double> uk = srftest::u_knots(ctx.ffb->srf);
        if (c.want_nu == 2) {
            EXPECT_NE(std::find(uk.begin(), uk.end(), 0.5), uk.end()) << c.what;
        }
        const std::vector<double> p = srftest::eval(ctx.ffb->srf, 0.3, 0.7);
        EXPECT_NEAR(p[0], 0.3, 1e-12) << c.what;
        EXPECT_NEAR(p[1], 0.7, 1e-12) << c.what;
    }
}

TEST_F(BoundaryEngineIterations, RefineModesAndLimits)
{
    {
        // Uniform in u: every span split while doubling stays in the limit.
        Context ctx(10, 1, 100, 100, 1, 0);
        const Refined r = refine_after(ctx, 0, 0, 0);
        EXPECT_EQ(r.nu, 20);
        EXPECT_EQ(r.nv, 1);
    }
    {
        // Doubling would pass the limit: adaptive, and the limit stops the
        // insertion.
        Context ctx(10, 1, 11, 100, 1, 0);
        const Refined r = refine_after(ctx, 0, 0, 0);
        EXPECT_EQ(r.nu, 10);
    }
    {
        // Never in u: spread misses split v only.
        Context ctx(1, 1, 100, 100, -1, 0);
        const Refined r = refine_after(ctx, 20, 6, 6, 1);
        EXPECT_EQ(r.nu, 1);
        EXPECT_EQ(r.nv, 2);
    }
    {
        // A span limit reached: nothing more in u.
        Context ctx(2, 1, 2, 100, 0, 0);
        const Refined r = refine_after(ctx, 20, 6, 6, 1);
        EXPECT_EQ(r.nu, 2);
        EXPECT_EQ(r.nv, 2);
    }
    {
        // Degree 1 in u: never refined there.
        Context ctx(1, 1, 100, 100, 0, 0, 1, 3);
        const Refined r = refine_after(ctx, 20, 6, 6, 1);
        EXPECT_EQ(r.nu, 1);
        EXPECT_EQ(r.nv, 2);
    }
    {
        // Bilinear: never refined, even uniform.
        Context ctx(1, 1, 100, 100, 1, 1, 1, 1);
        const Refined r = refine_after(ctx, 20, 6, 6, 1);
        EXPECT_EQ(r.nu, 1);
        EXPECT_EQ(r.nv, 1);
    }
}

// z = h sin(pi x) sin(pi y) sampled on an n x n grid over the unit square
// (cell centres), with (u, v) = (x, y).
struct Bulge {
    int n;
    double h;
    std::vector<double> block;
    std::vector<double *> P;
    Bulge(int n_, double h_) : n(n_), h(h_)
    {
        block.resize(3 * static_cast<size_t>(n) * n);
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                double *p = &block[3 * static_cast<size_t>(j * n + i)];
                p[0] = (i + 0.5) / n;
                p[1] = (j + 0.5) / n;
                p[2] = z(p[0], p[1]);
            }
        for (size_t k = 0; k < block.size(); k += 3)
            P.push_back(&block[k]);
    }
    double z(double x, double y) const { return h * std::sin(M_PI * x) * std::sin(M_PI * y); }
    ks_pnt_set *set(double tol, double frac = 1.0) const
    {
        const int m = static_cast<int>(P.size());
        double **uv = ks_al_pdps(m, 2);
        for (int k = 0; k < m; ++k)
            uv[k][0] = P[k][0], uv[k][1] = P[k][1];
        return ks_bld_pnt_set(m, const_cast<double **>(P.data()), nullptr, uv, 1.0, tol, 0.001745,
                              frac);
    }
};

TEST_F(BoundaryEngineIterations, FitTestRefineConvergesOnABulge)
{
    Context ctx(1, 1);
    Bulge bulge(12, 0.1);
    ctx.attach(bulge.set(1e-4));
    ctx.ffb->smooth_w = 1e-6;
    int ok = 0, iterations = 0;
    double dev[2] = {-1, -1};
    for (; iterations < 10 && !ok; ++iterations) {
        ASSERT_EQ(ks_ffb_refine_point_sample(ctx.ffb), 0);
        int total = 0;
        for (int i = 0; i < ctx.ffb->nu; ++i)
            for (int j = 0; j < ctx.ffb->nv; ++j)
                total += ctx.ffb->nsamp[i][j];
        EXPECT_EQ(total, 144);
        ASSERT_EQ(ks_ffb_fit_srf(ctx.ffb), 0);
        ASSERT_EQ(ks_ffb_check_fit(ctx.ffb, &ok, dev), 0);
        if (!ok) {
            ASSERT_EQ(ks_ffb_srf_refine(ctx.ffb), 0);
        }
    }
    EXPECT_EQ(ok, 1);
    EXPECT_LE(dev[0], 1e-4);
    EXPECT_GT(iterations, 1); // one cubic patch cannot hold a full sine arch
    // Independent truth: the surface follows the bulge between the data.
    for (double x : {0.1, 0.37, 0.5, 0.81})
        for (double y : {0.15, 0.5, 0.66}) {
            const std::vector<double> p = srftest::eval(ctx.ffb->srf, x, y);
            EXPECT_NEAR(p[2], bulge.z(p[0], p[1]), 2e-3) << x << " " << y;
        }
}

TEST_F(BoundaryEngineIterations, FitHoldsHardDataAndLayers)
{
    Context ctx(2, 2);
    Bulge bulge(8, 0.1);
    ctx.attach(bulge.set(1e-3));
    // A hard point off the data and a hard normal tilted about the u axis.
    ctx.ffb->hp[0][0] = 0.25, ctx.ffb->hp[0][1] = 0.75;
    ctx.ffb->hp[0][2] = 0.25, ctx.ffb->hp[0][3] = 0.75, ctx.ffb->hp[0][4] = 0.3;
    ctx.ffb->nhp = 1;
    const double t = 0.2;
    ctx.ffb->hn[0][0] = 0.6, ctx.ffb->hn[0][1] = 0.4;
    ctx.ffb->hn[0][2] = 0.0, ctx.ffb->hn[0][3] = -std::sin(t), ctx.ffb->hn[0][4] = std::cos(t);
    ctx.ffb->nhn = 1;
    // The first column (u-min) of control points stays.
    int layers[4] = {0, 0, 0, 1};
    ctx.ffb->layers = layers;
    const std::vector<double> before = srftest::points(ctx.ffb->srf);
    ASSERT_EQ(ks_ffb_refine_point_sample(ctx.ffb), 0);
    ASSERT_EQ(ks_ffb_fit_srf(ctx.ffb), 0);
    const std::vector<double> p = srftest::eval(ctx.ffb->srf, 0.25, 0.75);
    EXPECT_NEAR(p[0], 0.25, 1e-9);
    EXPECT_NEAR(p[1], 0.75, 1e-9);
    EXPECT_NEAR(p[2], 0.3, 1e-9);
    double P[3], Su[3], Sv[3];
    ASSERT_GE(ks_eval2_1(0.6, 0.4, reinterpret_cast<ks_ob *>(ctx.ffb->srf), P, Su, Sv), 0);
    const double *N = ctx.ffb->hn[0] + 2;
    EXPECT_NEAR(Su[0] * N[0] + Su[1] * N[1] + Su[2] * N[2], 0.0, 1e-9);
    EXPECT_NEAR(Sv[0] * N[0] + Sv[1] * N[1] + Sv[2] * N[2], 0.0, 1e-9);
    const std::vector<double> after = srftest::points(ctx.ffb->srf);
    ASSERT_EQ(before.size(), after.size());
    const srftest::Rows g = srftest::rows(ctx.ffb->srf);
    const size_t per_row = g.empty() ? 0 : g[0].size();
    (void)per_row;
    for (int j = 0; j < 5; ++j) {
        const double *c = srftest::control_point(ctx.ffb->srf, 0, j);
        EXPECT_EQ(c[2], 0.0) << "held column, row " << j;
    }
}

TEST_F(BoundaryEngineIterations, NegativeLayerHoldsTheCornerOnTheNormalLine)
{
    // psrf is a tilted plane z = 0.5 x; the corner (umax, vmax) of side 2
    // must stay on psrf's normal line there, wherever the data pull.
    Context ctx(1, 1);
    ks_surface *tilted = flat(1, 1);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            double *c = srftest::control_point(tilted, i, j);
            c[2] = 0.5 * c[0];
        }
    ks_ob *old = reinterpret_cast<ks_ob *>(ctx.ffb->psrf);
    ks_delete(&old);
    ctx.ffb->psrf = tilted;
    Bulge bulge(8, 0.2);
    ctx.attach(bulge.set(1e-3));
    int layers[4] = {0, 0, -1, 0};
    ctx.ffb->layers = layers;
    ASSERT_EQ(ks_ffb_refine_point_sample(ctx.ffb), 0);
    ASSERT_EQ(ks_ffb_fit_srf(ctx.ffb), 0);
    double p[3];
    ASSERT_GE(ks_eval2_0(1.0, 1.0, reinterpret_cast<ks_ob *>(ctx.ffb->srf), p), 0);
    // Line through (1, 1, 0.5) along (-0.5, 0, 1) / |.|: y stays 1 and
    // (x - 1) = -0.5 (z - 0.5).
    EXPECT_NEAR(p[1], 1.0, 1e-9);
    EXPECT_NEAR(p[0] - 1.0, -0.5 * (p[2] - 0.5), 1e-9);
}

TEST_F(BoundaryEngineIterations, RetroFitTakesDerivativesFromTheParameterSurface)
{
    Context ctx(2, 2);
    Bulge bulge(10, 0.1);
    ctx.attach(bulge.set(1e-3));
    int layers[4] = {0, 0, 0, 0};
    ctx.ffb->layers = layers;
    ASSERT_EQ(ks_ffb_fit_retro(ctx.ffb), 0);
    // At the corners the partials equal psrf's: (1, 0, 0) and (0, 1, 0).
    for (double u : {0.0, 1.0})
        for (double v : {0.0, 1.0}) {
            double P[3], Su[3], Sv[3];
            ASSERT_GE(ks_eval2_1(u, v, reinterpret_cast<ks_ob *>(ctx.ffb->srf), P, Su, Sv), 0);
            EXPECT_NEAR(Su[0], 1.0, 1e-9);
            EXPECT_NEAR(Su[2], 0.0, 1e-9);
            EXPECT_NEAR(Sv[1], 1.0, 1e-9);
            EXPECT_NEAR(Sv[2], 0.0, 1e-9);
        }
    // The data pull the middle up.
    EXPECT_GT(srftest::eval(ctx.ffb->srf, 0.5, 0.5)[2], 0.05);
    // Without layers or psrf there is no retro fit.
    ctx.ffb->layers = nullptr;
    EXPECT_EQ(ks_ffb_fit_retro(ctx.ffb), 1);
}

TEST_F(BoundaryEngineIterations, RetroFitSkipsNormalsPerpendicularToTheParameterSurface)
{
    Context ctx(1, 1);
    Row row(6, {}, 0.0);
    // Normals lying in the plane of psrf: n.N = 0 - no plane to move the
    // partials into.  Position conditions still hold the plane.
    for (double *N : row.N)
        N[0] = 1.0, N[2] = 0.0;
    ctx.attach(row.set(1e-3, 0.001745, 1.0, true));
    int layers[4] = {1, 1, 1, 1};
    ctx.ffb->layers = layers;
    ASSERT_EQ(ks_ffb_fit_retro(ctx.ffb), 0);
    for (const double v : srftest::points(ctx.ffb->srf))
        EXPECT_TRUE(std::isfinite(v));
}

TEST_F(BoundaryEngineIterations, RefusedAllocationsFailTheStep)
{
    // Every allocation of a fit, a test and a refinement refused in turn.
    for (int step = 0; step < 3; ++step) {
        for (long k = 0;; ++k) {
            Context ctx(2, 2);
            Bulge bulge(5, 0.1);
            ctx.attach(bulge.set(1e-5));
            ASSERT_EQ(ks_ffb_refine_point_sample(ctx.ffb), 0);
            if (step > 0) {
                ASSERT_EQ(ks_ffb_fit_srf(ctx.ffb), 0);
            }
            int ok = 0;
            double dev[2];
            if (step > 1) {
                ASSERT_EQ(ks_ffb_check_fit(ctx.ffb, &ok, dev), 0);
            }
            const std::vector<double> before = srftest::points(ctx.ffb->srf);
            const size_t live = mem.live();
            mem.fail_once(k);
            int rc = 0;
            if (step == 0)
                rc = ks_ffb_fit_srf(ctx.ffb);
            else if (step == 1)
                rc = ks_ffb_check_fit(ctx.ffb, &ok, dev);
            else
                rc = ks_ffb_srf_refine(ctx.ffb);
            const long refused = mem.refusals();
            mem.fail_from(-1);
            if (refused == 0) {
                EXPECT_EQ(rc, 0) << step;
                break;
            }
            EXPECT_EQ(rc, 1) << "step " << step << " allocation " << k;
            if (step == 0) {
                // A failed fit leaves the surface as it was.
                EXPECT_EQ(srftest::points(ctx.ffb->srf), before) << k;
                EXPECT_EQ(mem.live(), live) << k;
            }
            if (step == 1) {
                EXPECT_EQ(ok, 0) << k;
            }
        }
    }
}

} // namespace
