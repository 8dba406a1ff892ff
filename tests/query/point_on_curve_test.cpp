#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "curve/conics/conic_span.h"
#include "curve/editing/curve_edit.h"
#include "curve/conics/lines_circles.h"
#include "curve_intersect/closed_forms/sphere_crossing.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "query/point_on/point_on_curve.h"
#include "spline_fixtures.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double dist(const double *A, const double *B, int d)
{
    double s = 0.0;
    for (int i = 0; i < d; ++i)
        s += (A[i] - B[i]) * (A[i] - B[i]);
    return std::sqrt(s);
}

// A unit vector normal to the tangent D at a curve point.
void unit_normal(const double *D, int d, double *N)
{
    if (d == 2) {
        N[0] = -D[1];
        N[1] = D[0];
    } else {
        // D x e, e the axis least aligned with D.
        int k = 0;
        for (int i = 1; i < 3; ++i)
            if (std::fabs(D[i]) < std::fabs(D[k]))
                k = i;
        double e[3] = {0, 0, 0};
        e[k] = 1.0;
        N[0] = D[1] * e[2] - D[2] * e[1];
        N[1] = D[2] * e[0] - D[0] * e[2];
        N[2] = D[0] * e[1] - D[1] * e[0];
    }
    double n = 0.0;
    for (int i = 0; i < d; ++i)
        n += N[i] * N[i];
    n = std::sqrt(n);
    for (int i = 0; i < d; ++i)
        N[i] /= n;
}

ks_curve *curve_of(std::vector<ks_spline *> splines)
{
    ks_curve *crv = ks_bld_crv(splines[0]->dim);
    for (ks_spline *s : splines)
        ks_crv_app_bs(crv, s);
    return crv;
}

ks_spline *circle(const double *Z, double r, int dim)
{
    double N[3] = {0.2, -0.3, 1.0};
    int err = 0;
    ks_spline *bs = ks_bs_cir_CrN(Z, r, N, dim, &err);
    EXPECT_NE(bs, nullptr);
    return bs;
}

// A circle of radius r about the origin in the xy-plane, its cursor on the
// first span; null when it could not be built.
ks_spline *flat_circle(double r)
{
    const double Z[3] = {0, 0, 0};
    double N[3] = {0, 0, 1};
    int err = 0;
    ks_spline *cir = ks_bs_cir_CrN(Z, r, N, 3, &err);
    if (cir)
        cir->node = cir->node0;
    return cir;
}

struct CurveCase {
    const char *name;
    ks_curve *crv;
    std::vector<double> ts; // parameters of the feet tried
};

void delete_cases(std::vector<CurveCase> &cases)
{
    for (CurveCase &c : cases)
        ks_db_crv(&c.crv);
}

