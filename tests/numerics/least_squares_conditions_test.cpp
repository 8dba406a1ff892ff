// Point, derivative and equation conditions of the least-squares system and
// their building blocks.  Solved splines are checked against basis values
// from the recursive definition.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "cox_de_boor.h"
#include "ks_test.h"
#include "least_squares_fixtures.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

ks_spline *wavy_spline(int dim, int spans)
{
    std::vector<std::vector<double>> p;
    for (int i = 0; i < spans + 3; ++i) {
        std::vector<double> q = {double(i), std::sin(0.8 * i)};
        if (dim == 3)
            q.push_back(std::cos(0.6 * i));
        p.push_back(q);
    }
    return make_spline(dim, 3, cubic_knots(spans), p);
}

// The k-th derivative of the spline at x from its present control points.
std::vector<double> deriv(const ks_spline *bs, int k, double x)
{
    const CoxDeBoor b(spline_knots(bs), bs->m);
    const auto P = control_points(bs);
    // The supports are half-open: the domain end is taken as a limit.
    if (x >= b.t.back())
        x = std::nextafter(b.t.back(), 0.0);
    std::vector<double> out(bs->dim, 0.0);
    for (size_t i = 0; i < P.size(); ++i) {
        const double f = dN(b, static_cast<int>(i), bs->m, k, x);
        for (int c = 0; c < bs->dim; ++c)
            out[c] += f * P[i][c];
    }
    return out;
}

// Soft rows pulling the spline toward the curve (t, sin t + 0.3 t, ...).
void fit_samples(ks_mvls *sys, int o, int dim, int spans)
{
    for (int k = 0; k < 8 * spans; ++k) {
        const double t = (k + 0.5) * spans / (8.0 * spans);
        double Q[3] = {t, std::sin(t) + 0.3 * t, 0.2 * t * t};
        int e = -1;
        ks_mvls_at_pt_s(sys, Q, o, &t, 1.0, &e);
        ASSERT_EQ(e, 0);
    }
    (void)dim;
}

MvlsPtr fixed_system(ks_ob *ob, int model)
{
    int e = -1;
    MvlsPtr sys(ks_mvls_ob(ob, model, &e));
    EXPECT_EQ(e, 0);
    ks_mvls_fix(sys.get(), &e);
    EXPECT_EQ(e, 0);
    return sys;
}

double dist(const std::vector<double> &a, const double *b)
{
    double s = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        s += (a[c] - b[c]) * (a[c] - b[c]);
    return std::sqrt(s);
}

bool condition_empty(const ks_mvls *sys)
{
    if (sys->coll->len != 0)
        return false;
    for (int k = 0; k < sys->coll->width; ++k)
        if (sys->coll->crhs[k] != 0.0)
            return false;
    return true;
}

} // namespace

// A hard point condition on a spline whose control points are all constant
// only moves values to the right-hand side: a contradiction, or an empty row
// when the spline already passes through the point.
TEST(LeastSquaresConditions, HardPointOnConstantSpline)
{
    for (int model = 0; model < 2; ++model) {
        SCOPED_TRACE(model);
        SplinePtr bs(wavy_spline(2, 4));
        int e = -1;
        MvlsPtr sys(ks_mvls_ob(reinterpret_cast<ks_ob *>(bs.get()), model, &e));
        ks_mvls_con_mvs(sys.get(), 0, &e);
        ks_mvls_fix(sys.get(), &e);
        ASSERT_EQ(e, 0);
        // At the start the point is the first control point exactly.
        const double t = 0.0;
        const auto on = deriv(bs.get(), 0, t);
        ks_mvls_at_pt_h(sys.get(), on.data(), 0, &t, &e);
        EXPECT_EQ(e, 1) << "passes through";
        const double off[2] = {on[0] + 0.01, on[1]};
        ks_mvls_at_pt_h(sys.get(), off, 0, &t, &e);
        EXPECT_EQ(e, 2) << "contradiction";
        EXPECT_TRUE(condition_empty(sys.get()));
    }
}

