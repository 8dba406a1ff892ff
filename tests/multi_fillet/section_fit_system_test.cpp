// The section fit's least-squares pass against the same system formed
// through the general road of the least-squares collector, one condition
// row by row, and the two-block span reading of its deviation check
// against the span evaluator: both must give the same bits.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <random>
#include <vector>

#include "eval/curve_eval.h"
#include "eval/curve_eval_internal.h"
#include "fillet_sections.h"
#include "ks_test.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_geometric_conditions.h"
#include "least_squares/sample_spreading.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/fitting/section_spline_fit.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

using msftest::IdealSections;

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// The end tangent the fit takes at section i0 from the sections i0 + dir,
// i0 + 2 dir and i0 + 3 dir (no contact codes: no normal parts removed).
bool end_tangent(const IdealSections &s, int i0, int dir, double *T)
{
    const int i1 = i0 + dir, i2 = i0 + 2 * dir, i3 = i0 + 3 * dir;
    double c1, c2, c3;
    if (as_msf_cubic_deriv_coeffs(s.u[i0], s.u[i1], s.u[i2], s.u[i3], &c1, &c2, &c3) != 0)
        return false;
    double D[12];
    as_msf_cubic_deriv_estimate(12, c1, c2, c3, s.X[i0], s.X[i1], s.X[i2], s.X[i3], D);
    if (!ks_V_unit_eps(D, T, 12, KS_tol_mach10))
        return false;
    double d = 0.0;
    for (int k = 0; k < 12; ++k)
        d += (s.X[i1][k] - s.X[i0][k]) * T[k];
    return dir > 0 ? d >= 0.0 : d <= 0.0;
}

// The fit and its reference have the same control points, bit for bit.
void expect_same_points(const ks_spline *fit, const ks_spline *ref)
{
    ASSERT_EQ(fit->n, ref->n);
    int i = 0;
    for (const ks_cnode *a = fit->node0, *b = ref->node0; a && b && a->Pw && b->Pw;
         a = a->next, b = b->next, ++i)
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(a->Pw[k], b->Pw[k]) << "control point " << i << " coordinate " << k;
    EXPECT_EQ(i, ref->n + ref->m);
}

// One pass of the fit formed by hand: the spline of degree p (a cubic
// unless given) of `spans` uniform spans over the sections' range (or at
// the interior knots given), its end points held, the end tangents (when
// given) hard, stretch smoothing and every section as soft rows, each
// condition through ks_mvls_sc_dp.
ks_spline *row_by_row(const IdealSections &s, int spans, const double *T0, const double *T1,
                      double smooth, int p = 3, const std::vector<double> *knots = nullptr)
{
    const int n = 12, last = s.count - 1;
    const double us = s.u[0], ue = s.u[last];
    if (knots)
        spans = static_cast<int>(knots->size()) + 1;
    ks_spline *bs = ks_bld_bs_kn(n, nullptr, nullptr, 0, p, spans, 0, 0, 1);
    if (!bs)
        return nullptr;
    *bs->node0->t = us;
    ks_cnode *nd = bs->node0->next;
    for (int k = 1; k < spans && nd; ++k, nd = nd->next)
        *nd->t = knots ? (*knots)[static_cast<size_t>(k - 1)] : us + (ue - us) * k / spans;
    *bs->noden->t = ue;
    for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next)
        std::memset(c->Pw, 0, n * sizeof(double));
    int e = 0;
    ks_mvls *sys = ks_mvls_ob(ob(bs), (T0 || T1) ? 0 : 1, &e);
    EXPECT_NE(sys, nullptr);
    if (!sys) {
        ks_db_bs(&bs);
        return nullptr;
    }
    ks_cnode *lastn = bs->node0;
    while (lastn->next)
        lastn = lastn->next;
    std::memcpy(bs->node0->Pw, s.X[0], n * sizeof(double));
    std::memcpy(lastn->Pw, s.X[last], n * sizeof(double));
    const int first = 0, lastp = bs->n + bs->m - 1, d0 = 0, d1 = 1;
    ks_mvls_con_mx(sys, 0, &first, &e);
    ks_mvls_con_mx(sys, 0, &lastp, &e);
    ks_mvls_fix(sys, &e);
    EXPECT_EQ(e, 0);
    if (T0)
        ks_mvls_parallel_h(sys, 0, &us, &d1, T0, &e);
    if (T1)
        ks_mvls_parallel_h(sys, 0, &ue, &d1, T1, &e);
    if (smooth / 10.0 > 1e-20) {
        const double w = (smooth / 10.0) * 1e-4 * (s.count + 1) / (p * p * (ue - us));
        ks_haze_bs_it it;
        ks_haze_bs_init(bs, p, &it, 1);
        while (ks_haze_bs(&it) != 0) {
            const double t = it.t;
            ks_mvls_sc_dp(sys, 1.0, nullptr, 0, &t, &d1, w * it.dt, &e);
        }
    }
    for (int i = 0; i <= last; ++i)
        ks_mvls_sc_dp(sys, 1.0, s.X[i], 0, &s.u[i], &d0, 1.0, &e);
    ks_mvls_solve(sys, &e);
    EXPECT_EQ(e, 0);
    ks_mvls_db(&sys, &e);
    return bs;
}