std::vector<CurveCase> done_when_cases()
{
    std::vector<CurveCase> cases;
    {
        const double P[3] = {-1, 2, 0.5}, Q[3] = {3, -1, 2};
        cases.push_back({"line 3D", curve_of({ks_bs_line_2pt(P, Q, 3)}), {0.1, 0.37, 0.5, 0.93}});
        cases.push_back({"line 2D", curve_of({ks_bs_line_2pt(P, Q, 2)}), {0.02, 0.61, 0.99}});
    }
    {
        // A rational line: the weights move the parameter along the segment.
        ks_spline *bs = make_spline(2, 1, {0, 2}, {{0, 0, 1}, {4, 2, 3}}, 1);
        cases.push_back({"rational line", curve_of({bs}), {0.1, 0.7, 1.5, 1.9}});
    }
    {
        const double Z[3] = {1, -2, 0.5};
        cases.push_back({"circle 2D r=1", curve_of({circle(Z, 1.0, 2)}), {0.05, 0.3, 0.5, 0.77}});
        cases.push_back({"circle 3D r=50", curve_of({circle(Z, 50.0, 3)}), {0.13, 0.49, 0.81}});
        cases.push_back({"circle 3D r=0.01", curve_of({circle(Z, 0.01, 3)}), {0.2, 0.6, 0.95}});
    }
    {
        // Cubics with strongly turning spans (tangent far from the chord).
        ks_spline *a = clamped_spline(3, {0, 1, 2.5, 3}, {{0, 0}, {0, 3}, {2, 3}, {3, -2}, {5, 1}, {4, 4}});
        cases.push_back({"cubic 2D", curve_of({a}), {0.05, 0.5, 1.0, 1.7, 2.2, 2.95}});
        ks_spline *b = clamped_spline(3, {0, 0.5, 1.0, 2.0},
                                      {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}, {3, -1, 2}, {2, -3, 0}, {0, 0, 3}});
        cases.push_back({"cubic 3D", curve_of({b}), {0.1, 0.5, 0.75, 1.3, 1.9}});
    }
    {
        // Several splines: cubic, cubic, line and a rational arc joined end
        // to end.
        ks_spline *a = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 2}, {2, -1}, {3, 0}});
        ks_spline *b = make_spline(2, 3, {0, 0, 0, 2, 2, 2}, {{3, 0}, {4, 1}, {5, 1}, {6, 0}});
        const double P[2] = {6, 0}, Q[2] = {7, 0};
        ks_spline *c = ks_bs_line_2pt(P, Q, 2);
        // Quarter circle about (7, 1) from (7, 0) to (8, 1).
        const double w = std::sqrt(0.5);
        ks_spline *d = make_spline(2, 2, {0, 0, 1, 1}, {{7, 0, 1}, {8, 0, w}, {8, 1, 1}}, 1);
        ks_curve *crv = curve_of({a, b, c, d});
        cases.push_back({"multi-spline", crv, {0.3, 0.95, 1.5, 2.9, 3.2, 3.5, 4.1, 4.6, 4.99}});
    }
    {
        // Closed curves, feet near the seam on either side.
        const double Z[3] = {0, 0, 0};
        ks_curve *full = curve_of({circle(Z, 2.0, 2)});
        cases.push_back({"closed circle seam", full, {1e-4, 1e-3, 1.0 - 1e-3, 1.0 - 1e-4}});
        ks_spline *a = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 2}, {3, 2}, {4, 0}});
        ks_spline *b = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{4, 0}, {3, -2}, {1, -2}, {0, 0}});
        ks_curve *loop = curve_of({a, b});
        cases.push_back({"closed cubic loop seam", loop, {1e-4, 2e-3, 1.0, 2.0 - 2e-3, 2.0 - 1e-4}});
    }
    return cases;
}

} // namespace

// A point half the tolerance off a curve is on it, with the parameter of its
// foot; twice the tolerance off it is not.
TEST(PointOnCurve, HalfTolOnTwiceTolOff)
{
    std::vector<CurveCase> cases = done_when_cases();
    for (double tol : {1e-6, 1e-3}) {
        for (CurveCase &c : cases) {
            const int d = c.crv->dim;
            for (double t0 : c.ts) {
                SCOPED_TRACE(::testing::Message() << c.name << " t0=" << t0 << " tol=" << tol);
                double C[3] = {0, 0, 0}, D[3] = {0, 0, 0}, N[3] = {0, 0, 0};
                ASSERT_GE(ks_eval1_1(t0, c.crv, C, D), 0);
                unit_normal(D, d, N);
                for (int side : {1, -1}) {
                    double P[3], F[3];
                    for (int i = 0; i < d; ++i)
                        P[i] = C[i] + side * 0.5 * tol * N[i];
                    double t = -99.0;
                    int err = -5;
                    EXPECT_EQ(ks_pt_on_crv(c.crv, P, &t, tol, &err), 1) << side;
                    EXPECT_EQ(err, 0);
                    ASSERT_GE(ks_eval1_0(t, c.crv, F), 0);
                    // The point found lies within the tolerance of P and next
                    // to the foot built into P.
                    EXPECT_LE(dist(F, P, d), tol * (1 + 1e-9));
                    EXPECT_LE(dist(F, C, d), 1.5 * tol);
                    for (int i = 0; i < d; ++i)
                        P[i] = C[i] + side * 2.0 * tol * N[i];
                    EXPECT_EQ(ks_pt_on_crv(c.crv, P, &t, tol, &err), 0) << side;
                    EXPECT_EQ(err, 0);
                }
            }
        }
    }
    delete_cases(cases);
}