// Least-squares fits with one hard condition: the solved spline meets it
// to 1e-10 in both models.
TEST(LeastSquaresConditions, HardPointAndDerivativeAreMet)
{
    struct Case {
        int order;
        double t;
        std::vector<double> V;
    } cases[] = {{0, 2.5, {7.0, -3.0}}, {1, 1.0, {0.5, 4.0}}, {2, 3.2, {-1.0, 2.0}},
                 {0, 0.0, {0.0, 1.0}}, {1, 6.0, {2.0, 0.0}}};
    for (const Case &cs : cases) {
        for (int model = 0; model < 2; ++model) {
            SCOPED_TRACE(::testing::Message() << "order " << cs.order << " model " << model);
            SplinePtr bs(wavy_spline(2, 6));
            MvlsPtr sys = fixed_system(reinterpret_cast<ks_ob *>(bs.get()), model);
            fit_samples(sys.get(), 0, 2, 6);
            int e = -1;
            ks_mvls_hc_dp(sys.get(), 1.0, cs.V.data(), 0, &cs.t, &cs.order, &e);
            ASSERT_EQ(e, 0);
            ks_mvls_solve(sys.get(), &e);
            ASSERT_EQ(e, 0);
            EXPECT_LT(dist(deriv(bs.get(), cs.order, cs.t), cs.V.data()), 1e-10);
        }
    }
}

// The left-hand limit of a third derivative at a knot.
TEST(LeastSquaresConditions, NegativeOrderTakesLeftLimit)
{
    SplinePtr bs(wavy_spline(2, 6));
    MvlsPtr sys = fixed_system(reinterpret_cast<ks_ob *>(bs.get()), 0);
    fit_samples(sys.get(), 0, 2, 6);
    const double t = 3.0, V[2] = {1.5, -2.5};
    const int left = -3;
    int e = -1;
    ks_mvls_hc_dp(sys.get(), 1.0, V, 0, &t, &left, &e);
    ASSERT_EQ(e, 0);
    ks_mvls_solve(sys.get(), &e);
    ASSERT_EQ(e, 0);
    EXPECT_LT(dist(deriv(bs.get(), 3, t - 1e-9), V), 1e-9);
    EXPECT_GT(dist(deriv(bs.get(), 3, t), V), 1e-3) << "the right side is free";
}

// A soft point pulls toward its target the harder the larger its weight.
TEST(LeastSquaresConditions, SoftPointPullsWithItsWeight)
{
    const double t = 2.5, Q[2] = {2.5, 3.0};
    double last = 1e300;
    for (double w : {0.0, 1.0, 10.0, 1e3, 1e6}) {
        SCOPED_TRACE(w);
        SplinePtr bs(wavy_spline(2, 6));
        MvlsPtr sys = fixed_system(reinterpret_cast<ks_ob *>(bs.get()), 0);
        fit_samples(sys.get(), 0, 2, 6);
        int e = -1;
        if (w > 0.0) {
            ks_mvls_at_pt_s(sys.get(), Q, 0, &t, w, &e);
            ASSERT_EQ(e, 0);
        }
        ks_mvls_solve(sys.get(), &e);
        ASSERT_EQ(e, 0);
        const double d = dist(deriv(bs.get(), 0, t), Q);
        EXPECT_LT(d, last);
        last = d;
    }
    EXPECT_LT(last, 1e-4);
}