// Sections at uniform and random rail parameters, some a hair past an
// interior knot of four spans, where a basis function is too small for the
// collector to keep in a row.
std::vector<double> params(int count, bool at_knots)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> U(-0.3, 0.3);
    std::vector<double> u(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        u[static_cast<size_t>(i)] = (i + (i > 0 && i + 1 < count ? U(rng) : 0.0)) / (count - 1);
    if (at_knots) {
        u[static_cast<size_t>(count / 4)] = 0.25 + 3e-6;
        u[static_cast<size_t>(count / 2)] = 0.5 + 1e-6;
        u[static_cast<size_t>(3 * count / 4)] = 0.75 - 2e-6;
    }
    return u;
}

TEST(MsfSectionFitSystem, OnePassSolvesTheRowByRowSystem)
{
    struct Case {
        const char *name;
        bool tangents, at_knots;
        double smooth;
    };
    const Case cases[] = {
        {"scalar rows (end tangents)", true, false, 0.2},
        {"scalar rows past knots", true, true, 0.2},
        {"vector rows", false, false, 0.2},
        {"vector rows past knots, no smoothing", false, true, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        IdealSections s = msftest::ideal_sections(params(29, c.at_knots));
        const int last = s.count - 1;
        double T0[12], T1[12];
        const bool t0 = c.tangents && end_tangent(s, 0, 1, T0);
        const bool t1 = c.tangents && end_tangent(s, last, -1, T1);
        ASSERT_EQ(t0, c.tangents);
        ASSERT_EQ(t1, c.tangents);
        double maxima[10];
        int at_limit = -1;
        // One pass and no contact codes: the first least-squares solution,
        // unchecked; start mode 1 and end mode 0 take the end tangents.
        ks_spline *fit = as_msf_fit_xse_spline(
            nullptr, nullptr, 0.0, 1, 12, 3, s.count, 0, last, c.tangents ? 1 : 0,
            c.tangents ? 0 : 1, 1, s.X.data(), s.N0.data(), s.N1.data(), 0, 0, nullptr, nullptr, 0,
            0.0, nullptr, s.u.data(), nullptr, 1e-5, 1e-3, 1e-4, c.smooth, 4, nullptr, 1, 100, 0,
            nullptr, maxima, nullptr, &at_limit);
        ASSERT_NE(fit, nullptr);
        ks_spline *ref = row_by_row(s, 4, t0 ? T0 : nullptr, t1 ? T1 : nullptr, c.smooth);
        ASSERT_NE(ref, nullptr);
        expect_same_points(fit, ref);
        // And the solution fits: the sections lie within a small distance.
        for (int j = 0; j <= last; ++j) {
            double P[12];
            ASSERT_GE(ks_eval1_0(s.u[j], ob(fit), P), 0);
            for (int k = 0; k < 12; ++k)
                EXPECT_NEAR(P[k], s.X[j][k], 2e-3) << j;
        }
        ks_db_bs(&fit);
        ks_db_bs(&ref);
    }
}

// The linear fit without end tangents (the knot pre-pass): its
// parameters are never corrected, so every pass from the third on solves
// one system on the spline's knots, and the fit is that least-squares
// solution bit for bit, with and without smoothing, after refinement.
TEST(MsfSectionFitSystem, LinearFitIsTheLeastSquaresSolutionOnItsKnots)
{
    for (double smooth : {0.0, 0.2}) {
        SCOPED_TRACE(smooth);
        IdealSections s = msftest::ideal_sections(params(29, false));
        const std::vector<double> u0 = s.u;
        const int last = s.count - 1;
        double maxima[10];
        int at_limit = -1;
        ks_spline *fit = as_msf_fit_xse_spline(
            nullptr, nullptr, 0.0, 1, 12, 1, s.count, 0, last, -1, -1, 1, s.X.data(),
            s.N0.data(), s.N1.data(), 0, 0, nullptr, nullptr, 0, 0.0, nullptr, s.u.data(),
            s.c.data(), 1e-3, M_PI, 1e-4, smooth, 1, nullptr, 5, 100, 0, nullptr, maxima, nullptr,
            &at_limit);
        ASSERT_NE(fit, nullptr);
        ASSERT_EQ(fit->m, 1);
        // Refined past the third pass.
        ASSERT_GE(fit->n, 4);
        EXPECT_EQ(s.u, u0);
        std::vector<double> knots;
        for (ks_cnode *c = fit->node0->next; c && c != fit->noden; c = c->next)
            knots.push_back(*c->t);
        ks_spline *ref = row_by_row(s, 0, nullptr, nullptr, smooth, 1, &knots);
        ASSERT_NE(ref, nullptr);
        expect_same_points(fit, ref);
        ks_db_bs(&fit);
        ks_db_bs(&ref);
    }
}

// A spline of the given dimension, degree and spans with random control
// points and uneven knots in [0, 1].
ks_spline *random_spline(int dim, int m, int spans, int rat, std::mt19937 &rng)
{
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, m, spans, rat, 0, 1);
    if (!bs)
        return nullptr;
    std::vector<double> k(static_cast<size_t>(spans + 1));
    k[0] = 0.0;
    for (int i = 1; i <= spans; ++i)
        k[static_cast<size_t>(i)] = k[static_cast<size_t>(i - 1)] + 1.0 + 0.8 * U(rng);
    int i = 0;
    for (ks_cnode *c = bs->node0; c && i < spans; c = c->next, ++i)
        *c->t = k[static_cast<size_t>(i)] / k[static_cast<size_t>(spans)];
    *bs->noden->t = 1.0;
    for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next) {
        for (int x = 0; x < dim; ++x)
            c->Pw[x] = U(rng);
        if (rat)
            c->Pw[dim] = 1.5 + 0.5 * U(rng);
    }
    ks_boxdel(ob(bs));
    return bs;
}