// Parameters on lines and circles against closed forms.
TEST(PointOnCurve, ParametersMatchClosedForms)
{
    // Line over [2, 6]: the foot's parameter is linear in its position.
    const double A[3] = {1, 1, 1}, B[3] = {5, -3, 3};
    ks_spline *line = ks_bs_line_t2pt(2.0, 6.0, A, B, 3);
    for (double f : {0.0, 0.25, 0.6, 1.0}) {
        double P[3];
        for (int i = 0; i < 3; ++i)
            P[i] = A[i] + f * (B[i] - A[i]);
        double t = 0;
        int err = 0;
        EXPECT_EQ(ks_pt_on_bs(line, P, &t, 1e-6, &err), 1);
        EXPECT_NEAR(t, 2.0 + 4.0 * f, 1e-12) << f;
    }
    ks_db_bs(&line);

    // Circle: the point found is the radial foot.
    const double Z[3] = {0.5, 0.25, -1};
    for (double r : {0.5, 3.0}) {
        ks_spline *cir = circle(Z, r, 3);
        double Nc[3] = {0.2, -0.3, 1.0};
        const double nn = std::sqrt(0.04 + 0.09 + 1.0);
        for (double &x : Nc)
            x /= nn;
        for (double t0 : {0.1, 0.33, 0.58, 0.9}) {
            double C[3], P[3], F[3];
            ks_eval1_0(t0, cir, C);
            // Move radially by 0.4 tol and along the axis by 0.2 tol.
            for (int i = 0; i < 3; ++i)
                P[i] = C[i] + 0.4e-6 * (C[i] - Z[i]) / r + 0.2e-6 * Nc[i];
            double t = 0;
            int err = 0;
            ASSERT_EQ(ks_pt_on_bs(cir, P, &t, 1e-6, &err), 1) << t0;
            ks_eval1_0(t, cir, F);
            EXPECT_LE(dist(F, C, 3), 1e-6) << t0;
        }
        ks_db_bs(&cir);
    }
}

TEST(PointOnCurve, StartAndSpanEndsGiveTheirKnots)
{
    ks_spline *bs = clamped_spline(3, {1, 2, 4, 5}, {{0, 0}, {1, 3}, {2, 2}, {3, 0}, {5, 1}, {6, 4}});
    double S[2], E[2];
    ks_eval1_0(1.0, bs, S);
    ks_eval1_0(4.0, bs, E);
    ks_cnode *cursor = bs->node;
    double t = 0;
    int err = 0;
    EXPECT_EQ(ks_pt_on_bs(bs, S, &t, 1e-6, &err), 1);
    EXPECT_EQ(t, 1.0);
    EXPECT_EQ(ks_pt_on_bs(bs, E, &t, 1e-6, &err), 1);
    EXPECT_EQ(t, 4.0);
    EXPECT_EQ(bs->node, cursor);
    ks_db_bs(&bs);
}

TEST(PointOnCurve, ConicWithRefusedMemoryNeverAnswersNotOn)
{
    // A point on the arc: refused memory may stop the test, but then err
    // says so; a 0 with err 0 would be a definite, wrong "not on".
    int err = 0;
    ks_spline *cir = flat_circle(1.0);
    ASSERT_NE(cir, nullptr);
    const double tm = *cir->node0->t + 0.3 * (*cir->node0->next->t - *cir->node0->t);
    double C[3];
    ks_eval1_0(tm, cir, C);
    for (long k = 0; k < 40; ++k) {
        // k = 0 refuses every allocation, k > 0 only request k - 1 (the
        // pool of temporary spans may already hold what the test needs).
        KsCountingMemory mem;
        if (k == 0)
            mem.refuse_allocations(true);
        else
            mem.fail_once(k - 1);
        double t = 0;
        err = 0;
        const int on = ks_pt_on_conic(cir, nullptr, C, &t, 1e-6, &err);
        mem.refuse_allocations(false);
        if (on == 1)
            EXPECT_NEAR(t, tm, 1e-9) << k;
        else
            EXPECT_EQ(err, 1) << k;
    }
    ks_db_bs(&cir);
}

