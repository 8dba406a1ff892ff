// The surface fitted to a caller's evaluator: a polynomial evaluator is
// reproduced exactly, a cylinder is met within the tolerance (checked on its
// implicit equation), the sample counts and the refinement passes follow the
// degrees and spans, and refused allocations leave nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/surface_eval.h"
#include "fillet/surface_fits/black_box_fit.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface_fixtures.h"

namespace {

// A bicubic Bezier patch evaluated from its Bernstein form, with the calls
// counted: all of them, and those that asked for Sv without Suv at v = 0
// (the samples of side 0 and the first samples of sides 1 and 3).
struct BezierEvaluator {
    double b[4][4][3];
    long calls = 0;
    long side0 = 0;

    BezierEvaluator()
    {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                b[i][j][0] = i + 0.1 * j * j;
                b[i][j][1] = j - 0.15 * i * (3 - i);
                b[i][j][2] = 0.3 * std::sin(1.0 + i * 0.9 + j * 1.3) + 0.05 * i * j;
            }
    }
    static void basis(double t, double B[4], double D[4])
    {
        const double s = 1.0 - t;
        B[0] = s * s * s;
        B[1] = 3 * t * s * s;
        B[2] = 3 * t * t * s;
        B[3] = t * t * t;
        D[0] = -3 * s * s;
        D[1] = 3 * s * s - 6 * t * s;
        D[2] = 6 * t * s - 3 * t * t;
        D[3] = 3 * t * t;
    }
    void at(double u, double v, double *P, double *Su, double *Sv, double *Suv) const
    {
        double Bu[4], Du[4], Bv[4], Dv[4];
        basis(u, Bu, Du);
        basis(v, Bv, Dv);
        for (int k = 0; k < 3; ++k) {
            double p = 0, a = 0, c = 0, w = 0;
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    p += Bu[i] * Bv[j] * b[i][j][k];
                    a += Du[i] * Bv[j] * b[i][j][k];
                    c += Bu[i] * Dv[j] * b[i][j][k];
                    w += Du[i] * Dv[j] * b[i][j][k];
                }
            if (P)
                P[k] = p;
            if (Su)
                Su[k] = a;
            if (Sv)
                Sv[k] = c;
            if (Suv)
                Suv[k] = w;
        }
    }
    static void call(void *data, double u, double v, double *P, double *Su, double *Sv,
                     double *Suv)
    {
        auto *self = static_cast<BezierEvaluator *>(data);
        ++self->calls;
        if (v == 0.0 && Sv && !Suv)
            ++self->side0;
        self->at(u, v, P, Su, Sv, Suv);
    }
};

// A quarter of the unit cylinder x^2 + y^2 = 1 of height 2.
void cylinder(void *, double u, double v, double *P, double *Su, double *Sv, double *Suv)
{
    const double a = 0.5 * M_PI * u;
    const double c = std::cos(a), s = std::sin(a);
    if (P) {
        P[0] = c;
        P[1] = s;
        P[2] = 2.0 * v;
    }
    if (Su) {
        Su[0] = -0.5 * M_PI * s;
        Su[1] = 0.5 * M_PI * c;
        Su[2] = 0.0;
    }
    if (Sv) {
        Sv[0] = 0.0;
        Sv[1] = 0.0;
        Sv[2] = 2.0;
    }
    if (Suv)
        Suv[0] = Suv[1] = Suv[2] = 0.0;
}

struct Fit {
    int ok[5];
    double dev[5];
    double ang[4];
    ks_surface *srf = nullptr;
    ~Fit()
    {
        if (srf)
            ks_db_srf(&srf);
    }
};

double largest_gap(ks_surface *srf, const BezierEvaluator &ev, int n)
{
    double worst = 0.0;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double u = double(i) / n, v = double(j) / n;
            double P[3], Q[3];
            ks_eval_srf_0(u, v, srf, P);
            ev.at(u, v, Q, nullptr, nullptr, nullptr);
            worst = std::max(worst, std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]));
        }
    return worst;
}

} // namespace

