// The modifier of a symbolic solve: its values, rows and their checks, the
// movement of the control points against solves with the parameters held
// constant, refused allocations; the system's accessors, the direction
// conditions of a deformation of space and the one-derivative evaluator.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "least_squares_fixtures.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_modifier.h"
#include "core/hooks.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/point.h"
#include "eval/compact/compact_eval.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using Points = std::vector<std::vector<double>>;

// Six cubic spans have 6 + 3 = 9 control points: 0 and 8 are the ends, 1 to 7 the inner ones.
const int kSpans = 6;
const int kCount = kSpans + 3;

// A plane cubic whose inner control points are zero and whose end points
// are the given ones.
ks_spline *spline_with_ends(const std::vector<double> &A0, const std::vector<double> &A1)
{
    // Inner points start at zero, so whatever they hold after a solve comes from the fit.
    Points P(kCount, std::vector<double>(2, 0.0));
    P.front() = A0;
    P.back() = A1;
    return make_spline(2, 3, cubic_knots(kSpans), P);
}

// The target shape the fit follows.
std::vector<double> target(double t) { return {t + 0.4 * std::sin(1.3 * t), std::cos(0.8 * t)}; }

// Soft samples of the target, a hard point in the middle and, in the scalar
// model, one row per coordinate (the condition functions do that).
int fill(ks_mvls *sys)
{
    // The largest code of the calls is kept, so that callers have a single value to check.
    int worst = 0, err = 0;
    // Eight samples to a span, from t = 0.0625 to 5.9375, none of them on a knot.
    for (int k = 0; k < 48; ++k) {
        const double t = (k + 0.5) * kSpans / 48.0;
        const auto Q = target(t);
        ks_mvls_at_pt_s(sys, Q.data(), 0, &t, 1.0, &err);
        worst = err > worst ? err : worst;
    }
    const double t = 2.5;
    // The target at t = 2.5 is about (2.46, -0.42), so this hard point really bends the fit away
    // from the samples.
    const double Q[2] = {1.0, -2.0};
    ks_mvls_at_pt_h(sys, Q, 0, &t, &err);
    return err > worst ? err : worst;
}

// The fit with the two end points symbolic: parameters 0 and 1 in the
// vector model, 0 .. 3 (coordinates) in the scalar model.
ks_mvls *symbolic_fit(ks_spline *bs, int model)
{
    // The order matters for the numbering and the set-up: the first end point is declared before
    // the last and so takes the lower parameter numbers, both are declared before ks_mvls_fix, and
    // the conditions follow it. The caller owns the system and must keep bs alive as long as it is
    // in use.
    int err = 0;
    ks_mvls *sys = ks_mvls_ob(bs, model, &err);
    if (!sys)
        return nullptr;
    const int first[1] = {0}, last[1] = {kCount - 1};
    ks_mvls_sym_mx(sys, 0, first, &err);
    ks_mvls_sym_mx(sys, 0, last, &err);
    ks_mvls_fix(sys, &err);
    if (err || fill(sys)) {
        // On failure the system is released here, so the caller gets either a complete system or
        // null.
        ks_mvls_db(&sys, &err);
        return nullptr;
    }
    return sys;
}

// The same fit solved plainly with the end points constant at A0 and A1:
// the independent truth of what the modifier must give.
Points constant_fit(int model, const std::vector<double> &A0, const std::vector<double> &A1)
{
    // The constants are put in as the end control points first, and ks_mvls_con_mx then holds them
    // there. The spline is local, and only a copy of its solved points leaves the function.
    SplinePtr bs(spline_with_ends(A0, A1));
    int err = 0;
    ks_mvls *sys = ks_mvls_ob(bs.get(), model, &err);
    const int first[1] = {0}, last[1] = {kCount - 1};
    ks_mvls_con_mx(sys, 0, first, &err);
    ks_mvls_con_mx(sys, 0, last, &err);
    ks_mvls_fix(sys, &err);
    EXPECT_EQ(fill(sys), 0);
    ks_mvls_solve(sys, &err);
    EXPECT_EQ(err, 0);
    ks_mvls_db(&sys, &err);
    return control_points(bs.get());
}

// Compares points 1 to 7. The end points are left out because they are the parameters themselves:
// the constant fit holds them at A0 and A1, while the modifier is judged by the points that depend
// on them.
void expect_inner_points(const Points &got, const Points &want, double tol)
{
    for (int i = 1; i + 1 < kCount; ++i)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(got[i][c], want[i][c], tol) << "control point " << i << "," << c;
}

// The library's delete functions take the address of the pointer and clear it. Here that is the
// deleter's own parameter, so the unique_ptr is not disturbed. The error code is dropped because a
// destructor has nowhere to report it.
struct ModDeleter {
    void operator()(ks_mvls_mod *m) const
    {
        int e;
        ks_mvls_mod_delete(&m, &e);
    }
};
using ModPtr = std::unique_ptr<ks_mvls_mod, ModDeleter>;

