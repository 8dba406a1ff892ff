// Fitting of zero lines: the middle-point search, one piece between two roots
// in 3-D (and with its uv curve), checked against zero lines known in closed
// form on hand-made derived patches: the straight line u = 1/2 and the
// circle u^2 + v^2 = r^2 of the parameter plane, carried onto a flat square
// and onto the saddle z = u v.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "error_hooks.h"
#include "eval/surface_eval.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface_fixtures.h"
#include "surface_intersect/zero_sets/zero_grid_internal.h"
#include "surface_intersect/zero_sets/zero_set_fitting.h"
#include "surface_intersect/zero_sets/zero_set_uv_fitting.h"

namespace {

constexpr double kR = 0.7;

// The square [0, 1]^2 as a homogeneous bilinear surface with height
// saddle * u v.
SurfacePtr square(double saddle)
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                            {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, saddle, 1}, -1, -1);
}

// f = u - 1/2 as a bilinear dimension-1 patch on [0, 1]^2.
SurfacePtr line_function()
{
    return srftest::surface(1, 1, 1, {0, 1}, {0, 1}, {-0.5, 0.5, -0.5, 0.5});
}

// f = u^2 + v^2 - r^2 as a biquadratic dimension-1 patch on [0, 1]^2.
SurfacePtr circle_function()
{
    const double a[3] = {0.0, 0.0, 1.0};
    std::vector<double> c;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            c.push_back(a[i] + a[j] - kR * kR);
    return srftest::surface(1, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, c);
}

// A root record at uv on the surface with the uv direction d (unit); its
// 3-D tangent is taken from the surface's partials.
ks_xssd root(ks_surface *s, double u, double v, double du, double dv, int code)
{
    ks_xssd x = ks_xssd();
    double P[3], Su[3], Sv[3], T[3], n = 0.0;
    ks_eval_srf_1(u, v, s, P, Su, Sv);
    for (int i = 0; i < 3; ++i) {
        T[i] = du * Su[i] + dv * Sv[i];
        n += T[i] * T[i];
    }
    for (int i = 0; i < 3; ++i) {
        x.V[i] = P[i];
        x.dV[i] = T[i] / std::sqrt(n);
    }
    x.a.pV[0] = u;
    x.a.pV[1] = v;
    x.a.dpV[0] = du;
    x.a.dpV[1] = dv;
    x.s_e_i = code;
    return x;
}

// A piece from the entry root e to the exit root x, e naming patch D.
struct Piece {
    ks_xssd e, x;
    Piece(const ks_xssd &entry, const ks_xssd &exit, ks_surface *D) : e(entry), x(exit)
    {
        e.next = e.prev = &x;
        x.next = x.prev = &e;
        e.V_id = ks_zero_patch_id(D);
    }
};

// The straight zero line u = 1/2 runs toward -v (f > 0 on its left).
Piece line_piece(ks_surface *S, ks_surface *D)
{
    return Piece(root(S, 0.5, 1.0, 0.0, -1.0, -1), root(S, 0.5, 0.0, 0.0, -1.0, 1), D);
}

// The quarter circle enters at (0, r) along +u and leaves at (r, 0) along
// -v.
Piece circle_piece(ks_surface *S, ks_surface *D)
{
    return Piece(root(S, 0.0, kR, 1.0, 0.0, -1), root(S, kR, 0.0, 0.0, -1.0, 1), D);
}

// Distance from P to the 3-D image of the quarter circle on the square with
// the given saddle height, by dense sampling refined by golden search.
double circle_distance(const double *P, double saddle)
{
    auto d = [&](double a) {
        const double u = kR * std::cos(a), v = kR * std::sin(a);
        const double Q[3] = {u, v, saddle * u * v};
        return std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                         (P[2] - Q[2]) * (P[2] - Q[2]));
    };
    const int n = 2000;
    int best = 0;
    for (int i = 1; i <= n; ++i)
        if (d(M_PI_2 * i / n) < d(M_PI_2 * best / n))
            best = i;
    double lo = M_PI_2 * std::max(best - 1, 0) / n, hi = M_PI_2 * std::min(best + 1, n) / n;
    for (int k = 0; k < 80; ++k) {
        const double m1 = lo + (hi - lo) * 0.382, m2 = lo + (hi - lo) * 0.618;
        if (d(m1) < d(m2))
            hi = m2;
        else
            lo = m1;
    }
    return d(0.5 * (lo + hi));
}

// Domain of a spline.
void domain(const ks_spline *bs, double *t0, double *t1)
{
    *t0 = *bs->node0->t;
    *t1 = *bs->noden->t;
}