TEST(PointOnCurve, ConicOffPlaneIsNotOn)
{
    int err = 0;
    ks_spline *cir = flat_circle(1.0);
    ASSERT_NE(cir, nullptr);
    double C[3];
    ks_eval1_0(*cir->node0->t + 0.5 * (*cir->node0->next->t - *cir->node0->t), cir, C);
    for (double off : {-3e-6, 3e-6, 0.5e-6}) {
        double P[3] = {C[0], C[1], C[2] + off};
        double t = 0;
        const int on = ks_pt_on_conic(cir, nullptr, P, &t, 1e-6, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(on, std::fabs(off) < 1e-6 ? 1 : 0) << off;
    }
    // Not of degree 2: err.
    const double A[3] = {0, 0, 0}, B[3] = {1, 0, 0};
    ks_spline *line = ks_bs_line_2pt(A, B, 3);
    double t = 0;
    EXPECT_EQ(ks_pt_on_conic(line, nullptr, C, &t, 1e-6, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_pt_on_conic(nullptr, nullptr, C, &t, 1e-6, &err), 0);
    EXPECT_EQ(err, 1);
    ks_db_bs(&line);
    ks_db_bs(&cir);
}

TEST(PointOnCurve, ConicRecordsRejectTheApex)
{
    // Quarter circle (1, 0) -> (0, 1) about the origin on [0, 1].
    const double w = std::sqrt(0.5);
    ks_spline *bs = make_spline(2, 2, {0, 0, 1, 1}, {{1, 0, 1}, {1, 1, w}, {0, 1, 1}}, 1);
    ks_conic_span rec;
    std::memset(&rec, 0, sizeof rec);
    bs->node = bs->node0;
    ASSERT_EQ(ks_q_sp_pro(bs, &rec), 3);
    double t = -1;
    double apex[2] = {1, 1};
    EXPECT_EQ(ks_pt_on_bs_con(&rec, 1, apex, &t, 1e-6), 0);
    for (double t0 : {0.0, 1e-3, 0.2, 0.5, 0.8, 0.999, 1.0}) {
        double C[2];
        ks_eval1_0(t0, bs, C);
        ASSERT_EQ(ks_pt_on_bs_con(&rec, 1, C, &t, 1e-6), 1) << t0;
        EXPECT_NEAR(t, t0, 1e-7) << t0;
        t = -1;
        int err = 0;
        ASSERT_EQ(ks_pt_on_conic(bs, &rec, C, &t, 1e-6, &err), 1) << t0;
        EXPECT_NEAR(t, t0, 1e-9) << t0;
    }
    double outside[2] = {2, 2};
    EXPECT_EQ(ks_pt_on_bs_con(&rec, 1, outside, &t, 1e-6), 0);
    ks_db_bs(&bs);
}

TEST(PointOnCurve, BezierWithTolerance)
{
    // A cubic through (2, 1) at t = 0.5 on [0, 1]: (0,0) (1,4/3) (3,4/3) (4,0)
    // is symmetric with apex height 1 at x = 2.
    ks_spline *bez = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 4.0 / 3}, {3, 4.0 / 3}, {4, 0}});
    ks_pt_on_res res;
    double on[2] = {2, 1};
    EXPECT_EQ(ks_pt_on_Bez_eps(on, bez, 1e-6, &res), 1);
    EXPECT_EQ(res.foot_ok, 1);
    EXPECT_NEAR(res.foot_t, 0.5, 1e-9);
    EXPECT_EQ(res.foot_d, 0.0);
    EXPECT_EQ(res.end_ok, 0);
    // Above the apex: the foot is the apex, at distance 0.5.
    double above[2] = {2, 1.5};
    EXPECT_EQ(ks_pt_on_Bez_eps(above, bez, 0.6, &res), 1);
    EXPECT_NEAR(res.foot_t, 0.5, 1e-9);
    EXPECT_NEAR(res.foot_d, 0.5, 1e-9);
    EXPECT_EQ(ks_pt_on_Bez_eps(above, bez, 0.4, &res), 0);
    // Equal distances to both ends: the start.
    double mid_low[2] = {2, -7};
    ks_pt_on_Bez_eps(mid_low, bez, 1e-6, &res);
    EXPECT_EQ(res.end_t, 0.0);
    EXPECT_EQ(res.end_P[0], 0.0);
    EXPECT_EQ(res.end_ok, 0);
    double start[2] = {1e-8, 0};
    EXPECT_EQ(ks_pt_on_Bez_eps(start, bez, 1e-6, &res), 1);
    EXPECT_EQ(res.end_ok, 1);
    EXPECT_EQ(res.end_t, 0.0);
    ks_db_bs(&bez);
}