TEST(BlackBoxFit, BicubicEvaluatorIsReproducedByTheCornerPatch)
{
    for (double tol : {1e-3, 1e-12}) {
        BezierEvaluator ev;
        Fit f;
        ASSERT_EQ(as_fit_black_box_srf(&ev, BezierEvaluator::call, nullptr, 3, 3, 1, 1, 0, 3, tol,
                                       1e-6, f.ok, f.dev, f.ang, &f.srf),
                  1);
        ASSERT_NE(f.srf, nullptr);
        for (int k = 0; k < 5; ++k)
            EXPECT_EQ(f.ok[k], 1) << "side " << k << " tol " << tol;
        EXPECT_EQ(f.srf->mu, 3);
        EXPECT_EQ(f.srf->mv, 3);
        EXPECT_EQ(f.srf->nu, 1);
        EXPECT_EQ(f.srf->nv, 1);
        // The net is the patch's own: nothing was fitted inside.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                ks_snode *p = f.srf->node0;
                for (int a = 0; a < i; ++a)
                    p = p->unext;
                for (int a = 0; a < j; ++a)
                    p = p->vnext;
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(p->Pw[k], ev.b[i][j][k], 1e-10) << i << " " << j;
            }
        EXPECT_LT(largest_gap(f.srf, ev, 20), 1e-10);
        // Corners, 101 samples per side, the 8 x 8 interior samples.
        // The corner samples of sides 1 and 3 are taken at v = 0 too.
        EXPECT_EQ(ev.side0, 101 + 2);
        EXPECT_EQ(ev.calls, 4 + 4 * 101 + 8 * 8);
    }
}

TEST(BlackBoxFit, SideSampleCountFollowsDegreeAndSpans)
{
    struct Case {
        int deg_u, spans_u, side0;
    } cases[] = {{3, 1, 101}, {3, 7, 101}, {5, 5, 101}, {5, 8, 130}, {4, 9, 130}};
    for (const Case &c : cases) {
        BezierEvaluator ev;
        Fit f;
        as_fit_black_box_srf(&ev, BezierEvaluator::call, nullptr, c.deg_u, 3, c.spans_u, 1, 0, 1,
                             1e-3, 1.0, f.ok, f.dev, f.ang, &f.srf);
        ASSERT_NE(f.srf, nullptr);
        EXPECT_EQ(ev.side0, c.side0 + 2) << c.deg_u << " " << c.spans_u;
        EXPECT_EQ(f.srf->mu, c.deg_u);
        EXPECT_EQ(f.srf->nu, c.spans_u);
        // A polynomial of the spline space is met everywhere.
        EXPECT_LT(largest_gap(f.srf, ev, 16), 1e-4) << c.deg_u << " " << c.spans_u;
    }
}

TEST(BlackBoxFit, CylinderMeetsToleranceAndPassesRefineSpans)
{
    const double tol = 1e-5;
    // One pass inserts no knots; more passes may halve the failing spans.
    Fit one;
    as_fit_black_box_srf(nullptr, cylinder, nullptr, 3, 3, 1, 1, 0, 1, tol, 1e-3, one.ok, one.dev,
                         one.ang, &one.srf);
    ASSERT_NE(one.srf, nullptr);
    EXPECT_EQ(one.srf->nu, 1);
    EXPECT_EQ(one.srf->nv, 1);
    EXPECT_EQ(one.ok[0], 0);

    Fit f;
    ASSERT_EQ(as_fit_black_box_srf(nullptr, cylinder, nullptr, 3, 3, 1, 1, 0, 6, tol, 1e-3, f.ok,
                                   f.dev, f.ang, &f.srf),
              1);
    ASSERT_NE(f.srf, nullptr);
    EXPECT_GT(f.srf->nu, 1);
    EXPECT_EQ(f.srf->nv, 1); // the sides along v are straight lines
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(f.ok[k], 1) << k;
        EXPECT_LE(f.dev[k], tol) << k;
        EXPECT_LE(f.ang[k], 1e-3) << k;
    }
    // Every surface point lies on the cylinder within the tolerances met,
    // and the boundary points within the side tolerance.
    double worst = 0.0, worst_edge = 0.0;
    for (int i = 0; i <= 40; ++i)
        for (int j = 0; j <= 40; ++j) {
            double P[3];
            ks_eval_srf_0(i / 40.0, j / 40.0, f.srf, P);
            const double g = std::fabs(std::hypot(P[0], P[1]) - 1.0);
            worst = std::max(worst, g);
            if (i == 0 || j == 0 || i == 40 || j == 40)
                worst_edge = std::max(worst_edge, g);
        }
    EXPECT_LE(worst_edge, tol);
    EXPECT_LE(worst, std::max(f.dev[4], tol) * 2.0 + 1e-9);
}