// Chosen coordinates of a span read alone carry the bits of the whole
// evaluation, at the span's knots and on both sides of its middle, for the
// two blocks of a section's edge and for other choices.
TEST(MsfSectionFitSystem, ChosenCoordinatesOfASpanKeepTheEvaluatorsBits)
{
    std::mt19937 rng(11);
    struct Shape {
        int dim, m, spans;
    };
    const Shape shapes[] = {{12, 3, 1}, {12, 3, 5}, {6, 3, 4},  {9, 2, 3},
                            {24, 5, 3}, {5, 1, 2},  {12, 1, 3}, {24, 3, 2}};
    std::vector<std::vector<int>> choices = {{0, 1, 2, 3, 4, 5}, {9, 10, 11, 6, 7, 8}, {4},
                                             {3, 0, 2, 1}, {0, 1, 2, 3, 4, 5, 6, 7},
                                             {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
    choices.emplace_back();
    for (int x = 23; x >= 0; --x)
        choices.back().push_back(x);
    for (const Shape &sh : shapes) {
        SCOPED_TRACE(sh.dim * 100 + sh.m * 10 + sh.spans);
        ks_spline *bs = random_spline(sh.dim, sh.m, sh.spans, 0, rng);
        ASSERT_NE(bs, nullptr);
        for (ks_cnode *nd = bs->node0; nd != bs->noden; nd = nd->next) {
            const double a = *nd->t, b = *nd->next->t;
            if (!(b > a))
                continue;
            for (double f : {0.0, 0.1, 0.4999, 0.5, 0.73, 1.0}) {
                const double t = a + f * (b - a);
                std::vector<double> P(3 * static_cast<size_t>(sh.dim));
                double *out[3] = {&P[0], &P[sh.dim], &P[2 * sh.dim]};
                bs->node = nd;
                ASSERT_EQ(ks_eval_span_n(t, 2, bs, out), 0);
                for (const std::vector<int> &sel : choices) {
                    bool fits = true;
                    for (int x : sel)
                        fits = fits && x < sh.dim;
                    if (!fits)
                        continue;
                    const int ns = static_cast<int>(sel.size());
                    double Q[3][24];
                    double *qo[3] = {Q[0], Q[1], Q[2]};
                    bs->node = nd;
                    ASSERT_EQ(ks_eval_span_sel(t, 2, bs, sel.data(), ns, qo), 0);
                    for (int k = 0; k <= 2; ++k)
                        for (int x = 0; x < ns; ++x)
                            EXPECT_EQ(Q[k][x], P[static_cast<size_t>(k * sh.dim + sel[static_cast<size_t>(x)])])
                                << "t " << t << " order " << k << " coordinate " << sel[static_cast<size_t>(x)];
                }
            }
        }
        ks_db_bs(&bs);
    }
    // Splines the chosen reading leaves to the evaluator: up to three
    // coordinates, weights, four coordinates inside a span (the span
    // table's), order or degree beyond its rows; and bad choices.
    const int sel[2] = {0, 1};
    double Q[2][24];
    double *qo[2] = {Q[0], Q[1]};
    ks_spline *three = random_spline(3, 3, 2, 0, rng);
    ks_spline *weights = random_spline(6, 3, 2, 1, rng);
    ks_spline *four = random_spline(4, 3, 2, 0, rng);
    ASSERT_TRUE(three && weights && four);
    for (ks_spline *bs : {three, weights, four}) {
        bs->node = bs->node0;
        EXPECT_EQ(ks_eval_span_sel(0.5 * *bs->node0->next->t, 1, bs, sel, 2, qo), 1);
    }
    four->node = four->node0;
    EXPECT_EQ(ks_eval_span_sel(*four->node0->t, 1, four, sel, 2, qo), 0); // at a knot: the scheme
    EXPECT_EQ(ks_eval_span_sel(0.1, 8, four, sel, 2, qo), 1);
    const int bad[1] = {4};
    EXPECT_EQ(ks_eval_span_sel(0.1, 1, four, bad, 1, qo), -4);
    EXPECT_EQ(ks_eval_span_sel(0.1, 1, four, sel, 0, qo), -4);
    EXPECT_EQ(ks_eval_span_sel(0.1, 1, nullptr, sel, 2, qo), -4);
    ks_db_bs(&three);
    ks_db_bs(&weights);
    ks_db_bs(&four);
}

} // namespace