// A SysPtr is declared after the spline it works on, so that it is destroyed first.
struct SysDeleter {
    void operator()(ks_mvls *s) const
    {
        int e;
        ks_mvls_db(&s, &e);
    }
};
using SysPtr = std::unique_ptr<ks_mvls, SysDeleter>;

// Returns an empty pointer if the solve gave no modifier, so callers assert on it before use. err
// starts at -1 to catch a solve that never sets it.
ModPtr solve_sym(ks_mvls *sys)
{
    ks_mvls_mod *mod = nullptr;
    int err = -1;
    ks_mvls_solve_sym(sys, &mod, &err);
    EXPECT_EQ(err, 0);
    return ModPtr(mod);
}

// Two unrelated value sets for the first and last end point. Going from A to B shows that a new
// value replaces the old one and is not added to it.
const std::vector<double> kA0 = {1.0, 2.0}, kA1 = {-3.0, 0.5};
const std::vector<double> kB0 = {0.25, -4.0}, kB1 = {2.0, 2.0};

} // namespace

TEST(LeastSquaresModifier, VectorModelMovesPointsAsSolvesWithConstantParameters)
{
    // The ends start at (7, 7), so finding them at zero after the solve proves that the solve
    // wrote them.
    SplinePtr bs(spline_with_ends({7, 7}, {7, 7}));
    SysPtr sys(symbolic_fit(bs.get(), 1));
    ASSERT_NE(sys, nullptr);
    ModPtr mod = solve_sym(sys.get());
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->model, 1);
    EXPECT_EQ(mod->nsym, 2);
    EXPECT_EQ(mod->values, nullptr) << "values come with the initialisation";
    // The shape with all parameters at zero. The modifier moves the points from here, and the end
    // of the test must come back to it.
    const Points solved = control_points(bs.get());
    EXPECT_EQ(solved.front(), (std::vector<double>{0, 0})) << "symbolic points solved at zero";
    EXPECT_EQ(solved.back(), (std::vector<double>{0, 0}));
    expect_inner_points(solved, constant_fit(1, {0, 0}, {0, 0}), 1e-10);
    // Each parameter reaches the inner points (the hard point decouples no
    // point entirely).
    for (int k = 0; k < 2; ++k)
        EXPECT_EQ(mod->counts[k], kCount - 2) << k;

    int err = -1;
    // Width 0 asks for the default, which the call returns: here 2, the dimension of the spline.
    EXPECT_EQ(ks_mvls_mod_init(mod.get(), 0, &err), 2);
    EXPECT_EQ(err, 0);
    // Filled with 9 so that the zeros read below must come from the modifier.
    double row[2] = {9, 9};
    for (int k = 0; k < 2; ++k) {
        ks_mvls_mod_get(mod.get(), k, row, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(row[0], 0.0);
        EXPECT_EQ(row[1], 0.0);
    }

    // Two value sets, each against the plain solve with those constants.
    ks_mvls_mod_set(mod.get(), 0, kA0.data(), &err);
    EXPECT_EQ(err, 0);
    ks_mvls_mod_set(mod.get(), 1, kA1.data(), &err);
    EXPECT_EQ(err, 0);
    expect_inner_points(control_points(bs.get()), constant_fit(1, kA0, kA1), 1e-10);
    ks_mvls_mod_get(mod.get(), 1, row, &err);
    EXPECT_EQ(row[0], kA1[0]);
    EXPECT_EQ(row[1], kA1[1]);
    // Set directly over the A values without going back to zero, so the points must move by the
    // difference between new and old.
    ks_mvls_mod_set(mod.get(), 0, kB0.data(), &err);
    ks_mvls_mod_set(mod.get(), 1, kB1.data(), &err);
    expect_inner_points(control_points(bs.get()), constant_fit(1, kB0, kB1), 1e-10);

    // Increments add up: from B, +(A - B) on row 0 gives A's row.
    const double d[2] = {kA0[0] - kB0[0], kA0[1] - kB0[1]};
    ks_mvls_mod_inc(mod.get(), 0, d, &err);
    EXPECT_EQ(err, 0);
    expect_inner_points(control_points(bs.get()), constant_fit(1, kA0, kB1), 1e-10);

    // Back to zero: every control point at its solved position.
    const double zero[2] = {0, 0};
    ks_mvls_mod_set(mod.get(), 0, zero, &err);
    ks_mvls_mod_set(mod.get(), 1, zero, &err);
    // The points have been moved several times and not solved again, so rounding from the steps
    // remains; hence a tolerance relative to the size of the coordinate.
    const Points back = control_points(bs.get());
    for (int i = 0; i < kCount; ++i)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(back[i][c], solved[i][c], 1e-13 * (1 + std::fabs(solved[i][c]))) << i;
}