// One coordinate alone, and a scalar row refused in the vector model.
TEST(LeastSquaresConditions, SingleCoordinateRow)
{
    SplinePtr bs(wavy_spline(2, 6));
    MvlsPtr sys = fixed_system(reinterpret_cast<ks_ob *>(bs.get()), 0);
    fit_samples(sys.get(), 0, 2, 6);
    const double t = 4.2;
    const int zero = 0;
    int e = -1;
    ks_mvls_hc_dpi(sys.get(), 2.0, 5.0, 0, &t, &zero, 1, &e);
    ASSERT_EQ(e, 0);
    EXPECT_EQ(ks_mvls_used_hard_freedom(sys.get()), 1);
    ks_mvls_solve(sys.get(), &e);
    ASSERT_EQ(e, 0);
    EXPECT_NEAR(deriv(bs.get(), 0, t)[1], 2.5, 1e-10);

    SplinePtr b2(wavy_spline(2, 6));
    MvlsPtr vec = fixed_system(reinterpret_cast<ks_ob *>(b2.get()), 1);
    ks_mvls_hc_dpi(vec.get(), 1.0, 5.0, 0, &t, &zero, 1, &e);
    EXPECT_EQ(e, -1);
    EXPECT_EQ(ks_mvls_used_hard_freedom(vec.get()), 0);
    EXPECT_TRUE(condition_empty(vec.get()));
    // A coordinate beyond the set.
    ks_mvls_hc_dpi(sys.get(), 1.0, 5.0, 0, &t, &zero, 2, &e);
    EXPECT_EQ(e, 1);
    EXPECT_TRUE(condition_empty(sys.get()));
}

// In the vector model the point condition is one row whose right-hand side
// is the whole point.
TEST(LeastSquaresConditions, VectorModelPointIsOneRow)
{
    SplinePtr bs(wavy_spline(3, 4));
    MvlsPtr sys = fixed_system(reinterpret_cast<ks_ob *>(bs.get()), 1);
    const double t = 1.25, Q[3] = {1.0, 2.0, 3.0};
    int e = -1;
    ks_mvls_at_pt_h(sys.get(), Q, 0, &t, &e);
    ASSERT_EQ(e, 0);
    ASSERT_EQ(ks_mvls_used_hard_freedom(sys.get()), 1);
    const ks_lseq *c = sys->coll;
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(c->rhs[c->nunk][k], Q[k]);
}

// Equations over several objects: a derivative equation and a control point
// equation between two splines.
TEST(LeastSquaresConditions, EquationsOverTwoSplines)
{
    for (int model = 0; model < 2; ++model) {
        SCOPED_TRACE(model);
        SplinePtr a(wavy_spline(2, 5)), b(wavy_spline(2, 5));
        ks_ob *obs[2] = {reinterpret_cast<ks_ob *>(a.get()), reinterpret_cast<ks_ob *>(b.get())};
        int e = -1;
        MvlsPtr sys(ks_mvls_obs(obs, 2, model, &e));
        ks_mvls_fix(sys.get(), &e);
        ASSERT_EQ(e, 0);
        fit_samples(sys.get(), 0, 2, 5);
        fit_samples(sys.get(), 1, 2, 5);
        // A'(1.5) - 2 B(3.5) = V
        double ta = 1.5, tb = 3.5;
        int oa = 1, ob = 0;
        double *params[2] = {&ta, &tb};
        int *orders[2] = {&oa, &ob};
        const double coef[2] = {1.0, -2.0};
        const int sets[2] = {0, 1};
        const double V[2] = {0.25, -1.0};
        ks_mvls_hc_deq(sys.get(), 2, coef, sets, params, orders, V, &e);
        ASSERT_EQ(e, 0);
        // A's control point 2 + B's control point 4 = W
        int mx0 = 2, mx1 = 4;
        int *mxs[2] = {&mx0, &mx1};
        const double ones[2] = {1.0, 1.0}, W[2] = {3.0, 3.0};
        ks_mvls_hc_mx_eqn(sys.get(), 2, ones, sets, mxs, W, &e);
        ASSERT_EQ(e, 0);
        ks_mvls_solve(sys.get(), &e);
        ASSERT_EQ(e, 0);
        const auto dA = deriv(a.get(), 1, ta), pB = deriv(b.get(), 0, tb);
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(dA[c] - 2.0 * pB[c], V[c], 1e-10);
        const auto PA = control_points(a.get()), PB = control_points(b.get());
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(PA[2][c] + PB[4][c], W[c], 1e-10);
        // A missing right-hand side of a derivative equation is refused.
        ks_mvls_hc_deq(sys.get(), 2, coef, sets, params, orders, nullptr, &e);
        EXPECT_EQ(e, 1);
    }
}

