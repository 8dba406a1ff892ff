// The constrained least-squares system: building, variable states and ties,
// submissions, solving, the abort polls and refused allocations.  Geometry
// is checked against splines whose control points are known, with basis
// values from the recursive definition.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "abort_hook.h"
#include "cox_de_boor.h"
#include "ks_test.h"
#include "least_squares_fixtures.h"
#include "least_squares/least_squares.h"
#include "core/hooks.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/point/point.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

// Known control points of a plane cubic.
std::vector<std::vector<double>> known_points(int count)
{
    // Uneven points, so that swapped indices or coordinates show; point 0 is exactly (0, 1).
    std::vector<std::vector<double>> p;
    for (int i = 0; i < count; ++i)
        p.push_back({i + 0.3 * std::sin(1.7 * i), std::cos(0.9 * i)});
    return p;
}

// A spline of the same knots with every control point zero.
ks_spline *zero_spline(int dim, int spans)
{
    // A cubic with this many spans has spans + 3 control points.
    std::vector<std::vector<double>> z(spans + 3, std::vector<double>(dim, 0.0));
    return make_spline(dim, 3, cubic_knots(spans), z);
}

// Adds coef * variable v to the current condition: an unknown gets an
// entry, a constant moves to the right-hand side.
void add_term(ks_mvls *sys, int v, double coef)
{
    // The current condition is a sparse row: idx and coef list its entries up to len, and pos
    // gives the entry of an unknown, or a negative number if it has none yet.
    ks_lseq *c = sys->coll;
    // Only after ks_mvls_fix is a state of 0 or more the number of an unknown; before that it
    // names the variable a tie points to.
    const int s = sys->state[v];
    if (s >= 0) {
        // Tied variables share one unknown, so an entry is opened once and later terms are added
        // to it. Coefficients 0.25 and 0.5 on two tied variables become a single 0.75.
        if (c->pos[s] < 0) {
            c->pos[s] = c->len;
            c->idx[c->len] = s;
            c->coef[c->len] = 0.0;
            ++c->len;
        }
        c->coef[c->pos[s]] += coef;
    } else if (s == KS_MVLS_CONST) {
        // The known part coef * P is subtracted in each column of the right-hand side. With
        // coefficient 0.5 and value (107, 207) that is 53.5 and 103.5.
        const double *P = ks_mvls_var_ptr(sys, v);
        for (int k = 0; k < c->width; ++k)
            c->crhs[k] -= coef * P[k];
    }
}

// Adds instead of assigning, so what constants have already moved to the right-hand side is kept
// and the order of the two helpers does not matter.
void add_rhs(ks_mvls *sys, const std::vector<double> &r)
{
    for (int k = 0; k < sys->coll->width; ++k)
        sys->coll->crhs[k] += r[k];
}

// The condition "spline point at t = Q" over set o in the vector model.
void point_condition(ks_mvls *sys, int o, const CoxDeBoor &basis, double t,
                     const std::vector<double> &Q)
{
    // Counts the points of the first direction only, so set o has to be a curve.
    const int count = sys->sets[o]->npw[0];
    for (int i = 0; i < count; ++i) {
        const double N = basis.N(i, basis.m, t);
        // Skipping zeros leaves the entries whose basis reaches t, at most four for a cubic. The
        // index first[o] + i is right only where each control point is one variable, as in the
        // vector model.
        if (N != 0.0)
            add_term(sys, sys->first[o] + i, N);
    }
    add_rhs(sys, Q);
}

std::vector<double> point_of(const CoxDeBoor &basis, const std::vector<std::vector<double>> &P,
                             double t)
{
    // The expected value, computed from the known points and the recursive basis without the
    // system under test.
    std::vector<double> out(P[0].size(), 0.0);
    for (size_t i = 0; i < P.size(); ++i) {
        const double N = basis.N(static_cast<int>(i), basis.m, t);
        for (size_t c = 0; c < out.size(); ++c)
            out[c] += N * P[i][c];
    }
    return out;
}

// Samples strictly inside [0, spans].
std::vector<double> samples(int spans, int count)
{
    // Takes the middle of each of count equal parts: 2 samples over 4 spans are t = 1 and t = 3.
    // The ends are never hit.
    std::vector<double> t;
    for (int k = 0; k < count; ++k)
        t.push_back((k + 0.5) * spans / count);
    return t;
}

} // namespace