// Far from the origin the squared distance polynomial has large
// coefficients, and its root finder takes a value within its rounding
// threshold for a zero.  A point just beyond tol off the span must still be
// refused, with its true distance; one just within tol accepted.
TEST(PointOnCurve, BezierWithToleranceFarFromOrigin)
{
    const double tol = 1e-6;
    struct Case {
        int dim;
        std::vector<std::vector<double>> pts;
    };
    const std::vector<Case> cases = {
        {2, {{1000, 1000}, {1001, 1002}, {1003, 999}, {1004, 1001}}},
        {3, {{1000, 1000, 1000}, {1001, 1002, 1000.5}, {1003, 999, 1001}, {1004, 1001, 999}}},
        {2, {{-1000, 1000}, {-999, 1001}, {-997, 1001}, {-996, 1000}}},
    };
    for (size_t k = 0; k < cases.size(); ++k) {
        const int d = cases[k].dim;
        ks_spline *bez = make_spline(d, 3, {0, 0, 0, 1, 1, 1}, cases[k].pts);
        ASSERT_NE(bez, nullptr);
        for (double t0 : {0.3, 0.45, 0.6}) {
            double C[3] = {0, 0, 0}, D[3] = {0, 0, 0}, N[3] = {0, 0, 0};
            ks_eval1_1(t0, reinterpret_cast<ks_ob *>(bez), C, D);
            unit_normal(D, d, N);
            for (double off : {1.26e-6, 1.05e-6, 0.8e-6, 0.0}) {
                double P[3];
                for (int i = 0; i < d; ++i)
                    P[i] = C[i] + off * N[i];
                ks_pt_on_res res;
                const int on = ks_pt_on_Bez_eps(P, bez, tol, &res);
                EXPECT_EQ(on, off < tol ? 1 : 0) << k << ' ' << t0 << ' ' << off;
                EXPECT_EQ(res.end_ok, 0);
                ASSERT_EQ(res.foot_ok, 1) << k << ' ' << t0 << ' ' << off;
                // The curvature is of order 1, so the foot stays at t0 and
                // its distance is the offset to far below 1e-9.
                EXPECT_NEAR(res.foot_d, off, 1e-9) << k << ' ' << t0 << ' ' << off;
                EXPECT_NEAR(res.foot_t, t0, 1e-4) << k << ' ' << t0 << ' ' << off;
                EXPECT_NEAR(dist(res.foot_P, P, d), res.foot_d, 1e-12);
            }
        }
        ks_db_bs(&bez);
    }
}