TEST(LeastSquaresModifier, ScalarModelRowsAndGroups)
{
    SplinePtr bs(spline_with_ends({7, 7}, {7, 7}));
    SysPtr sys(symbolic_fit(bs.get(), 0));
    ASSERT_NE(sys, nullptr);
    ModPtr mod = solve_sym(sys.get());
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->model, 0);
    EXPECT_EQ(mod->nsym, 4) << "one parameter per coordinate";
    const Points solved = control_points(bs.get());
    int err = -1;

    // Rows of width 2: row 0 the first end point, row 1 the last.
    EXPECT_EQ(ks_mvls_mod_init(mod.get(), 0, &err), 2);
    // There is one row for each of the 4 parameters, each 2 wide, which makes 8 values although
    // only the first 4 belong to a parameter.
    EXPECT_EQ(mod->total, 8);
    ks_mvls_mod_set(mod.get(), 0, kA0.data(), &err);
    EXPECT_EQ(err, 0);
    ks_mvls_mod_set(mod.get(), 1, kA1.data(), &err);
    EXPECT_EQ(err, 0);
    expect_inner_points(control_points(bs.get()), constant_fit(0, kA0, kA1), 1e-10);
    // Rows past the parameters hold values but move nothing.
    const Points before_extra = control_points(bs.get());
    const double big[2] = {100, 100};
    // Row 3 stands for parameters 6 and 7, and the system has only 0 to 3.
    ks_mvls_mod_set(mod.get(), 3, big, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(control_points(bs.get()), before_extra);

    // Re-initialising zeroes the values but does not move the points: back
    // to the solved shape first.
    const double zero[2] = {0, 0};
    // Without this the points would keep the shift of A0 and A1 while the values said zero, and
    // every later set would start from a displaced shape.
    ks_mvls_mod_set(mod.get(), 0, zero, &err);
    ks_mvls_mod_set(mod.get(), 1, zero, &err);

    // Groups of sizes 1, 1, 2: the first point's coordinates one by one.
    const int sizes[3] = {1, 1, 2};
    ks_mvls_mod_init_vdim(mod.get(), 3, sizes, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(mod->total, 4);
    EXPECT_EQ(mod->offsets[2], 2);
    // Group 0 is one value wide, so the pointer needs to reach only a single double, the x
    // coordinate.
    ks_mvls_mod_set(mod.get(), 0, &kB0[0], &err);
    ks_mvls_mod_set(mod.get(), 1, &kB0[1], &err);
    ks_mvls_mod_set(mod.get(), 2, kB1.data(), &err);
    EXPECT_EQ(err, 0);
    expect_inner_points(control_points(bs.get()), constant_fit(0, kB0, kB1), 1e-10);
    double row[2];
    ks_mvls_mod_get(mod.get(), 2, row, &err);
    EXPECT_EQ(row[1], kB1[1]);
    // Group numbers run from 0 to 2, so 3 is the first one past the end.
    ks_mvls_mod_get(mod.get(), 3, row, &err);
    EXPECT_EQ(err, 1) << "three rows";
    ks_mvls_mod_set(mod.get(), 0, zero, &err);
    ks_mvls_mod_set(mod.get(), 1, zero, &err);
    ks_mvls_mod_set(mod.get(), 2, zero, &err);
    const Points back = control_points(bs.get());
    for (int i = 0; i < kCount; ++i)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(back[i][c], solved[i][c], 1e-13 * (1 + std::fabs(solved[i][c]))) << i;

    // Negative sizes and counts are refused, the groups stay.
    const int bad[2] = {1, -1};
    ks_mvls_mod_init_vdim(mod.get(), 2, bad, &err);
    EXPECT_EQ(err, 1);
    ks_mvls_mod_init_vdim(mod.get(), -1, sizes, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(mod->ngroups, 3);
}

TEST(LeastSquaresModifier, BadRowsAndWrongWidthsChangeNothing)
{
    SplinePtr bs(spline_with_ends({0, 0}, {0, 0}));
    SysPtr sys(symbolic_fit(bs.get(), 1));
    ASSERT_NE(sys, nullptr);
    ModPtr mod = solve_sym(sys.get());
    ASSERT_NE(mod, nullptr);
    int err = 0;
    double row[2] = {5, 5};
    // Before the values exist there are no rows.
    ks_mvls_mod_get(mod.get(), 0, row, &err);
    EXPECT_EQ(err, 1);
    ks_mvls_mod_set(mod.get(), 0, row, &err);
    EXPECT_EQ(err, 1);

    // A vector-model modifier keeps its width and takes no groups.
    EXPECT_EQ(ks_mvls_mod_init(mod.get(), 3, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(mod->values, nullptr);
    const int sizes[1] = {2};
    ks_mvls_mod_init_vdim(mod.get(), 1, sizes, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_mvls_mod_init(mod.get(), -2, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_mvls_mod_init(mod.get(), 2, &err), 2);
    EXPECT_EQ(err, 0);

    // Gives the modifier a shape and values other than zero, so that an unwanted change by the
    // refused calls below would be visible.
    ks_mvls_mod_set(mod.get(), 1, kA1.data(), &err);
    const Points shape = control_points(bs.get());
    const std::vector<double> values(mod->values, mod->values + mod->total);
    // Just below the range, the first number past the two rows, and one far beyond.
    for (int k : {-1, 2, 1000}) {
        SCOPED_TRACE(k);
        // Reset before each call, or the 1 from the call before would hide a missing error.
        err = 0;
        ks_mvls_mod_get(mod.get(), k, row, &err);
        EXPECT_EQ(err, 1);
        err = 0;
        ks_mvls_mod_inc(mod.get(), k, kA0.data(), &err);
        EXPECT_EQ(err, 1);
        err = 0;
        ks_mvls_mod_set(mod.get(), k, kA0.data(), &err);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(control_points(bs.get()), shape);
        EXPECT_EQ(std::vector<double>(mod->values, mod->values + mod->total), values);
    }
    ks_mvls_mod_inc(mod.get(), 0, nullptr, &err);
    EXPECT_EQ(err, 1) << "no delta";

    // A fresh modifier: model -1, nothing in it, nothing to move.
    ks_mvls_mod *fresh = ks_mvls_mod_al();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->model, -1);
    EXPECT_EQ(fresh->counts, nullptr);
    ks_mvls_mod_init_vdim(fresh, 1, sizes, &err);
    EXPECT_EQ(err, 1) << "unset model";
    // With the model unset there is no width to protect, so 3 is accepted, in contrast to the
    // vector-model modifier above.
    EXPECT_EQ(ks_mvls_mod_init(fresh, 3, &err), 3);
    ks_mvls_mod_get(fresh, 0, row, &err);
    EXPECT_EQ(err, 1) << "no parameters, no rows";
    ks_mvls_mod_delete(&fresh, &err);
    EXPECT_EQ(fresh, nullptr);
    // The pointer is null by now. Deleting again must do nothing and report success, as must the
    // null address after it.
    ks_mvls_mod_delete(&fresh, &err);
    EXPECT_EQ(err, 0);
    ks_mvls_mod_delete(nullptr, &err);
    ks_mvls_db_sym(0, nullptr, nullptr, nullptr, &err);
    EXPECT_EQ(err, 0);
}

// Parameters used by number: the spline passes through parameter 0 at
// t = 4; parameter 2 enters with a negligible weight and parameter 1 not at
// all, so neither has dependents.
TEST(LeastSquaresModifier, ParametersByNumberAndNegligibleOnes)
{
    // No control point is declared symbolic in this test. The parameters come in only through the
    // hard condition put together by hand below.
    SplinePtr bs(spline_with_ends({0, 0}, {0, 0}));
    int err = 0;
    SysPtr sys(ks_mvls_ob(bs.get(), 1, &err));
    ks_mvls_fix(sys.get(), &err);
    ks_mvls_sym(sys.get(), &err);
    ASSERT_EQ(err, 0);
    for (int k = 0; k < 30; ++k) {
        const double t = (k + 0.5) * kSpans / 30.0;
        ks_mvls_at_pt_s(sys.get(), target(t).data(), 0, &t, 1.0, &err);
    }
    const double t = 4.0;
    const int d0[1] = {0};
    // Order 0 of the derivative, so this collects the point at t = 4 with factor 1 as the left
    // side of a hard condition.
    ks_mvls_peq_dPi(sys.get(), 1.0, 0, &t, d0, 0, &err);
    // The symbolic terms go straight into the condition's symbolic row
    // (-x per parameter, the term moving to the right-hand side): the
    // building block ks_mvls_peq_sym refuses numbers beyond the parameters
    // declared on variables, and here none is.
    for (const auto &term : {std::make_pair(0, -1.0), std::make_pair(2, -1e-13)}) {
        // Subtracting the negative values leaves 1 in column 0 and 1e-13 in column 2, so the
        // condition reads P(4) = p0 + 1e-13 * p2. Column 1 is never touched.
        double *p = ks_smat_dp(sys->coll->R, 0, term.first);
        ASSERT_NE(p, nullptr);
        *p -= term.second;
    }
    // Submitted only after the symbolic entries are in place, since the submit takes the collected
    // row as it stands.
    ks_mvls_submit_hc(sys.get(), &err);
    ASSERT_EQ(err, 0);
    ModPtr mod = solve_sym(sys.get());
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(mod->nsym, 3) << "the highest column used";
    EXPECT_EQ(mod->counts[1], 0);
    EXPECT_EQ(mod->counts[2], 0);
    EXPECT_GT(mod->counts[0], 0);
    EXPECT_EQ(ks_mvls_mod_init(mod.get(), 0, &err), 2);
    const double Q[2] = {3.0, -1.5};
    // With parameter 0 at Q the hard condition becomes P(4) = Q, which the evaluation below checks
    // on the moved spline.
    ks_mvls_mod_set(mod.get(), 0, Q, &err);
    double P[2];
    ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs.get()), P);
    EXPECT_NEAR(P[0], Q[0], 1e-10);
    EXPECT_NEAR(P[1], Q[1], 1e-10);
    const Points shape = control_points(bs.get());
    // At weight 1e-13 a value of 50 would still shift P(4) by 5e-12. The exact comparison below
    // therefore shows that parameter 2 was dropped and not merely small.
    const double big[2] = {50, 50};
    ks_mvls_mod_set(mod.get(), 1, big, &err);
    ks_mvls_mod_set(mod.get(), 2, big, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(control_points(bs.get()), shape) << "no dependents, no movement";
}

TEST(LeastSquaresModifier, TiedPointsMoveTogether)
{
    SplinePtr bs(spline_with_ends({0, 0}, {0, 0}));
    int err = 0;
    SysPtr sys(ks_mvls_ob(bs.get(), 1, &err));
    // Point 0 is the only parameter; points 3 and 5 are tied to each other. The last end point is
    // an ordinary unknown here.
    const int first[1] = {0}, a[1] = {3}, b[1] = {5};
    ks_mvls_sym_mx(sys.get(), 0, first, &err);
    // The tie is made before ks_mvls_fix, like the symbolic declaration, because it changes which
    // unknowns there are.
    ks_mvls_eq_mxi(sys.get(), 0, a, 0, b, &err);
    ASSERT_EQ(err, 0);
    ks_mvls_fix(sys.get(), &err);
    ASSERT_EQ(fill(sys.get()), 0);
    ModPtr mod = solve_sym(sys.get());
    ASSERT_NE(mod, nullptr);
    // Eight of the nine points are not symbolic. Points 3 and 5 share one unknown, but each has to
    // be moved, so the count goes by points and not by unknowns.
    EXPECT_EQ(mod->counts[0], kCount - 1) << "the tie gives two dependents";
    ks_mvls_mod_init(mod.get(), 0, &err);
    ks_mvls_mod_set(mod.get(), 0, kA0.data(), &err);
    const Points got = control_points(bs.get());
    // Exact equality, as both points must get the very same value and not two nearly equal ones.
    EXPECT_EQ(got[3], got[5]);
    EXPECT_NE(got[3], (std::vector<double>{0, 0}));
}

struct LeastSquaresModifierMemory : BalancedMemoryTest {};

// Refuses one allocation of ks_mvls_solve_sym after another, in both models, and checks that a
// refused solve gives no modifier, moves no point and leaks nothing.
TEST_F(LeastSquaresModifierMemory, RefusedAllocationsOfTheSymbolicSolve)
{
    bool finished = false;
    // k carries two counters: k % 2 chooses the model and k / 2 the allocation to refuse. So k = 4
    // is the scalar model with allocation 2, and k = 5 the vector model with the same one. The
    // limit of 1000 only guards against an endless loop.
    for (long k = 0; !finished && k < 1000; ++k) {
        SCOPED_TRACE(k);
        SplinePtr bs(spline_with_ends({0, 0}, {0, 0}));
        // Called before the live count is taken, so that anything it allocates is part of the
        // baseline.
        ks_get_form_bs(bs.get());
        const size_t live = mem.live();
        ks_mvls *sys = symbolic_fit(bs.get(), k % 2);
        ASSERT_NE(sys, nullptr);
        // Taken after the system is built and before the solve, as this is the state a refused
        // solve must leave.
        const Points before = control_points(bs.get());
        mem.fail_once(k / 2);
        // A pointer that is neither null nor a modifier, never to be followed: the null expected
        // after a refusal must have been written by the solve.
        ks_mvls_mod *mod = reinterpret_cast<ks_mvls_mod *>(&k);
        int err = -1;
        ks_mvls_solve_sym(sys, &mod, &err);
        // Read before fail_once is called again, so that it speaks of this solve.
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            EXPECT_EQ(err, 0);
            ASSERT_NE(mod, nullptr);
            // Only a vector-model run without a refusal ends the loop. A scalar run that gets
            // through does not, since its partner with the same allocation number is still to
            // come.
            finished = k % 2 == 1;
            ks_mvls_mod_delete(&mod, &err);
        } else {
            EXPECT_EQ(err, 1);
            EXPECT_EQ(mod, nullptr) << "no half-built modifier";
            EXPECT_EQ(control_points(bs.get()), before) << "untouched";
        }
        // Released by hand and not through SysPtr, because the live count is compared while the
        // spline still exists.
        ks_mvls_db(&sys, &err);
        EXPECT_EQ(mem.live(), live) << "nothing left over";
    }
    EXPECT_TRUE(finished);
}

TEST_F(LeastSquaresModifierMemory, RefusedAllocationsOfTheModifierBuilders)
{
    mem.fail_once(0);
    EXPECT_EQ(ks_mvls_mod_al(), nullptr);
    mem.fail_once(-1);

    SplinePtr bs(spline_with_ends({0, 0}, {0, 0}));
    ks_mvls *sys = symbolic_fit(bs.get(), 0);
    ASSERT_NE(sys, nullptr);
    ks_mvls_mod *mod = nullptr;
    int err = -1;
    ks_mvls_solve_sym(sys, &mod, &err);
    ASSERT_NE(mod, nullptr);
    // From here on the modifier has to work from its own data and the spline, without the system.
    ks_mvls_db(&sys, &err); // the modifier outlives the system
    EXPECT_EQ(ks_mvls_mod_init(mod, 0, &err), 2);
    const double v[2] = {1, 2};
    // Values other than zero, so that a failed initialisation that had already cleared them would
    // be caught.
    ks_mvls_mod_set(mod, 0, v, &err);
    const std::vector<double> values(mod->values, mod->values + mod->total);
    const Points shape = control_points(bs.get());

    const size_t live = mem.live();
    mem.fail_once(0);
    // The new table must be obtained before the old one is given up, or the values could not
    // survive the refusal.
    EXPECT_EQ(ks_mvls_mod_init(mod, 0, &err), 0);
    EXPECT_EQ(err, 1);
    mem.fail_once(-1);
    EXPECT_EQ(mem.live(), live);
    EXPECT_EQ(std::vector<double>(mod->values, mod->values + mod->total), values);

    // Two groups of 2 cover the same four parameters as the rows did.
    const int sizes[2] = {2, 2};
    // Refuses the first allocation, then the second, and so on, until a call goes through without
    // a refusal and the break ends the loop.
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        ks_mvls_mod_init_vdim(mod, 2, sizes, &err);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (!refused) {
            EXPECT_EQ(err, 0);
            EXPECT_EQ(mod->ngroups, 2);
            break;
        }
        EXPECT_EQ(err, 1) << k;
        EXPECT_EQ(mem.live(), live) << k;
        // The modifier stays in plain rows as ks_mvls_mod_init left it: a group table that is only
        // partly built must not be seen.
        EXPECT_EQ(mod->ngroups, 0) << k;
        EXPECT_EQ(std::vector<double>(mod->values, mod->values + mod->total), values) << k;
    }
    EXPECT_EQ(control_points(bs.get()), shape) << "initialising moves no point";
    ks_mvls_mod_delete(&mod, &err);
}

TEST(LeastSquaresModifier, Accessors)
{
    SplinePtr a(spline_with_ends({0, 0}, {0, 0}));
    auto srf = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1});
    // The spline is entered twice, as objects 0 and 2, to see which number the search by object
    // gives.
    ks_ob *objs[3] = {reinterpret_cast<ks_ob *>(a.get()), reinterpret_cast<ks_ob *>(srf.get()),
                      reinterpret_cast<ks_ob *>(a.get())};
    int err = 0;
    SysPtr sys(ks_mvls_obs(objs, 3, 0, &err));
    ASSERT_EQ(err, 0);
    EXPECT_EQ(ks_mvls_model(sys.get()), 0);
    EXPECT_EQ(ks_mvls_model(nullptr), -1);
    EXPECT_EQ(ks_mvls_dim(sys.get(), 0), 2);
    EXPECT_EQ(ks_mvls_dim(sys.get(), 1), 3);
    // Objects are numbered 0 to 2, so 3 is one past the end; dimension and object lookups must
    // both turn it down.
    EXPECT_EQ(ks_mvls_dim(sys.get(), 3), -1);
    EXPECT_EQ(ks_mvls_aob(sys.get(), 1), objs[1]);
    EXPECT_EQ(ks_mvls_aob(sys.get(), 3), nullptr);
    EXPECT_EQ(ks_mvls_aob(sys.get(), -1), nullptr);
    EXPECT_EQ(ks_mvls_aob_index(sys.get(), objs[0]), 2) << "from the last set";
    EXPECT_EQ(ks_mvls_aob_index(sys.get(), objs[1]), 1);
    // The same shape as a but a different object: the search goes by identity and not by content.
    SplinePtr other(spline_with_ends({0, 0}, {0, 0}));
    EXPECT_EQ(ks_mvls_aob_index(sys.get(), reinterpret_cast<ks_ob *>(other.get())), -1);

    // A free-standing set has no object.
    ks_mvs *own = ks_mvs_of_npar_spline(1, (const int[]){2}, (const int[]){2}, 2, &err);
    ASSERT_NE(own, nullptr);
    void *items[1] = {own};
    const int labels[1] = {2};
    SysPtr free_sys(ks_mvls_labeled_obs(items, labels, 1, 1, &err));
    ASSERT_EQ(err, 0);
    EXPECT_EQ(ks_mvls_aob(free_sys.get(), 0), nullptr);
    EXPECT_EQ(ks_mvls_model(free_sys.get()), 1);
    // The system refers to the set, so it goes first; the set is then released by its owner, the
    // test.
    free_sys.reset();
    ks_mvs_db(&own, &err);
}