// The building blocks: constants, symbolic variables and the refusals.
TEST(LeastSquaresConditions, BuildingBlocks)
{
    SplinePtr bs(wavy_spline(2, 3));
    int e = -1;
    MvlsPtr sys(ks_mvls_ob(reinterpret_cast<ks_ob *>(bs.get()), 0, &e));
    const int mx0[1] = {0}, mx1[1] = {1};
    ks_mvls_con_mx(sys.get(), 0, mx0, &e);
    ks_mvls_sym_mx(sys.get(), 0, mx1, &e);
    ASSERT_EQ(e, 0);
    ks_mvls_peq_var(sys.get(), 1.0, 4, &e);
    EXPECT_EQ(e, 1) << "not fixed";
    ks_mvls_fix(sys.get(), &e);
    ASSERT_EQ(e, 0);
    ks_lseq *c = sys->coll;
    // A constant moves to the right-hand side.
    const double P0y = control_points(bs.get())[0][1];
    ks_mvls_peq_var(sys.get(), 2.0, 1, &e);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(c->crhs[0], -2.0 * P0y);
    EXPECT_EQ(c->len, 0);
    // A symbolic variable: -x in the parameter's column.
    ks_mvls_peq_var(sys.get(), 3.0, 3, &e);
    EXPECT_EQ(e, 0);
    const int psym = -3 - sys->state[3];
    ASSERT_GE(psym, 0);
    ASSERT_NE(ks_smat_q_dp(c->R, 0, psym), nullptr);
    EXPECT_EQ(*ks_smat_q_dp(c->R, 0, psym), -3.0);
    ks_mvls_peq_sym(sys.get(), 1.0, psym, &e);
    EXPECT_EQ(*ks_smat_q_dp(c->R, 0, psym), -4.0);
    ks_mvls_peq_sym(sys.get(), 1.0, sys->nsym, &e);
    EXPECT_EQ(e, 1);
    // An unknown collects its coefficient once.
    const int mxi[2] = {3, 0};
    ks_mvls_peq_mxi(sys.get(), 1.5, 0, mxi, &e);
    ks_mvls_peq_var(sys.get(), 0.5, 6, &e);
    EXPECT_EQ(c->len, 1);
    EXPECT_EQ(c->coef[0], 2.0);
    ks_mvls_peq_var(sys.get(), 0.0, 7, &e);
    EXPECT_EQ(c->len, 1) << "nothing for x = 0";
    ks_mvls_peq_var(sys.get(), 1.0, sys->nvar, &e);
    EXPECT_EQ(e, 1);
    ks_mvls_peq_var(sys.get(), std::nan(""), 7, &e);
    EXPECT_EQ(e, 1);
    ks_mvls_peq_c0(sys.get(), 1.0);
    EXPECT_EQ(c->crhs[0], -2.0 * P0y + 1.0);
    // V . mx: both coordinates of control point 2.
    const double V[2] = {1.0, -1.0};
    const int mx2[1] = {2};
    ks_mvls_peq_V_dot_mx(sys.get(), 2.0, V, 0, mx2, &e);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(c->len, 3);
    ks_lseq_clear_cond(c, &e);
}