TEST(BlackBoxFit, BadArgumentsAndNonFiniteEvaluatorGiveNothing)
{
    Fit f;
    EXPECT_EQ(as_fit_black_box_srf(nullptr, nullptr, nullptr, 3, 3, 1, 1, 0, 1, 1e-3, 1e-3, f.ok,
                                   f.dev, f.ang, &f.srf),
              0);
    EXPECT_EQ(f.srf, nullptr);
    EXPECT_EQ(as_fit_black_box_srf(nullptr, cylinder, nullptr, 3, 3, 0, 1, 0, 1, 1e-3, 1e-3, f.ok,
                                   f.dev, f.ang, &f.srf),
              0);
    EXPECT_EQ(f.srf, nullptr);
    auto nan_eval = [](void *, double, double, double *P, double *Su, double *Sv, double *Suv) {
        for (double *X : {P, Su, Sv, Suv})
            if (X)
                X[0] = X[1] = X[2] = NAN;
    };
    EXPECT_EQ(as_fit_black_box_srf(nullptr, nan_eval, nullptr, 3, 3, 1, 1, 0, 1, 1e-3, 1e-3, f.ok,
                                   f.dev, f.ang, &f.srf),
              0);
    EXPECT_EQ(f.srf, nullptr);
}

TEST(BlackBoxFit, RefusedAllocationsLeaveNothing)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        Fit f;
        const int r = as_fit_black_box_srf(nullptr, cylinder, nullptr, 3, 3, 2, 2, 0, 2, 1e-4,
                                           1e-2, f.ok, f.dev, f.ang, &f.srf);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 1);
            ASSERT_NE(f.srf, nullptr);
            ks_db_srf(&f.srf);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(r, 0) << k;
        EXPECT_EQ(f.srf, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
        ASSERT_LT(k, 200000);
    }
}

TEST(BlackBoxFit, TemplateGivesDegreesKnotsAndSamplesPerSpan)
{
    // u over [0, 3] with knots 1 and 2 (2 double), degree 4 in u; v one
    // cubic span over [0, 2].
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 8; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0});
    ks_surface *tmpl = srftest::make_surface(3, 4, 3, {0, 0, 0, 0, 1, 2, 2, 3, 3, 3, 3},
                                             {0, 0, 0, 2, 2, 2}, pts);
    ASSERT_NE(tmpl, nullptr);
    ASSERT_EQ(tmpl->nu, 4);
    for (int per_span : {0, 4}) {
        BezierEvaluator ev;
        Fit f;
        as_fit_black_box_srf(&ev, BezierEvaluator::call, tmpl, 3, 3, 7, 7, per_span, 1, 1e-3,
                             1.0, f.ok, f.dev, f.ang, &f.srf);
        ASSERT_NE(f.srf, nullptr);
        EXPECT_EQ(f.srf->mu, 4);
        EXPECT_EQ(f.srf->mv, 3);
        EXPECT_EQ(f.srf->nu, 4);
        EXPECT_EQ(f.srf->nv, 1);
        // The template's knots mapped onto [0, 1], the double one kept.
        std::vector<double> knots;
        ks_snode *n = f.srf->node0;
        for (int i = 0; i <= f.srf->nu; ++i, n = n->unext)
            knots.push_back(*n->u);
        expect_near_all(knots, {0, 1.0 / 3, 2.0 / 3, 2.0 / 3, 1}, 1e-12);
        // Three non-empty spans, four samples each, and the end.
        EXPECT_EQ(ev.side0, (per_span ? 4 * 3 + 1 : 101) + 2) << per_span;
        EXPECT_LT(largest_gap(f.srf, ev, 16), 1e-3);
    }
    ks_db_srf(&tmpl);
}