// Largest distance of the spline's samples from the quarter circle.
double worst_circle_gap(ks_spline *bs, double saddle)
{
    double t0, t1, worst = 0.0;
    domain(bs, &t0, &t1);
    for (int i = 0; i <= 400; ++i) {
        double P[3];
        ks_eval1_0(t0 + (t1 - t0) * i / 400, reinterpret_cast<ks_ob *>(bs), P);
        worst = std::max(worst, circle_distance(P, saddle));
    }
    return worst;
}

// Surface-data records on local storage.
struct Records {
    double uvD[2] = {0, 0}, f = 0, fu = 0, fv = 0;
    double uvS[2] = {0, 0}, P[3] = {}, Su[3] = {}, Sv[3] = {};
    ks_srfd drv = ks_srfd(), sd = ks_srfd();
    Records(ks_surface *D, ks_surface *S)
    {
        drv.srf = D, drv.uv = uvD, drv.P = &f, drv.Su = &fu, drv.Sv = &fv;
        sd.srf = S, sd.uv = uvS, sd.P = P, sd.Su = Su, sd.Sv = Sv;
    }
};

struct ZeroSetFitting : ::testing::Test {
    void TearDown() override { ks_zero_ungather(); }
};

TEST_F(ZeroSetFitting, IterateFindsTheZeroAlongItsDirection)
{
    SurfacePtr D = line_function(), S = square(0.0);
    Records r(D.get(), S.get());
    struct Case {
        double uv[2], dir[2];
        bool found;
    } cases[] = {
        {{0.9, 0.3}, {1.0, 0.0}, true},   // straight onto u = 1/2
        {{0.1, 0.2}, {0.6, 0.8}, true},   // slanted direction
        {{0.9, 0.3}, {0.0, 1.0}, false},  // along the zero line: never gets there
        {{1.5, 0.3}, {1.0, 0.0}, false},  // starts outside the patch
    };
    for (const Case &c : cases) {
        const int n = ks_zero_iterate(&r.drv, c.uv, c.dir, KS_tol_dist);
        EXPECT_EQ(n > 0, c.found) << c.uv[0] << " " << c.uv[1];
        if (c.found) {
            EXPECT_NEAR(r.uvD[0], 0.5, 1e-6);
            EXPECT_LE(n, 17);
            EXPECT_LT(std::fabs(r.f), KS_tol_dist);
        }
    }
}