// The derivative row reproduces the point of splines and surfaces, plain
// and rational, from their present control points.
TEST(LeastSquaresConditions, DerivativeRowReproducesPoint)
{
    // A rational quadratic quarter circle and a rational biquadratic patch.
    const double s = std::sqrt(0.5);
    std::vector<double> pts;
    push_point(pts, {1, 0}, 1, 1);
    push_point(pts, {1, 1}, s, 1);
    push_point(pts, {0, 1}, 1, 1);
    SplinePtr arc(make_spline(2, 2, 1, 0, {0, 0, 1, 1}, pts));
    std::vector<double> sp;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            sp.insert(sp.end(), {double(i), double(j), 0.3 * i * j - 0.1 * j * j});
            sp.push_back(1.0 + 0.25 * ((i + j) % 2));
        }
    SurfacePtr rs = srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, sp, 1, 1);
    std::vector<double> pp;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 4; ++i)
            pp.insert(pp.end(), {double(i), double(j), std::sin(i + 0.5 * j)});
    SurfacePtr ps = srftest::surface(3, 2, 3, {0, 0, 1, 2, 2}, {0, 0, 0, 1, 2, 2, 2}, pp);
    struct Case {
        ks_ob *ob;
        std::vector<double> params;
        std::vector<double> truth;
    };
    const double ta = 0.37;
    const CoxDeBoor barc(spline_knots(arc.get()), 2);
    // The same arc and patch with weighted coordinates (w P, w).
    std::vector<double> hpts;
    push_point(hpts, {1, 0}, 1, -1);
    push_point(hpts, {1, 1}, s, -1);
    push_point(hpts, {0, 1}, 1, -1);
    SplinePtr harc(make_spline(2, 2, -1, 0, {0, 0, 1, 1}, hpts));
    std::vector<double> hsp = sp;
    for (size_t k = 0; k < hsp.size(); k += 4)
        for (int c = 0; c < 3; ++c)
            hsp[k + c] *= hsp[k + 3];
    SurfacePtr hrs = srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, hsp, -1, -1);
    std::vector<Case> cases = {
        {reinterpret_cast<ks_ob *>(arc.get()), {ta}, barc.point(pts, 2, 1, ta)},
        {reinterpret_cast<ks_ob *>(harc.get()), {ta}, barc.point(pts, 2, 1, ta)},
        {reinterpret_cast<ks_ob *>(hrs.get()), {0.3, 0.8}, srftest::eval(rs.get(), 0.3, 0.8)},
        {reinterpret_cast<ks_ob *>(rs.get()), {0.3, 0.8}, srftest::eval(rs.get(), 0.3, 0.8)},
        {reinterpret_cast<ks_ob *>(ps.get()), {1.3, 0.6}, srftest::eval(ps.get(), 1.3, 0.6)}};
    for (const Case &cs : cases) {
        MvlsPtr sys = fixed_system(cs.ob, 0);
        ASSERT_NE(sys, nullptr);
        const int zeros[2] = {0, 0};
        for (int c = 0; c < sys->sets[0]->dim; ++c) {
            int e = -1;
            ks_mvls_peq_dPi(sys.get(), 1.0, 0, cs.params.data(), zeros, c, &e);
            ASSERT_EQ(e, 0);
            double sum = 0.0;
            const ks_lseq *L = sys->coll;
            for (int k = 0; k < L->len; ++k)
                sum += L->coef[k] * *ks_mvls_var_ptr(sys.get(), L->idx[k]); // all free: unknown = variable
            EXPECT_NEAR(sum, cs.truth[c], 1e-12) << c;
            ks_lseq_clear_cond(sys->coll, &e);
        }
    }
}