TEST(LeastSquares, BuildingChecksObjectsAndModel)
{
    SplinePtr a(zero_spline(2, 3)), b(zero_spline(3, 3));
    ks_ob *pt = ks_bld_pt(3, ks_al_dbl(3)); // the point takes the array
    // Starts at a value no call returns, so each code below must have been written by the call.
    int err = -1;
    ks_ob *with_point[2] = {a.get(), pt};
    EXPECT_EQ(ks_mvls_obs(with_point, 2, 0, &err), nullptr);
    EXPECT_EQ(err, 1);
    // Dimensions 2 and 3 cannot share the vector model, whose right-hand side has one width for
    // all sets.
    ks_ob *mixed[2] = {a.get(), b.get()};
    EXPECT_EQ(ks_mvls_obs(mixed, 2, 1, &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ks_mvls_obs(mixed, 0, 0, &err), nullptr);
    EXPECT_EQ(err, 3);
    EXPECT_EQ(ks_mvls_obs(mixed, 2, 2, &err), nullptr);
    EXPECT_EQ(err, 3);
    EXPECT_EQ(ks_mvls_ob(a.get(), 2, &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ks_mvls_ob(pt, 0, &err), nullptr);
    EXPECT_EQ(err, 1);

    // The scalar model takes mixed dimensions: one variable per coordinate.
    MvlsPtr sys(ks_mvls_obs(mixed, 2, 0, &err));
    ASSERT_NE(sys, nullptr);
    EXPECT_EQ(err, 0);
    // Both splines have 3 + 3 = 6 control points, which gives 12 + 18 = 30 variables, and the
    // second set starts at 12.
    EXPECT_EQ(sys->nvar, 6 * 2 + 6 * 3);
    EXPECT_EQ(sys->first[1], 12);
    EXPECT_EQ(sys->width, 1);
    for (int v = 0; v < sys->nvar; ++v)
        EXPECT_EQ(sys->state[v], KS_MVLS_FREE);
    // In the scalar model the coordinate follows the point index: point 4, coordinate 1 of the
    // second set is variable 12 + 4 * 3 + 1 = 25.
    const int mxi[2] = {4, 1};
    EXPECT_EQ(ks_mvls_rx_of_mxi(sys.get(), 1, mxi, &err), 12 + 4 * 3 + 1);
    EXPECT_EQ(ks_mvls_var_ptr(sys.get(), 12 + 4 * 3 + 1), ks_mvls_Pw_of_mx(sys.get(), 1, mxi, &err) + 1);
    EXPECT_EQ(ks_mvls_used_hard_freedom(sys.get()), -1) << "not fixed";
    EXPECT_EQ(ks_mvls_unused_hard_freedom(nullptr), -1);
    // The refused builds did not take the point over, so the test still has to delete it.
    ks_delete(&pt);
}

TEST(LeastSquares, CubicFitRecoversTheCubic)
{
    const int spans = 6;
    // The samples lie exactly on a spline with the same knots, so the least-squares minimum is
    // zero and the fit must return the known points.
    const auto P = known_points(spans + 3);
    const CoxDeBoor basis(cubic_knots(spans), 3);
    for (int model = 0; model < 2; ++model) {
        // Both solvers get the same conditions and have to agree with the known points, not merely
        // with each other.
        for (int pivot = 0; pivot < 2; ++pivot) {
            SCOPED_TRACE(::testing::Message() << "model " << model << " pivot " << pivot);
            SplinePtr bs(zero_spline(2, spans));
            int err = -1;
            MvlsPtr sys(ks_mvls_ob(bs.get(), model, &err));
            ASSERT_EQ(err, 0);
            ks_mvls_fix(sys.get(), &err);
            ASSERT_EQ(err, 0);
            for (double t : samples(spans, 40)) {
                const std::vector<double> Q = point_of(basis, P, t);
                // In the vector model one condition carries both coordinates in its right-hand
                // side; the scalar model below needs a condition for each.
                if (model == 1) {
                    point_condition(sys.get(), 0, basis, t, Q);
                    ks_mvls_submit_sc(sys.get(), 1.0, &err);
                    ASSERT_EQ(err, 0);
                    continue;
                }
                for (int c = 0; c < 2; ++c) {
                    for (int i = 0; i < spans + 3; ++i)
                        add_term(sys.get(), i * 2 + c, basis.N(i, 3, t));
                    // Plain assignment is enough because no variable is constant and add_term has
                    // moved nothing to the right-hand side.
                    sys->coll->crhs[0] = Q[c];
                    ks_mvls_submit_sc(sys.get(), 1.0, &err);
                    ASSERT_EQ(err, 0);
                }
            }
            if (pivot)
                ks_mvls_solve(sys.get(), &err);
            else
                ks_mvls_solve_nopivot(sys.get(), &err);
            ASSERT_EQ(err, 0);
            const auto got = control_points(bs.get());
            for (int i = 0; i < spans + 3; ++i)
                for (int c = 0; c < 2; ++c)
                    EXPECT_NEAR(got[i][c], P[i][c], 1e-10) << i;
        }
    }
}

TEST(LeastSquares, DenseAndSparseAccumulationGiveTheSameSolution)
{
    // 25 unknowns (hybrid dense form), and the same fit with one more
    // unknown from a second object (list form).
    const int spans = 22;
    const auto P = known_points(spans + 3);
    const CoxDeBoor basis(cubic_knots(spans), 3);
    const CoxDeBoor line({0, 1}, 1);
    std::vector<std::vector<double>> solutions;
    for (int extra = 0; extra < 2; ++extra) {
        SplinePtr bs(zero_spline(2, spans));
        SplinePtr ln(make_spline(2, 1, {0, 1}, {{0, 0}, {5, 5}}));
        ks_ob *objs[2] = {bs.get(), ln.get()};
        int err = -1;
        MvlsPtr sys(ks_mvls_obs(objs, 1 + extra, 1, &err));
        ASSERT_EQ(err, 0);
        // Of the two control points of the line one is made constant, so the second object adds
        // just one unknown. This must happen before the system is fixed.
        if (extra) {
            const int mx[1] = {1};
            ks_mvls_con_mx(sys.get(), 1, mx, &err);
        }
        ks_mvls_fix(sys.get(), &err);
        ASSERT_EQ(err, 0);
        EXPECT_EQ(sys->nunk, 25 + extra);
        EXPECT_EQ(sys->coll->M->form, extra ? 2 : 7) << "trees for accumulation in the sparse case";
        for (double t : samples(spans, 60)) {
            // Disturb the samples so the fit is a true least-squares one.
            std::vector<double> Q = point_of(basis, P, t);
            // Only x is disturbed; the samples then fit no spline exactly and the two solutions
            // depend on all the accumulated weights.
            Q[0] += 0.01 * std::sin(7 * t);
            point_condition(sys.get(), 0, basis, t, Q);
            ks_mvls_submit_sc(sys.get(), 1.0 + 0.1 * t, &err);
            ASSERT_EQ(err, 0);
        }
        // At t = 1e-300 the first basis value is 1 and the others are negligible, so this hard
        // condition pins the first control point to P[0] against the disturbed samples.
        point_condition(sys.get(), 0, basis, 1e-300, P[0]);
        ks_mvls_submit_hc(sys.get(), &err);
        ASSERT_EQ(err, 0);
        // The extra unknown gets a condition of its own that shares nothing with the fit. It keeps
        // the system regular and may not change the cubic.
        if (extra) {
            add_term(sys.get(), sys->first[1], 1.0);
            add_rhs(sys.get(), {3, 4});
            ks_mvls_submit_sc(sys.get(), 1.0, &err);
            ASSERT_EQ(err, 0);
        }
        ks_mvls_solve(sys.get(), &err);
        ASSERT_EQ(err, 0);
        std::vector<double> flat;
        for (auto &p : control_points(bs.get()))
            flat.insert(flat.end(), p.begin(), p.end());
        solutions.push_back(flat);
        if (extra) {
            const auto l = control_points(ln.get());
            EXPECT_NEAR(l[0][0], 3.0, 1e-12);
            EXPECT_NEAR(l[0][1], 4.0, 1e-12);
            // The constant end of the line keeps its value through the solve.
            EXPECT_EQ(l[1][0], 5.0);
        }
        EXPECT_NEAR(flat[0], P[0][0], 1e-12) << "the hard condition holds";
        EXPECT_NEAR(flat[1], P[0][1], 1e-12);
    }
    // The tolerance allows for rounding, since the two forms add up the same contributions in
    // different ways.
    expect_near_all(solutions[0], solutions[1], 1e-12);
}

TEST(LeastSquares, NegligibleCoefficientsAndFullHardRows)
{
    SplinePtr bs(zero_spline(1, 2)); // 5 control points, scalar model
    int err = -1;
    MvlsPtr sys(ks_mvls_ob(bs.get(), 0, &err));
    ks_mvls_fix(sys.get(), &err);
    ASSERT_EQ(err, 0);
    const int nunk = 5;
    EXPECT_EQ(ks_mvls_unused_hard_freedom(sys.get()), nunk);

    // Terms of 1e-20 are negligible beside a right-hand side of 1. Without them the condition
    // reads 0 = 1, hence code 2.
    for (int v = 0; v < 3; ++v)
        add_term(sys.get(), v, 1e-20);
    sys->coll->crhs[0] = 1.0;
    ks_mvls_submit_hc(sys.get(), &err);
    EXPECT_EQ(err, 2) << "dropped terms leave a contradiction";
    EXPECT_EQ(ks_mvls_used_hard_freedom(sys.get()), 0);
    EXPECT_EQ(sys->coll->len, 0) << "the condition is cleared";
    EXPECT_EQ(sys->coll->crhs[0], 0.0);

    for (int v = 0; v < 3; ++v)
        add_term(sys.get(), v, 1e-20);
    ks_mvls_submit_hc(sys.get(), &err);
    EXPECT_EQ(err, 0) << "with right-hand side 0 the tiny terms are kept";
    EXPECT_EQ(ks_mvls_used_hard_freedom(sys.get()), 1);
    // Hard row r is found at index nunk + r of the matrix: this is row 0, with its coefficient for
    // unknown 2.
    EXPECT_EQ(*ks_smat_q_dp(sys->coll->M, nunk, 2), 1e-20);

    // The collector is empty after each submission, so submitting again at once is the case of a
    // condition without terms.
    ks_mvls_submit_hc(sys.get(), &err);
    EXPECT_EQ(err, 1) << "no term, right-hand side 0";
    ks_mvls_submit_sc(sys.get(), 1.0, &err);
    EXPECT_EQ(err, 1);
    sys->coll->crhs[0] = 1.0;
    ks_mvls_submit_sc(sys.get(), 1.0, &err);
    EXPECT_EQ(err, 2);

    // Four more rows join the tiny one, so all five unknowns are used up.
    for (int h = 1; h < nunk; ++h) {
        add_term(sys.get(), h, 1.0);
        sys->coll->crhs[0] = h;
        ks_mvls_submit_hc(sys.get(), &err);
        EXPECT_EQ(err, 0);
    }
    EXPECT_EQ(ks_mvls_unused_hard_freedom(sys.get()), 0);
    EXPECT_EQ(ks_mvls_used_hard_freedom(sys.get()), nunk);
    // A sixth hard row has no room and is refused with code 3; the used count and the stored rows
    // stay as they are.
    add_term(sys.get(), 0, 1.0);
    ks_mvls_submit_hc(sys.get(), &err);
    EXPECT_EQ(err, 3);
    EXPECT_EQ(ks_mvls_used_hard_freedom(sys.get()), nunk);
    // The last accepted row has index 2 * 5 - 1 = 9 and still holds coefficient 1 for unknown 4.
    EXPECT_EQ(*ks_smat_q_dp(sys->coll->M, 2 * nunk - 1, 4), 1.0) << "the first nunk stay";
}

TEST(LeastSquares, AsManyHardConditionsAsUnknownsSolveTheSquareSystem)
{
    SplinePtr bs(zero_spline(2, 3));
    int err = -1;
    MvlsPtr sys(ks_mvls_ob(bs.get(), 1, &err));
    ks_mvls_fix(sys.get(), &err);
    const int nunk = 6;
    // x_i + x_(i+1) = (i, -i) for i < 5 and x_5 = (1, 1).
    std::vector<std::vector<double>> x(nunk);
    // Solved backwards from the last equation: x_5 = (1, 1), x_4 = (4 - 1, -4 - 1) = (3, -5), x_3
    // = (3 - 3, -3 + 5) = (0, 2).
    x[5] = {1, 1};
    for (int i = 4; i >= 0; --i)
        x[i] = {i - x[i + 1][0], -i - x[i + 1][1]};
    for (int i = 0; i < nunk; ++i) {
        // The matrix has ones on the diagonal and just above it, so it is regular and the hard
        // rows alone determine the solution; no soft row is submitted.
        add_term(sys.get(), i, 1.0);
        if (i < 5)
            add_term(sys.get(), i + 1, 1.0);
        add_rhs(sys.get(), i < 5 ? std::vector<double>{double(i), double(-i)}
                                 : std::vector<double>{1, 1});
        ks_mvls_submit_hc(sys.get(), &err);
        ASSERT_EQ(err, 0);
    }
    ks_mvls_solve(sys.get(), &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(sys->coll->M->n, nunk) << "solved as H x = d";
    const auto got = control_points(bs.get());
    for (int i = 0; i < nunk; ++i) {
        EXPECT_NEAR(got[i][0], x[i][0], 1e-13);
        EXPECT_NEAR(got[i][1], x[i][1], 1e-13);
    }
    // Zeroed, the same system takes soft conditions again.
    ks_mvls_zero(sys.get(), &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_mvls_used_hard_freedom(sys.get()), 0);
}

TEST(LeastSquares, TiesAndTheirRefusals)
{
    SplinePtr bs(zero_spline(2, 5)); // 8 control points
    auto pts = known_points(8);
    {
        // Point i starts as (100 + i, 200 + i), so the value of a constant tells which point it
        // came from.
        ks_cnode *c = bs->node0;
        for (int i = 0; i < 8; ++i, c = c->next) {
            c->Pw[0] = 100 + i;
            c->Pw[1] = 200 + i;
        }
    }
    int err = -1;
    MvlsPtr sys(ks_mvls_ob(bs.get(), 1, &err));
    // Points 7 and 6 are made constant before the ties, because the outcome of a tie depends on
    // the states that it finds.
    const int m7[1] = {7}, m6[1] = {6};
    ks_mvls_con_mx(sys.get(), 0, m7, &err);
    ks_mvls_con_mx(sys.get(), 0, m6, &err);
    // Free 1 tied to constant 7: 1 takes 7's value and becomes constant.
    ks_mvls_eq_var(sys.get(), 1, 7, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(sys->state[1], KS_MVLS_CONST);
    EXPECT_EQ(control_points(bs.get())[1], (std::vector<double>{107, 207}));
    ks_mvls_eq_var(sys.get(), 6, 7, &err);
    EXPECT_EQ(err, -2) << "two constants";
    // Before the system is fixed, the state of a tied variable is the number of its target.
    ks_mvls_eq_var(sys.get(), 2, 4, &err); // 4 tied to 2
    EXPECT_EQ(err, 0);
    EXPECT_EQ(sys->state[4], 2);
    // The refusal codes depend on the order of the two variables, so each combination is tried in
    // the order given.
    ks_mvls_eq_var(sys.get(), 0, 4, &err);
    EXPECT_EQ(err, -1) << "free against tied";
    ks_mvls_eq_var(sys.get(), 1, 4, &err);
    EXPECT_EQ(err, -3) << "constant against tied";
    ks_mvls_eq_var(sys.get(), 4, 6, &err);
    EXPECT_EQ(err, -5) << "tied against constant";
    // Variables 4 and 5 now hang on different targets, 2 and 3; tying them to each other is
    // refused.
    ks_mvls_eq_var(sys.get(), 3, 5, &err); // 5 tied to 3
    ks_mvls_eq_var(sys.get(), 4, 5, &err);
    EXPECT_EQ(err, -6);
    ks_mvls_eq_var(sys.get(), 4, 4, &err);
    EXPECT_EQ(err, 0) << "a variable with itself";
    ks_mvls_fix(sys.get(), &err);
    ASSERT_EQ(err, 0);
    // Of the eight points 1, 6 and 7 are constant and 4 and 5 are tied, which leaves 8 - 5 = 3
    // unknowns.
    EXPECT_EQ(sys->nunk, 3) << "0, 2 (with 4) and 3 (with 5)";
    // Fixing replaces the target numbers by unknown numbers, and a tied variable gets that of its
    // target.
    EXPECT_EQ(sys->state[4], sys->state[2]);
    const CoxDeBoor basis(cubic_knots(5), 3);
    for (double t : samples(5, 30)) {
        // The constants do not lie on the known curve, so this is a true compromise; add_term
        // merges the tied points and moves the constants to the right.
        point_condition(sys.get(), 0, basis, t, point_of(basis, pts, t));
        ks_mvls_submit_sc(sys.get(), 1.0, &err);
        ASSERT_EQ(err, 0);
    }
    ks_mvls_solve(sys.get(), &err);
    ASSERT_EQ(err, 0);
    const auto got = control_points(bs.get());
    // Exact equality is right here, as both points take the value of the same unknown.
    EXPECT_EQ(got[4], got[2]) << "exactly the target's value";
    EXPECT_EQ(got[5], got[3]);
    EXPECT_EQ(got[1], (std::vector<double>{107, 207}));
    EXPECT_EQ(got[6], (std::vector<double>{106, 206}));
    ks_mvls_con_mx(sys.get(), 0, m6, &err);
    EXPECT_EQ(err, 1) << "states are final once fixed";
}

TEST(LeastSquares, SymbolicStatesAndLayerTies)
{
    SplinePtr bs(zero_spline(1, 2)); // 5 control points
    int err = -1;
    MvlsPtr sys(ks_mvls_ob(bs.get(), 1, &err));
    const int m3[1] = {3};
    ks_mvls_sym_mx(sys.get(), 0, m3, &err);
    // The first symbolic parameter has state -3, and variables tied to it take over this same
    // number.
    EXPECT_EQ(sys->state[3], -3);
    EXPECT_EQ(sys->nsym, 1);
    ks_mvls_eq_var(sys.get(), 1, 3, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(sys->state[1], -3) << "free takes the symbolic parameter";
    ks_mvls_eq_var(sys.get(), 1, 4, &err);
    EXPECT_EQ(sys->state[4], -3) << "a free upper variable takes the lower one's state";
    // Tying the three first to the three last points needs 2 * 3 = 6 points, but the spline has
    // five.
    ks_mvls_eq_wrap_bnd(sys.get(), 0, 0, 3, &err);
    EXPECT_EQ(err, 1) << "2k > npw";
    ks_mvls_fix(sys.get(), &err);
    ASSERT_EQ(err, 0);
    EXPECT_NE(sys->coll->S, nullptr) << "symbolic mode with parameters";
    ks_mvls_sym(sys.get(), &err);
    EXPECT_EQ(err, 1) << "already on";

    SplinePtr bs2(zero_spline(1, 4)); // 7 control points
    MvlsPtr wrap(ks_mvls_ob(bs2.get(), 0, &err));
    // With seven points the last three are tied to the first three: 4 to 0, 5 to 1 and 6 to 2.
    // Point 3 stays alone and free.
    ks_mvls_eq_per(wrap.get(), 0, 0, &err); // k = 3
    EXPECT_EQ(err, 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(wrap->state[4 + i], i);
    ks_mvls_con_bs_bnd(wrap.get(), 0, 1, 0, &err);
    EXPECT_EQ(wrap->state[0], KS_MVLS_CONST);
    EXPECT_EQ(wrap->state[3], KS_MVLS_FREE);
    const int layers[1] = {2};
    ks_mvls_con_bnd(wrap.get(), 0, layers, 0, &err);
    EXPECT_EQ(wrap->state[1], KS_MVLS_CONST);
    // Variable 5 was tied to 1, so it becomes constant together with it.
    EXPECT_EQ(wrap->state[5], KS_MVLS_CONST);
    EXPECT_EQ(wrap->state[3], KS_MVLS_FREE);
    EXPECT_EQ(ks_mvls_con_mvs(wrap.get(), 0, &err), 7);
    // At t = 2.5, in the third span, the cubic basis functions 2 to 5 are the ones that are not
    // zero, so exactly these four points are freed.
    EXPECT_EQ(ks_mvls_var_bs_t(wrap.get(), 0, 0, 2.5, 4), 4);
    for (int i = 2; i <= 5; ++i)
        EXPECT_EQ(wrap->state[i], KS_MVLS_FREE);
}

TEST(LeastSquares, SubmissionsPollTheAbortHook)
{
    SplinePtr bs(zero_spline(1, 3));
    int err = -1;
    MvlsPtr sys(ks_mvls_ob(bs.get(), 0, &err));
    ks_mvls_fix(sys.get(), &err);
    {
        // This hook lets the work go on and only counts its calls; the braces limit its life to
        // this part.
        AbortHook hook(0);
        for (int k = 0; k < 3; ++k) {
            add_term(sys.get(), k, 1.0);
            ks_mvls_submit_hc(sys.get(), &err);
            EXPECT_EQ(err, 0);
        }
        EXPECT_EQ(g_abort_calls, 3) << "every hard submission";
        // Reset so that the soft submissions are counted on their own.
        g_abort_calls = 0;
        for (int k = 0; k < 200; ++k) {
            add_term(sys.get(), k % 6, 1.0);
            ks_mvls_submit_sc(sys.get(), 1.0, &err);
        }
        EXPECT_EQ(g_abort_calls, 2) << "every hundredth soft submission";
    }
    {
        AbortHook hook(1);
        add_term(sys.get(), 3, 1.0);
        ks_mvls_submit_hc(sys.get(), &err);
        EXPECT_EQ(err, 911);
        // The poll comes once per hundred soft submissions, so among any hundred in a row exactly
        // one meets the hook, wherever the counter stood.
        int stopped = 0;
        for (int k = 0; k < 100; ++k) {
            add_term(sys.get(), k % 6, 1.0);
            ks_mvls_submit_sc(sys.get(), 1.0, &err);
            stopped += err == 911;
        }
        EXPECT_EQ(stopped, 1);
    }
    // A solve stopped by the host fails and leaves the points alone.
    SplinePtr big(zero_spline(1, 247)); // 250 unknowns
    MvlsPtr sys2(ks_mvls_ob(big.get(), 0, &err));
    ks_mvls_fix(sys2.get(), &err);
    for (int k = 0; k < 250; ++k) {
        // Each unknown has its own condition 2x = 1, so a completed solve must give 0.5
        // everywhere.
        add_term(sys2.get(), k, 2.0);
        sys2->coll->crhs[0] = 1.0;
        ks_mvls_submit_sc(sys2.get(), 1.0, &err);
    }
    {
        AbortHook hook(1);
        ks_mvls_solve(sys2.get(), &err);
        EXPECT_EQ(err, 1);
    }
    // The points are written only after a successful solve; here they still have their starting
    // zero.
    EXPECT_EQ(control_points(big.get())[0][0], 0.0);
    // After the stopped solve the system is cleared and filled again from the start, and the same
    // object then solves normally.
    ks_mvls_zero(sys2.get(), &err);
    for (int k = 0; k < 250; ++k) {
        add_term(sys2.get(), k, 2.0);
        sys2->coll->crhs[0] = 1.0;
        ks_mvls_submit_sc(sys2.get(), 1.0, &err);
    }
    ks_mvls_solve(sys2.get(), &err);
    EXPECT_EQ(err, 0);
    EXPECT_DOUBLE_EQ(control_points(big.get())[100][0], 0.5);
}

TEST(LeastSquares, SingularSystemFailsAndKeepsThePoints)
{
    SplinePtr bs(zero_spline(1, 2));
    {
        // A value that the solve would not produce, to tell untouched points from written ones.
        ks_cnode *c = bs->node0;
        for (int i = 0; i < 5; ++i, c = c->next)
            c->Pw[0] = 9.0;
    }
    int err = -1;
    MvlsPtr sys(ks_mvls_ob(bs.get(), 1, &err));
    ks_mvls_fix(sys.get(), &err);
    // Four of the five unknowns occur in no condition, so the matrix has rank 1.
    add_term(sys.get(), 0, 1.0); // only one unknown is constrained
    sys->coll->crhs[0] = 1.0;
    ks_mvls_submit_sc(sys.get(), 1.0, &err);
    ks_mvls_solve(sys.get(), &err);
    EXPECT_EQ(err, 1);
    for (auto &p : control_points(bs.get()))
        EXPECT_EQ(p[0], 9.0);
}

// The fixture provides mem, the counter through which the test below refuses single allocations.
struct LeastSquaresMemory : BalancedMemoryTest {};

namespace {

// Builds, fills and solves a fit over bs (symbolic mode on, one symbolic
// control point); false when any step reports a failure.
bool fit_flow(ks_spline *bs, int spans)
{
    const auto P = known_points(spans + 3);
    const CoxDeBoor basis(cubic_knots(spans), 3);
    int err = 0;
    ks_mvls *sys = ks_mvls_ob(bs, 1, &err);
    // A null system is a failure by itself, and no later step may touch it.
    bool failed = sys == nullptr;
    if (!failed) {
        const int m0[1] = {0};
        ks_mvls_sym_mx(sys, 0, m0, &err);
        ks_mvls_fix(sys, &err);
        failed = err != 0;
    }
    // The flag is tested at the top of each round, so nothing is submitted after the first failure
    // and its result is not covered by a later success.
    for (double t : samples(spans, 80)) {
        if (failed)
            break;
        point_condition(sys, 0, basis, t, point_of(basis, P, t));
        ks_mvls_submit_sc(sys, 1.0, &err);
        failed = err != 0;
    }
    if (!failed) {
        // The hard condition lies on the same known curve as the samples, so it contradicts none
        // of them.
        const double t = spans - 0.5;
        point_condition(sys, 0, basis, t, point_of(basis, P, t));
        ks_mvls_submit_hc(sys, &err);
        failed = err != 0;
    }
    if (!failed) {
        ks_mvls_solve(sys, &err);
        failed = err != 0;
    }
    // Released on every path, also when the build failed and sys is null; the code goes to a
    // variable of its own because the outcome is already decided.
    int e;
    ks_mvls_db(&sys, &e);
    EXPECT_EQ(sys, nullptr);
    return !failed;
}

} // namespace

TEST_F(LeastSquaresMemory, RefusedAllocationsAreReported)
{
    const int spans = 30;
    SplinePtr bs(zero_spline(2, spans));
    // A run without refusals gives the reference; it also proves that the flow succeeds when
    // memory is available.
    ASSERT_TRUE(fit_flow(bs.get(), spans));
    const auto reference = control_points(bs.get());
    bool finished = false;
    // The bound of 500 only keeps a faulty run from going on forever; the check after the loop
    // demands that a run without refusals was reached.
    for (long k = 0; !finished && k < 500; ++k) {
        SCOPED_TRACE(k);
        SplinePtr fresh(zero_spline(2, spans));
        // The spline's form is worked out (through its box) before the
        // refusals start: that is the spline's business, not the system's.
        ks_get_form_bs(fresh.get());
        mem.fail_once(k);
        const bool ok = fit_flow(fresh.get(), spans);
        EXPECT_EQ(ok, mem.refusals() == 0) << "a refusal is reported, a success is whole";
        if (ok) {
            // The same operations on the same start values must repeat bit for bit, so no
            // tolerance is used.
            EXPECT_EQ(control_points(fresh.get()), reference);
            finished = true;
        } else {
            for (auto &p : control_points(fresh.get()))
                EXPECT_EQ(p, (std::vector<double>{0, 0})) << "untouched";
        }
        // Disarms the counter, so that the next round can build its spline before the refusals
        // start again.
        mem.fail_once(-1);
    }
    EXPECT_TRUE(finished);
}

TEST(LeastSquares, SurfaceLayersFormsAndPoles)
{
    // A biquadratic-by-cubic net of 6 x 4 control points; variable
    // i * 4 + j is control point (i along u, j along v).
    std::vector<double> pts;
    // The point list has u running fastest while the variables have v running fastest, so the list
    // position j * 6 + i differs from the variable number i * 4 + j.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0});
    auto srf = srftest::surface(3, 3, 2, {0, 0, 0, 1, 2, 3, 3, 3}, {0, 0, 1, 2, 2}, pts);
    int err = -1;
    MvlsPtr sys(ks_mvls_ob(srf.get(), 1, &err));
    ASSERT_EQ(err, 0);
    ASSERT_EQ(sys->nvar, 24);
    // The result shows what the counts mean: one layer at the start of v and two at the start of u
    // become constant.
    ks_mvls_con_srf_bnd_1(sys.get(), 0, 1, 0, 0, 2, &err);
    EXPECT_EQ(err, 0);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(sys->state[i * 4 + j], (j < 1 || i < 2) ? KS_MVLS_CONST : KS_MVLS_FREE)
                << i << "," << j;
    MvlsPtr all(ks_mvls_ob(srf.get(), 1, &err));
    ks_mvls_con_srf_bnd_1(all.get(), 0, 2, 0, 2, 0, &err);
    for (int v = 0; v < 24; ++v)
        EXPECT_EQ(all->state[v], KS_MVLS_CONST) << "nb + nt covers every row";

    // A pole at u-min collapses the layer i = 0 onto (0, 0); a periodic v
    // direction ties the first mv rows to the last ones.
    srf->poleu = 1;
    srf->formv = 2;
    MvlsPtr ties(ks_mvls_ob(srf.get(), 1, &err));
    ks_mvls_eq_srf_form_pole(ties.get(), 0, &err);
    // The collapsed layer is tied already when the periodic ties reach it:
    // free (0, 0) against tied (0, 2) is refused, and that code comes back;
    // every other tie is made.
    EXPECT_EQ(err, -1);
    for (int i = 0; i < 6; ++i)
        for (int j = 2; j < 4; ++j) {
            // The expected tie joins j = 2 to 0 and j = 3 to 1 in each row i; in the collapsed row
            // all variables already point to variable 0.
            const int v = i * 4 + j;
            const int target = i == 0 ? 0 : i * 4 + (j - 2);
            EXPECT_EQ(ties->state[v], target) << i << "," << j;
        }
    EXPECT_EQ(ties->state[1], 0) << "(0, 1) onto (0, 0)";
    ks_mvls_fix(ties.get(), &err);
    ASSERT_EQ(err, 0);
    // The pole removes three unknowns from row 0, the periodic ties two from each of the other
    // five rows: 24 - 3 - 10 = 11.
    EXPECT_EQ(ties->nunk, 24 - 3 - 5 * 2);

    ks_mvs set = {};
    void *items[1] = {&set};
    // Label 2 marks an item as a control point set, label 1 as an object; the set here is all zero
    // and so has no points.
    const int labels[1] = {2};
    EXPECT_EQ(ks_mvls_labeled_obs(items, labels, 1, 0, &err), nullptr);
    EXPECT_EQ(err, 1) << "an empty set";
    SplinePtr bs(zero_spline(1, 2));
    // The temporary system lives until the end of the full statement, hence through the call that
    // uses it.
    ks_mvls_eq_srf_form_pole(MvlsPtr(ks_mvls_ob(bs.get(), 0, &err)).get(), 0, &err);
    EXPECT_EQ(err, 1) << "not a surface";
}

TEST(LeastSquares, CallerSetsStayTheCallers)
{
    const int deg[1] = {3}, spans[1] = {4};
    int err = -1;
    ks_mvs *own = ks_mvs_of_npar_spline(1, deg, spans, 2, &err);
    // All seven points get a defined value before the system is built on them.
    for (int p = 0; p < 7; ++p)
        own->Pw[p][0] = own->Pw[p][1] = 0.0;
    SplinePtr bs(zero_spline(2, 4));
    void *items[2] = {own, bs.get()};
    const int labels[2] = {2, 1};
    ks_mvls *sys = ks_mvls_labeled_obs(items, labels, 2, 1, &err);
    ASSERT_NE(sys, nullptr);
    // The system works on the very set it was given, not on a copy, so the solution appears in
    // own.
    EXPECT_EQ(sys->sets[0], own);
    EXPECT_EQ(sys->nvar, 14);
    // Tie the two sets point by point, fix the spline's ends, solve a fit
    // of the free-standing set.
    for (int p = 0; p < 7; ++p) {
        // The same index addresses both sets, first the point and then the coordinate.
        const int a[2] = {p, 0};
        ks_mvls_eq_mxi(sys, 0, a, 1, a, &err);
        EXPECT_EQ(err, 0);
    }
    ks_mvls_fix(sys, &err);
    // Fourteen variables tied in pairs leave seven unknowns.
    EXPECT_EQ(sys->nunk, 7);
    const CoxDeBoor basis(cubic_knots(4), 3);
    const auto P = known_points(7);
    for (double t : samples(4, 30)) {
        // Conditions are written for set 0 only; the spline in set 1 gets its shape through the
        // ties alone.
        point_condition(sys, 0, basis, t, point_of(basis, P, t));
        ks_mvls_submit_sc(sys, 1.0, &err);
    }
    ks_mvls_solve(sys, &err);
    ASSERT_EQ(err, 0);
    const auto got = control_points(bs.get());
    for (int p = 0; p < 7; ++p) {
        EXPECT_NEAR(own->Pw[p][0], P[p][0], 1e-10);
        EXPECT_EQ(got[p][0], own->Pw[p][0]) << "tied exactly";
        EXPECT_EQ(got[p][1], own->Pw[p][1]);
    }
    // The system goes first because it still points to the set; the caller then frees the set
    // itself.
    ks_mvls_db(&sys, &err);
    EXPECT_EQ(sys, nullptr);
    EXPECT_EQ(own->npar, 1) << "the caller's set is not freed";
    ks_mvs_db(&own, &err);
}

// A symbolic solve of a system without symbolic parameters is the plain
// solve and hands back no modifier.  The modifier itself is tested with the
// modifier's functions.
TEST(LeastSquares, SymbolicSolveWithoutParametersIsThePlainSolve)
{
    const int spans = 4;
    const auto P = known_points(spans + 3);
    const CoxDeBoor basis(cubic_knots(spans), 3);
    SplinePtr bs(zero_spline(2, spans));
    int err = -1;
    MvlsPtr sys(ks_mvls_ob(bs.get(), 1, &err));
    ASSERT_EQ(err, 0);
    ks_mvls_fix(sys.get(), &err);
    ASSERT_EQ(err, 0);
    for (double t : samples(spans, 20)) {
        point_condition(sys.get(), 0, basis, t, point_of(basis, P, t));
        ks_mvls_submit_sc(sys.get(), 1.0, &err);
        ASSERT_EQ(err, 0);
    }
    // Preset to a pointer that is not null and is never followed, so the check below proves that
    // the call wrote the null.
    struct ks_mvls_mod *mod = reinterpret_cast<struct ks_mvls_mod *>(&err);
    ks_mvls_solve_sym(sys.get(), &mod, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(mod, nullptr);
    const auto got = control_points(bs.get());
    for (int i = 0; i < spans + 3; ++i)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(got[i][c], P[i][c], 1e-10) << i;
    // An unfixed system is refused and hands back nothing.
    MvlsPtr open(ks_mvls_ob(bs.get(), 1, &err));
    // Preset again, because the first call has left it null and an unwritten output would go
    // unnoticed.
    mod = reinterpret_cast<struct ks_mvls_mod *>(&err);
    ks_mvls_solve_sym(open.get(), &mod, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(mod, nullptr);
}