TEST_F(ZeroSetFitting, MiddlePointLiesOnTheZeroLineAndTheSurface)
{
    SurfacePtr D = circle_function(), S = square(0.5);
    Records r(D.get(), S.get());
    Piece p = circle_piece(S.get(), D.get());
    ks_qdata qd = ks_qdata();
    double Pm[3], Tm[3], uvm[2], dm[2], t0 = 0.0, tm = 0.0, t1 = 2.0;
    ks_qd_spsp_init(Pm, Tm, uvm, dm, nullptr, nullptr, &t0, &tm, &t1, &qd);
    ks_zero_qd_init(&p.e, &p.x, &qd);
    int err = 0;
    ASSERT_EQ(ks_zero_Qm_set(&r.drv, &r.sd, &qd, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(std::hypot(uvm[0], uvm[1]), kR, 1e-6);
    EXPECT_NEAR(Pm[2], 0.5 * uvm[0] * uvm[1], 1e-9);
    EXPECT_LT(circle_distance(Pm, 0.5), 1e-6);
    // The tangent follows the circle in its direction of travel (u grows,
    // v falls), and the uv direction keeps f > 0 on its left.
    EXPECT_NEAR(Tm[0] * Tm[0] + Tm[1] * Tm[1] + Tm[2] * Tm[2], 1.0, 1e-12);
    EXPECT_NEAR(dm[0] * uvm[0] + dm[1] * uvm[1], 0.0, 1e-6);
    EXPECT_GT(dm[0], 0.0);
    EXPECT_LT(dm[1], 0.0);
    EXPECT_GT(tm, 0.0);
    EXPECT_LT(tm, 2.0);
}

TEST_F(ZeroSetFitting, DegenerateUvChordIsReportedAndEndsTheFit)
{
    SurfacePtr D = line_function(), S = square(0.0);
    Records r(D.get(), S.get());
    // Both roots at one uv point.
    Piece p(root(S.get(), 0.5, 0.5, 0.0, -1.0, -1), root(S.get(), 0.5, 0.5, 0.0, -1.0, 1), D.get());
    {
        ErrorLog log;
        ks_qdata qd = ks_qdata();
        double Pm[3], Tm[3], uvm[2], dm[2], t0 = 0.0, tm = 0.0, t1 = 1.0;
        ks_qd_spsp_init(Pm, Tm, uvm, dm, nullptr, nullptr, &t0, &tm, &t1, &qd);
        ks_zero_qd_init(&p.e, &p.x, &qd);
        int err = 0;
        EXPECT_EQ(ks_zero_Qm_set(&r.drv, &r.sd, &qd, &err), 0);
        EXPECT_EQ(ErrorLog::routine, 7626);
        EXPECT_EQ(ErrorLog::kind, 904);
        EXPECT_NE(err, 0);
    }
    // Through the segment fit: the error ends it with no curve.
    ks_xssd first = root(S.get(), 0.5, 0.5, 0.0, -1.0, 1);
    first.next = &p.e, p.e.prev = &first;
    p.e.next = &p.x, p.x.prev = &p.e;
    p.x.next = &first, first.prev = &p.x;
    ks_xss_ptseg seg = ks_xss_ptseg();
    seg.next = seg.prev = &seg;
    seg.xssd0 = &first;
    seg.xssd1 = &p.x;
    KS_XSS_HEADER zh = KS_XSS_HEADER();
    zh.srfB = S.get();
    zh.eps = zh.ftol = 1e-3;
    zh.pseg0 = &seg;
    ErrorLog log;
    int err = 0;
    EXPECT_EQ(ks_zero_fit(&zh, 1, &err), 0);
    EXPECT_EQ(ErrorLog::routine, 7626);
    EXPECT_NE(err, 0);
    EXPECT_EQ(zh.cseg0, nullptr);
}

TEST_F(ZeroSetFitting, StraightZeroLineFitsWithoutSplitting)
{
    SurfacePtr D = line_function(), S = square(0.0);
    Piece p = line_piece(S.get(), D.get());
    int err = 0;
    ks_spline *bs = ks_zero_fit_bs_to_spsp(S.get(), &p.e, &p.x, 1e-6, 1, &err);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bs->n, 1);
    double t0, t1;
    domain(bs, &t0, &t1);
    EXPECT_NEAR(t1 - t0, 1.0, 1e-9); // chord-length parameters
    for (int i = 0; i <= 20; ++i) {
        double P[3];
        ks_eval1_0(t0 + (t1 - t0) * i / 20, reinterpret_cast<ks_ob *>(bs), P);
        EXPECT_NEAR(P[0], 0.5, 1e-9);
        EXPECT_NEAR(P[2], 0.0, 1e-12);
    }
    double P[3];
    ks_eval1_0(t0, reinterpret_cast<ks_ob *>(bs), P);
    EXPECT_NEAR(P[1], 1.0, 1e-12);
    ks_delete(reinterpret_cast<ks_ob **>(&bs));
}

TEST_F(ZeroSetFitting, CurvedPieceIsRefinedOnlyWithFitflag)
{
    SurfacePtr D = circle_function(), S = square(1.0);
    struct Case {
        int fitflag;
        double tol;
    } cases[] = {{0, 1e-3}, {1, 1e-3}, {1, 1e-5}};
    int spans_at[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
        Piece p = circle_piece(S.get(), D.get());
        int err = 0;
        ks_spline *bs =
            ks_zero_fit_bs_to_spsp(S.get(), &p.e, &p.x, cases[k].tol, cases[k].fitflag, &err);
        ASSERT_NE(bs, nullptr) << k;
        EXPECT_EQ(err, 0);
        spans_at[k] = bs->n;
        if (cases[k].fitflag) {
            // A refined span passes within tol of the zero line (a little
            // slack for the points between the tested ones).
            EXPECT_LT(worst_circle_gap(bs, 1.0), 2.0 * cases[k].tol) << k;
            // Every interior knot is a triple knot (C0 joints).
            EXPECT_EQ(bs->n % 3, 1) << k;
        }
        ks_delete(reinterpret_cast<ks_ob **>(&bs));
    }
    EXPECT_EQ(spans_at[0], 1);
    EXPECT_GT(spans_at[1], 1);
    EXPECT_GT(spans_at[2], spans_at[1]);
}

TEST_F(ZeroSetFitting, RootsWithoutAPatchGiveNoPiece)
{
    SurfacePtr D = line_function(), S = square(0.0);
    Piece p = line_piece(S.get(), D.get());
    p.e.V_id = 0;
    int err = 0;
    EXPECT_EQ(ks_zero_fit_bs_to_spsp(S.get(), &p.e, &p.x, 1e-3, 1, &err), nullptr);
    EXPECT_EQ(ks_zero_fit_bs_to_spsp(S.get(), &p.e, &p.e, 1e-3, 1, &err), nullptr);
    EXPECT_EQ(err, 0);
}

TEST_F(ZeroSetFitting, RefusedAllocationsLeaveNothingBehind)
{
    SurfacePtr D = circle_function(), S = square(1.0);
    Piece p = circle_piece(S.get(), D.get());
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int err = 0;
        ks_spline *bs = ks_zero_fit_bs_to_spsp(S.get(), &p.e, &p.x, 1e-3, 1, &err);
        if (mem.refusals() == 0) {
            ASSERT_NE(bs, nullptr);
            ks_delete(reinterpret_cast<ks_ob **>(&bs));
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(bs, nullptr) << k;
        EXPECT_NE(err, 0) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

// ------------------------------------------------------------ with uv curves

// Largest distance of the uv spline's samples from the uv circle.
double worst_uv_gap(ks_spline *pbs)
{
    double t0, t1, worst = 0.0;
    domain(pbs, &t0, &t1);
    for (int i = 0; i <= 400; ++i) {
        double uv[2];
        ks_eval1_0(t0 + (t1 - t0) * i / 400, reinterpret_cast<ks_ob *>(pbs), uv);
        worst = std::max(worst, std::fabs(std::hypot(uv[0], uv[1]) - kR));
    }
    return worst;
}

TEST_F(ZeroSetFitting, StraightPieceGetsAUvLine)
{
    SurfacePtr D = line_function(), S = square(0.0);
    Piece p = line_piece(S.get(), D.get());
    int err = 0;
    ks_spline *bs = nullptr, *pbs = nullptr;
    ASSERT_EQ(ks_zero2_fit_bs_to_spsp(S.get(), &p.e, &p.x, 1e-6, 1, &bs, &pbs, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_NE(pbs, nullptr);
    EXPECT_EQ(pbs->m, 1);
    EXPECT_EQ(pbs->dim, 2);
    double a0, a1, b0, b1;
    domain(bs, &a0, &a1);
    domain(pbs, &b0, &b1);
    EXPECT_DOUBLE_EQ(a0, b0);
    EXPECT_DOUBLE_EQ(a1, b1);
    for (int i = 0; i <= 10; ++i) {
        const double t = a0 + (a1 - a0) * i / 10;
        double P[3], uv[2];
        ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs), P);
        ks_eval1_0(t, reinterpret_cast<ks_ob *>(pbs), uv);
        EXPECT_NEAR(uv[0], 0.5, 1e-9);
        EXPECT_NEAR(uv[1], P[1], 1e-9); // the same point at the same parameter
    }
    ks_delete(reinterpret_cast<ks_ob **>(&bs));
    ks_delete(reinterpret_cast<ks_ob **>(&pbs));
}

TEST_F(ZeroSetFitting, CurvedPieceGetsAConicUvCurve)
{
    SurfacePtr D = circle_function(), S = square(1.0);
    for (int fitflag = 0; fitflag < 2; ++fitflag) {
        Piece p = circle_piece(S.get(), D.get());
        int err = 0;
        ks_spline *bs = nullptr, *pbs = nullptr;
        ASSERT_EQ(ks_zero2_fit_bs_to_spsp(S.get(), &p.e, &p.x, 1e-4, fitflag, &bs, &pbs, &err),
                  1);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(pbs->m, 2);
        EXPECT_EQ(pbs->rat, 1);
        if (!fitflag) {
            EXPECT_EQ(bs->n, 1);
            EXPECT_EQ(pbs->n, 1);
        } else {
            EXPECT_LT(worst_circle_gap(bs, 1.0), 2e-4);
            // The uv circle is a conic: one arc through the middle.
            EXPECT_LT(worst_uv_gap(pbs), 1e-6);
        }
        ks_delete(reinterpret_cast<ks_ob **>(&bs));
        ks_delete(reinterpret_cast<ks_ob **>(&pbs));
    }
}

TEST_F(ZeroSetFitting, UvPieceNeedingTooManyHalvingsIsDropped)
{
    SurfacePtr D = circle_function(), S = square(1.0);
    Piece p = circle_piece(S.get(), D.get());
    int err = 0;
    ks_spline *bs = nullptr, *pbs = nullptr;
    EXPECT_EQ(ks_zero2_fit_bs_to_spsp(S.get(), &p.e, &p.x, 1e-13, 1, &bs, &pbs, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(bs, nullptr);
    EXPECT_EQ(pbs, nullptr);
}

TEST_F(ZeroSetFitting, UvRefusedAllocationsLeaveNothingBehind)
{
    SurfacePtr D = circle_function(), S = square(1.0);
    Piece p = circle_piece(S.get(), D.get());
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int err = 0;
        ks_spline *bs = nullptr, *pbs = nullptr;
        const int r = ks_zero2_fit_bs_to_spsp(S.get(), &p.e, &p.x, 1e-3, 1, &bs, &pbs, &err);
        if (mem.refusals() == 0) {
            ASSERT_EQ(r, 1);
            ks_delete(reinterpret_cast<ks_ob **>(&bs));
            ks_delete(reinterpret_cast<ks_ob **>(&pbs));
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(r, 0) << k;
        EXPECT_EQ(bs, nullptr) << k;
        EXPECT_EQ(pbs, nullptr) << k;
        EXPECT_NE(err, 0) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

} // namespace