// Sets beyond the scratch limits (5 parameters, degree 20) and input that is
// not finite are refused without touching the condition.
TEST(LeastSquaresConditions, LimitsAndNonFiniteInputRefused)
{
    int e = -1;
    const int deg5[5] = {1, 1, 1, 1, 1}, sp5[5] = {1, 1, 1, 1, 1};
    ks_mvs *five = ks_mvs_of_npar_spline(5, deg5, sp5, 1, &e);
    ASSERT_EQ(e, 0);
    const int deg20[1] = {20}, sp1[1] = {2};
    ks_mvs *high = ks_mvs_of_npar_spline(1, deg20, sp1, 1, &e);
    const int deg4[4] = {2, 1, 1, 2}, sp4[4] = {2, 1, 2, 1};
    ks_mvs *four = ks_mvs_of_npar_spline(4, deg4, sp4, 1, &e);
    ASSERT_TRUE(five && high && four);
    for (int k = 0; k < ks_mvs_num_Pw(four); ++k)
        four->Pw[k][0] = 0.0;
    void *items[3] = {five, high, four};
    const int labels[3] = {2, 2, 2};
    MvlsPtr sys(ks_mvls_labeled_obs(items, labels, 3, 0, &e));
    ASSERT_EQ(e, 0);
    ks_mvls_fix(sys.get(), &e);
    ASSERT_EQ(e, 0);
    const double params[5] = {0.5, 0.5, 0.5, 0.5, 0.5};
    const int orders[5] = {0, 0, 0, 0, 0};
    ks_mvls_peq_dPi(sys.get(), 1.0, 0, params, orders, 0, &e);
    EXPECT_EQ(e, 1) << "five parameters";
    ks_mvls_peq_dPi(sys.get(), 1.0, 1, params, orders, 0, &e);
    EXPECT_EQ(e, 1) << "degree 20";
    EXPECT_TRUE(condition_empty(sys.get()));
    // Four parameters work: the coefficients of a position sum to 1.
    ks_mvls_peq_dPi(sys.get(), 1.0, 2, params, orders, 0, &e);
    EXPECT_EQ(e, 0);
    double sum = 0.0;
    for (int k = 0; k < sys->coll->len; ++k)
        sum += sys->coll->coef[k];
    EXPECT_NEAR(sum, 1.0, 1e-14);
    ks_lseq_clear_cond(sys->coll, &e);
    const double bad[4] = {0.5, std::nan(""), 0.5, 0.5};
    ks_mvls_peq_dPi(sys.get(), 1.0, 2, bad, orders, 0, &e);
    EXPECT_EQ(e, 1);
    const double inf[1] = {std::numeric_limits<double>::infinity()};
    ks_mvls_at_pt_h(sys.get(), inf, 2, params, &e);
    EXPECT_EQ(e, 1);
    ks_mvls_at_pt_s(sys.get(), params, 2, params, std::nan(""), &e);
    EXPECT_EQ(e, 1);
    EXPECT_TRUE(condition_empty(sys.get()));
    EXPECT_EQ(ks_mvls_used_hard_freedom(sys.get()), 0);
    sys.reset();
    ks_mvs_db(&five, &e);
    ks_mvs_db(&high, &e);
    ks_mvs_db(&four, &e);
}

// Refused allocations during conditions report an error and leak nothing.
TEST(LeastSquaresConditions, RefusedAllocations)
{
    {
        // The soft rows' shared work array grows once, outside the count.
        SplinePtr bs(wavy_spline(2, 4));
        MvlsPtr sys = fixed_system(reinterpret_cast<ks_ob *>(bs.get()), 0);
        fit_samples(sys.get(), 0, 2, 4);
    }
    for (int hard = 0; hard < 2; ++hard) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            long refused = 0;
            {
                SplinePtr bs(wavy_spline(2, 4));
                int e = -1;
                MvlsPtr sys(ks_mvls_ob(reinterpret_cast<ks_ob *>(bs.get()), 0, &e));
                const int mx1[1] = {1};
                ks_mvls_sym_mx(sys.get(), 0, mx1, &e);
                ks_mvls_fix(sys.get(), &e);
                ASSERT_EQ(e, 0);
                mem.fail_once(k);
                const double t = 0.7, Q[2] = {1.0, 1.0};
                if (hard)
                    ks_mvls_at_pt_h(sys.get(), Q, 0, &t, &e);
                else
                    ks_mvls_at_pt_s(sys.get(), Q, 0, &t, 2.0, &e);
                refused = mem.refusals();
                if (refused)
                    EXPECT_NE(e, 0) << k;
                else
                    EXPECT_EQ(e, 0);
                EXPECT_TRUE(condition_empty(sys.get()));
            }
            EXPECT_EQ(mem.live(), 0u) << k;
            if (!refused)
                break;
        }
    }
}