// A trilinear deformation of space near the identity: the hard rows make
// the image of a parameter-space direction parallel to r, and the image of
// a plane with normal q a surface element with normal r.
TEST(LeastSquaresModifier, DirectionConditionsOfADeformation)
{
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        int err = 0;
        // Degree 1 with two spans gives 3 control points in each direction: 27 points, or 81
        // scalar unknowns.
        const int deg[3] = {1, 1, 1}, spans[3] = {2, 2, 2};
        ks_mvs *set = ks_mvs_of_npar_spline(3, deg, spans, 3, &err);
        ASSERT_NE(set, nullptr);
        ks_set_mvs_ident(set);
        // A copy, because the solve changes the set's own points while the soft rows and their
        // targets are built from the identity.
        const std::vector<double> ident(set->own, set->own + 27 * 3);
        void *items[1] = {set};
        const int labels[1] = {2};
        ks_mvls *sys = ks_mvls_labeled_obs(items, labels, 1, 0, &err);
        ks_mvls_fix(sys, &err);
        const double params[3] = {0.6, 0.4, 0.5};
        const double q[3] = {1, 1, 0}, r[3] = {0, 0.6, 0.8};
        if (which == 0)
            ks_mvs3_modify_direction_h(sys, 0, params, q, r, &err);
        else
            ks_mvs3_modify_normal_h(sys, 0, params, q, r, &err);
        EXPECT_EQ(err, 0);
        // Being parallel to r leaves one of three freedoms, and an element with normal r needs two
        // tangent directions orthogonal to it. Both come to two rows.
        EXPECT_EQ(ks_mvls_used_hard_freedom(sys), 2);
        // Every control point wishes to stay where the identity has it.
        for (int v = 0; v < 81; ++v) {
            // Collect, add the constant, submit: each round makes one soft equation, x_v =
            // ident[v], with weight 1. Together they fix everything that the two hard rows leave
            // open.
            ks_mvls_peq_var(sys, 1.0, v, &err);
            ks_mvls_peq_c0(sys, ident[v]);
            ks_mvls_submit_sc(sys, 1.0, &err);
        }
        ks_mvls_solve(sys, &err);
        ASSERT_EQ(err, 0);
        if (which == 0) {
            double D[3];
            // D is the image of q, the derivative of the deformation in that direction. It is
            // parallel to r when their cross product vanishes.
            ASSERT_EQ(ks_mvs_eval_D1_dir(set, params, q, D), 0);
            const double cross[3] = {D[1] * r[2] - D[2] * r[1], D[2] * r[0] - D[0] * r[2],
                                     D[0] * r[1] - D[1] * r[0]};
            for (double c : cross)
                EXPECT_NEAR(c, 0.0, 1e-12);
            // A zero image would also pass the cross product test, so the map must not have
            // collapsed the direction.
            EXPECT_GT(std::fabs(D[0]) + std::fabs(D[1]) + std::fabs(D[2]), 0.1);
        } else {
            // Two independent directions in the plane normal to q.
            const double w1[3] = {1, -1, 0}, w2[3] = {0, 0, 1};
            // Both are orthogonal to q, as in (1, -1, 0) . (1, 1, 0) = 0. If the images of two
            // independent directions are orthogonal to r, so is the image of the whole plane.
            for (const double *w : {w1, w2}) {
                double D[3];
                ASSERT_EQ(ks_mvs_eval_D1_dir(set, params, w, D), 0);
                EXPECT_NEAR(D[0] * r[0] + D[1] * r[1] + D[2] * r[2], 0.0, 1e-12);
            }
        }
        // A zero direction gives no frame: refused, nothing submitted.
        ks_mvls_zero(sys, &err);
        const double zero[3] = {0, 0, 0};
        ks_mvs3_modify_direction_h(sys, 0, params, q, zero, &err);
        EXPECT_EQ(err, 1);
        ks_mvs3_modify_normal_h(sys, 0, params, zero, r, &err);
        EXPECT_EQ(err, 1);
        // The system was emptied before these two calls, so any row counted here would come from a
        // refused condition.
        EXPECT_EQ(ks_mvls_used_hard_freedom(sys), 0);
        ks_mvls_db(&sys, &err);
        ks_mvs_db(&set, &err);
    }
}