TEST(PointOnCurve, SplineWithToleranceKeepsNearestFoot)
{
    // Two humps: the point above the second is nearer to it than to the
    // first, which is examined first.
    ks_spline *bs = clamped_spline(2, {0, 1, 2}, {{0, 0}, {1, 2}, {2, 0}, {3, 1.9}});
    ks_cnode *cursor = bs->node;
    double P[2] = {2.0, 0.5};
    ks_pt_on_res res;
    const int on = ks_pt_on_bs_eps(P, bs, 2.0, &res);
    EXPECT_EQ(on, 1);
    EXPECT_EQ(bs->node, cursor);
    ASSERT_EQ(res.foot_ok, 1);
    // Independent truth: a dense search.
    double best = 1e300, bt = 0;
    for (int i = 0; i <= 200000; ++i) {
        const double t = 2.0 * i / 200000, X[2] = {0, 0};
        double Y[2];
        ks_eval1_0(t, bs, Y);
        (void)X;
        const double dd = dist(Y, P, 2);
        if (dd < best) {
            best = dd;
            bt = t;
        }
    }
    EXPECT_NEAR(res.foot_d, best, 1e-8);
    EXPECT_NEAR(res.foot_t, bt, 1e-4);

    // Through the curve with a hint.
    ks_curve *crv = curve_of({bs});
    double Q[2];
    ks_eval1_0(1.3, crv, Q);
    double hint = 1.3;
    EXPECT_EQ(ks_pt_on_crv_eps(Q, crv, &hint, 1e-6, &res), 1);
    EXPECT_EQ(res.foot_ok, 1);
    EXPECT_NEAR(res.foot_t, 1.3, 1e-9);
    EXPECT_EQ(ks_pt_on_crv_eps(Q, crv, nullptr, 1e-6, &res), 1);
    double far[2] = {10, 10};
    EXPECT_EQ(ks_pt_on_crv_eps(far, crv, nullptr, 1e-6, &res), 0);
    ks_db_crv(&crv);
}

TEST(PointOnCurve, SphereCrossingOfASegment)
{
    // Segment (-1, 0) -> (1, 0) over [0, 2]; centre (0, 1).
    ks_spline *bs = make_spline(2, 1, {0, 2}, {{-1, 0}, {1, 0}});
    const double O[2] = {0, 1};
    double a[3], b[3];
    int na = 0, nb = 0;
    ASSERT_EQ(ks_x_Bez_isph_eps(bs, O, std::sqrt(2.0), a, &na, b, &nb), 0);
    ASSERT_EQ(na, 2);
    EXPECT_NEAR(a[0], 0.0, 1e-9);
    EXPECT_NEAR(a[1], 2.0, 1e-9);
    ASSERT_EQ(nb, 1);
    EXPECT_NEAR(b[0], 1.0, 1e-9);
    ASSERT_EQ(ks_x_Bez_isph_eps(bs, O, 0.5, a, &na, b, &nb), 0);
    EXPECT_EQ(na, 0);
    EXPECT_EQ(ks_x_Bez_isph_eps(bs, O, kNaN, a, &na, b, &nb), -1);
    ks_db_bs(&bs);
}

TEST(PointOnCurve, NonFiniteInputIsNeverOn)
{
    ks_spline *bs = clamped_spline(3, {0, 1, 2}, {{0, 0}, {1, 3}, {2, 2}, {3, 0}, {5, 1}});
    ks_curve *crv = curve_of({bs});
    const double bad[] = {kNaN, kInf, -kInf};
    for (double x : bad) {
        double P[2] = {x, 0};
        double t = 7;
        int err = 0;
        ks_pt_on_res res;
        EXPECT_EQ(ks_pt_on_crv(crv, P, &t, 1e-6, &err), 0);
        EXPECT_EQ(ks_pt_on_bs(bs, P, &t, 1e-6, &err), 0);
        EXPECT_EQ(ks_pt_on_Bez(bs, P, &t, 1e-12), 0);
        EXPECT_EQ(ks_pt_on_bs_eps(P, bs, 1e-6, &res), 0);
        EXPECT_EQ(ks_pt_on_crv_eps(P, crv, nullptr, 1e-6, &res), 0);
        double Q[2] = {0, 0};
        EXPECT_EQ(ks_pt_on_crv(crv, Q, &t, x, &err), 0);
        EXPECT_EQ(ks_pt_on_bs_eps(Q, bs, x, &res), 0);
        EXPECT_EQ(t, 7);
    }
    double t = 0;
    int err = 0;
    double Q[2] = {0, 0};
    EXPECT_EQ(ks_pt_on_crv(nullptr, Q, &t, 1e-6, &err), 0);
    EXPECT_EQ(ks_pt_on_bs(nullptr, Q, &t, 1e-6, &err), 0);
    EXPECT_EQ(ks_pt_on_crv(crv, nullptr, &t, 1e-6, &err), 0);
    ks_db_crv(&crv);
}