TEST(LeastSquaresModifier, DirectionConditionsNeedTheScalarModel)
{
    int err = 0;
    const int deg[3] = {1, 1, 1}, spans[3] = {1, 1, 1};
    // The same kind of set as above with a single span in each direction, but put into a
    // vector-model system below.
    ks_mvs *set = ks_mvs_of_npar_spline(3, deg, spans, 3, &err);
    ks_set_mvs_ident(set);
    void *items[1] = {set};
    const int labels[1] = {2};
    ks_mvls *sys = ks_mvls_labeled_obs(items, labels, 1, 1, &err);
    ks_mvls_fix(sys, &err);
    const double params[3] = {0.5, 0.5, 0.5}, q[3] = {1, 0, 0}, r[3] = {0, 1, 0};
    // The rows combine different coordinates of the control points, which one unknown for a whole
    // point cannot express. The answer is -1 and no hard row is used.
    ks_mvs3_modify_direction_h(sys, 0, params, q, r, &err);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(ks_mvls_used_hard_freedom(sys), 0);
    ks_mvls_db(&sys, &err);
    ks_mvs_db(&set, &err);
}

TEST(EvalN1, OneDerivativeOfSplinesAndSurfaces)
{
    // A bicubic-by-quadratic surface with an inner knot in each direction.
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(1.0 * i + 0.7 * j) + 0.1 * i * j});
    auto srf = srftest::surface(3, 3, 2, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 1, 2, 2}, pts);
    ks_ob *S = reinterpret_cast<ks_ob *>(srf.get());
    const double uv[2] = {0.7, 1.3};
    // Derivatives up to total order 3 take 1 + 2 + 3 + 4 = 10 slots of three coordinates.
    std::vector<std::vector<double>> all(10, std::vector<double>(3));
    double *slots[10];
    for (int k = 0; k < 10; ++k)
        slots[k] = all[k].data();
    ASSERT_GE(ks_eval2_n(uv[0], uv[1], S, 1, 3, slots), 0);
    // (du, dv) -> total-order slot n(n+1)/2 + dv.
    const int cases[][3] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 4}, {2, 1, 7}, {0, 3, 9}};
    // For example du = 2, dv = 1 has n = 3, so its slot is 3 * 4 / 2 + 1 = 7; du = dv = 1 has n =
    // 2 and slot 3 + 1 = 4.
    for (const auto &c : cases) {
        const int d[2] = {c[0], c[1]};
        double out[3] = {};
        EXPECT_GE(ks_eval_n1(uv, S, d, out), 0);
        // Compared exactly: the single derivative has to be the same number that the full
        // evaluation gives.
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(out[e], all[c[2]][e]) << c[0] << "," << c[1];
    }
    // Total order 8 + 7 = 15, one more than is accepted.
    const int too_high[2] = {8, 7};
    double out[3];
    EXPECT_EQ(ks_eval_n1(uv, S, too_high, out), -1);
    // The orders count by size, 7 + 7 = 14, and the sign only chooses the side. Opposite signs do
    // not cancel.
    const int just[2] = {7, -7};
    EXPECT_GE(ks_eval_n1(uv, S, just, out), 0) << "total order 14 is allowed";

    // Left-hand limits across the knot lines u = 1 and v = 1.
    const double knot[2] = {1.0, 1.0};
    double lim[4][3];
    double *one[3] = {nullptr, nullptr, nullptr};
    for (int quadrant = 1; quadrant <= 4; ++quadrant) {
        double *sl[6] = {};
        // Only the mixed derivative is asked for, slot 2 * 3 / 2 + 1 = 4; the other slots stay
        // null.
        sl[4] = lim[quadrant - 1];
        ASSERT_GE(ks_eval2_n(knot[0], knot[1], S, quadrant, 2, sl), 0);
    }
    // Row q belongs to quadrant q + 1. A negative sign takes the limit from below in that
    // parameter, so (-1, 1) means left in u and right in v, which is quadrant 2.
    const int signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int q = 0; q < 4; ++q) {
        const int d[2] = {signs[q][0], signs[q][1]};
        ASSERT_GE(ks_eval_n1(knot, S, d, out), 0);
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(out[e], lim[q][e]) << "quadrant " << q + 1;
    }
    (void)one;

    // A spline: the derivative of order |d| from the side of d's sign.
    SplinePtr bs(make_spline(2, 3, cubic_knots(4),
                             {{0, 0}, {1, 2}, {2, -1}, {3, 3}, {4, 0}, {5, 1}, {6, 2}}));
    ks_ob *B = reinterpret_cast<ks_ob *>(bs.get());
    double P[2], D1[2], D2[2], L1[2], L2[2], Pl[2];
    // t = 2 is an inner knot, where the side matters. The first call supplies the right-hand
    // values and the second the left-hand ones.
    ks_eval1_2(2.0, B, P, D1, D2);
    ks_evalb1_2(2.0, B, Pl, L1, L2);
    const double t = 2.0;
    for (int order : {0, 1, 2, -1, -2}) {
        const int d[1] = {order};
        double got[2];
        EXPECT_GE(ks_eval_n1(&t, B, d, got), 0);
        // Order 0 has no sign and so no side; it is compared with the right-hand point P.
        const double *want = order == 0 ? P : order == 1 ? D1 : order == 2 ? D2 : order == -1 ? L1 : L2;
        EXPECT_EQ(got[0], want[0]) << order;
        EXPECT_EQ(got[1], want[1]) << order;
    }
    const int d3[1] = {3};
    double got[2];
    EXPECT_GE(ks_eval_n1(&t, B, d3, got), 0);
    // Far above the degree 3, so the derivative is zero, but the call must still succeed and write
    // both coordinates.
    const int d200[1] = {200};
    EXPECT_GE(ks_eval_n1(&t, B, d200, got), 0) << "beyond the stack slots";
    EXPECT_EQ(got[0], 0.0);
    EXPECT_EQ(got[1], 0.0);

    // Neither one- nor two-parameter: -1.
    ks_ob *pt = reinterpret_cast<ks_ob *>(ks_bld_pt(2, ks_al_dbl(2)));
    const int d1[1] = {1};
    // A point has no parameter to differentiate by. A null object and a null result array are
    // turned down with the same code.
    EXPECT_EQ(ks_eval_n1(&t, pt, d1, got), -1);
    EXPECT_EQ(ks_eval_n1(&t, nullptr, d1, got), -1);
    EXPECT_EQ(ks_eval_n1(&t, B, d1, nullptr), -1);
    // The point is held as a plain pointer, so the test has to release it itself.
    ks_delete(&pt);
}