struct PointOnCurveMemory : BalancedMemoryTest {};

// Every allocation refused in turn: either the right answer or a clean
// failure, nothing leaked.
TEST_F(PointOnCurveMemory, RefusedAllocations)
{
    const double tol = 1e-6;
    for (long k = 0;; ++k) {
        mem.fail_once(-1);
        std::vector<CurveCase> cases = done_when_cases();
        CurveCase &c = cases[8]; // multi-spline: cubics, line and arc
        const double t0 = 3.5;
        double C[3], D[3], N[3], P[3];
        ks_eval1_1(t0, c.crv, C, D);
        unit_normal(D, 2, N);
        for (int i = 0; i < 2; ++i)
            P[i] = C[i] + 0.5 * tol * N[i];
        mem.fail_once(k);
        double t = -1;
        int err = 0;
        const int on = ks_pt_on_crv(c.crv, P, &t, tol, &err);
        ks_pt_on_res res;
        const int on_eps = ks_pt_on_crv_eps(P, c.crv, nullptr, tol, &res);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            EXPECT_EQ(on, 1);
            EXPECT_EQ(on_eps, 1);
            EXPECT_GT(k, 0) << "some allocation was refused on the way";
            delete_cases(cases);
            break;
        }
        if (on == 1) {
            EXPECT_EQ(err, 0);
            double F[2];
            ks_eval1_0(t, c.crv, F);
            EXPECT_LE(dist(F, P, 2), tol) << k;
        } else {
            EXPECT_EQ(err, 1) << k;
        }
        delete_cases(cases);
        ASSERT_LT(k, 10000);
    }
}

// The span tests decide by distance: a large arc's implicit residual and a
// turning cubic's chord plane alone would misjudge these points.
TEST(PointOnCurve, SpanTestsDecideByDistance)
{
    int err = 0;
    ks_spline *cir = flat_circle(50.0);
    ASSERT_NE(cir, nullptr);
    const double tm = 0.5 * (*cir->node0->t + *cir->node0->next->t);
    double C[3];
    ks_eval1_0(tm, cir, C);
    for (double f : {2.0, -2.0, 0.5}) {
        double P[3];
        for (int i = 0; i < 3; ++i)
            P[i] = C[i] + f * 1e-6 * C[i] / 50.0;
        double t = 0;
        cir->node = cir->node0;
        EXPECT_EQ(ks_pt_on_conic(cir, nullptr, P, &t, 1e-6, &err), std::fabs(f) < 1 ? 1 : 0) << f;
    }
    ks_db_bs(&cir);

    // One cubic span whose tangent at t = 0.1 is nearly normal to its chord.
    ks_spline *bez = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {0, 3}, {3, 3}, {3, 0}});
    for (double t0 : {0.05, 0.1, 0.9}) {
        double D[2], Nn[2], P[2];
        ks_eval1_1(t0, bez, C, D);
        unit_normal(D, 2, Nn);
        for (int i = 0; i < 2; ++i)
            P[i] = C[i] + 0.5e-6 * Nn[i];
        double t = 0;
        EXPECT_EQ(ks_pt_on_Bez(bez, P, &t, 1e-12), 1) << t0;
        EXPECT_NEAR(t, t0, 1e-5) << t0;
        for (int i = 0; i < 2; ++i)
            P[i] = C[i] + 2e-6 * Nn[i];
        EXPECT_EQ(ks_pt_on_Bez(bez, P, &t, 1e-12), 0) << t0;
    }
    ks_db_bs(&bez);
}
