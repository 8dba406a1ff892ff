// Geometric conditions of the least-squares system: solved splines and
// surfaces meet them, checked with derivatives from the recursive basis
// definition.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "cox_de_boor.h"
#include "ks_test.h"
#include "least_squares_fixtures.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_geometric_conditions.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using V3 = std::vector<double>;

// A cubic with spans + 3 control points, so 5 spans take 8 points. The resize keeps the first dim
// of the four coordinate formulas; beyond 4 it would pad with zeros. The caller owns the result.
ks_spline *wavy(int dim, int spans)
{
    std::vector<std::vector<double>> p;
    for (int i = 0; i < spans + 3; ++i) {
        std::vector<double> q = {double(i), std::sin(0.8 * i), std::cos(0.6 * i), 0.1 * i};
        q.resize(dim);
        p.push_back(q);
    }
    return make_spline(dim, 3, cubic_knots(spans), p);
}

// Sums the k-th derivative of each basis function times its control point, with k = 0 giving the
// point itself. It reads the control points afresh on each call, so the same call before and after
// a solve shows what the solve changed.
V3 deriv(const ks_spline *bs, int k, double x)
{
    const CoxDeBoor b(spline_knots(bs), bs->m);
    const auto P = control_points(bs);
    V3 out(bs->dim, 0.0);
    for (size_t i = 0; i < P.size(); ++i) {
        const double f = dN(b, static_cast<int>(i), bs->m, k, x);
        for (int c = 0; c < bs->dim; ++c)
            out[c] += f * P[i][c];
    }
    return out;
}

// The length comes from a alone, so b must point to at least a.size() doubles.
double dot(const V3 &a, const double *b)
{
    double s = 0.0;
    for (size_t c = 0; c < a.size(); ++c)
        s += a[c] * b[c];
    return s;
}

// Both arguments need three components. The result is zero when they are parallel, but also when
// one of them is zero.
V3 cross(const V3 &a, const double *b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double len(const V3 &a) { return std::sqrt(dot(a, a.data())); }

// Eight samples to a unit span, set half a step in so that none falls on a knot: 5 spans give 40
// samples from 0.0625 to 4.9375. A failing ASSERT leaves only this helper, and the calling test
// goes on.
void fit_samples(ks_mvls *sys, int dim, int spans)
{
    for (int k = 0; k < 8 * spans; ++k) {
        const double t = (k + 0.5) / 8.0;
        double Q[4] = {t, std::sin(t) + 0.3 * t, 0.2 * t * t, 1.0};
        (void)dim;
        int e = -1;
        ks_mvls_at_pt_s(sys, Q, 0, &t, 1.0, &e);
        ASSERT_EQ(e, 0);
    }
}

} // namespace

// Spline fits with one hard geometric condition each; the solved spline
// meets it to 1e-10.
TEST(LeastSquaresGeometricConditions, HardConditionsOnSplinesAreMet)
{
    const double N[3] = {1.0, 2.0, -0.5}, Q[3] = {2.0, 1.0, 3.0}, D[3] = {0.3, -1.0, 0.8};
    const double Q2[2] = {2.0, 1.0}, D2[2] = {0.3, -1.0};
    const double t = 2.3;
    const int first = 1, second = 2;
    // Each case pairs a condition with its own measure of failure: add submits it, rows is the
    // number of hard rows it must use up, and miss is zero exactly when the spline meets it.
    struct Case {
        const char *name;
        int dim;
        int rows;
        std::function<void(ks_mvls *, int *)> add;
        std::function<double(const ks_spline *)> miss;
    } cases[] = {
        {"on plane", 3, 1, [&](ks_mvls *s, int *e) { ks_mvls_on_plane_h(s, 0, &t, Q, N, e); },
         [&](const ks_spline *b) {
             // P . N - Q . N is the distance from the plane times the length of N, with a sign for
             // the side.
             V3 P = deriv(b, 0, t);
             return dot(P, N) - (Q[0] * N[0] + Q[1] * N[1] + Q[2] * N[2]);
         }},
        {"on line 3-D", 3, 2, [&](ks_mvls *s, int *e) { ks_mvls_on_line_h(s, 0, &t, Q, D, e); },
         [&](const ks_spline *b) {
             V3 P = deriv(b, 0, t);
             // The offset from Q crossed with D has the length of the distance to the line times
             // |D|. A point on a line in space keeps one of its three freedoms, hence two rows.
             V3 R = {P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]};
             return len(cross(R, D));
         }},
        {"on line 2-D", 2, 1, [&](ks_mvls *s, int *e) { ks_mvls_on_line_h(s, 0, &t, Q2, D2, e); },
         [&](const ks_spline *b) {
             V3 P = deriv(b, 0, t);
             // In the plane the cross product is a single signed number, so one row is enough.
             return (P[0] - Q2[0]) * D2[1] - (P[1] - Q2[1]) * D2[0];
         }},
        {"tangent 3-D", 3, 2, [&](ks_mvls *s, int *e) { ks_mvls_bs_T_h(s, 0, t, D, e); },
         [&](const ks_spline *b) { return len(cross(deriv(b, 1, t), D)); }},
        {"tangent 2-D", 2, 1, [&](ks_mvls *s, int *e) { ks_mvls_bs_T_h(s, 0, t, D2, e); },
         [&](const ks_spline *b) {
             V3 T = deriv(b, 1, t);
             return T[0] * D2[1] - T[1] * D2[0];
         }},
        {"orthogonal", 3, 1, [&](ks_mvls *s, int *e) { ks_mvls_orth_h(s, 0, &t, &first, N, e); },
         [&](const ks_spline *b) { return dot(deriv(b, 1, t), N); }},
        {"normal", 3, 1, [&](ks_mvls *s, int *e) { ks_mvls_normal_h(s, 0, &t, N, e); },
         [&](const ks_spline *b) { return dot(deriv(b, 1, t), N); }},
        {"parallel", 3, 2,
         [&](ks_mvls *s, int *e) { ks_mvls_parallel_h(s, 0, &t, &second, D, e); },
         [&](const ks_spline *b) { return len(cross(deriv(b, 2, t), D)); }},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        // A solve overwrites the control points, so each case gets a new spline. It is declared
        // before the system and therefore outlives it.
        SplinePtr bs(wavy(cs.dim, 5));
        MvlsPtr sys = fixed(reinterpret_cast<ks_ob *>(bs.get()), 0);
        fit_samples(sys.get(), cs.dim, 5);
        // Starting from -1 makes a call that leaves e unwritten fail the check for 0.
        int e = -1;
        cs.add(sys.get(), &e);
        ASSERT_EQ(e, 0);
        EXPECT_EQ(ks_mvls_used_hard_freedom(sys.get()), cs.rows);
        // Has to be taken before the solve, because miss reads the spline that the solve changes.
        const double before = std::fabs(cs.miss(bs.get()));
        ks_mvls_solve(sys.get(), &e);
        ASSERT_EQ(e, 0);
        EXPECT_LT(std::fabs(cs.miss(bs.get())), 1e-10);
        EXPECT_GT(before, 1e-6) << "the condition was not met before";
    }
}

// The soft plane condition pulls toward the plane with its weight.
TEST(LeastSquaresGeometricConditions, SoftPlanePullsWithWeight)
{
    // The plane is z = 5 while the samples have z = 0.2 t * t, which a cubic spline can follow
    // exactly. At t = 2.5 that is 1.25, so the unweighted fit starts about 3.75 away.
    const double N[3] = {0.0, 0.0, 1.0}, Q[3] = {0.0, 0.0, 5.0};
    const double t = 2.5;
    // Larger than any distance met here, so the first weight passes and only sets the mark for the
    // next.
    double last = 1e300;
    for (double w : {0.0, 1.0, 100.0, 1e6}) {
        SplinePtr bs(wavy(3, 5));
        MvlsPtr sys = fixed(reinterpret_cast<ks_ob *>(bs.get()), 0);
        fit_samples(sys.get(), 3, 5);
        int e = -1;
        // Weight 0 stands for the plain fit without the plane row, the baseline that the other
        // weights must improve on.
        if (w > 0) {
            ks_mvls_on_plane_s(sys.get(), 0, &t, Q, N, w, &e);
            ASSERT_EQ(e, 0);
        }
        ks_mvls_solve(sys.get(), &e);
        ASSERT_EQ(e, 0);
        const double d = std::fabs(deriv(bs.get(), 0, t)[2] - 5.0);
        // Strictly smaller each time: a weight that was ignored would repeat the previous distance
        // and fail.
        EXPECT_LT(d, last) << w;
        last = d;
    }
    EXPECT_LT(last, 1e-4);
}

// A surface kept near its shape by soft rows on every control point, with a
// hard tangent-plane condition at one point.
TEST(LeastSquaresGeometricConditions, SurfaceNormalIsMet)
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.3 * std::sin(i + 0.7 * j)});
    // The two passes state the same condition through two functions, the surface one and the
    // general one, and expect the same result from both.
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which);
        SurfacePtr s = srftest::surface(3, 2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 2, 2}, pts);
        MvlsPtr sys = fixed(reinterpret_cast<ks_ob *>(s.get()), 0);
        int e = -1;
        // Two hard rows alone would leave the 16 * 3 = 48 coordinates undetermined. One soft
        // equation for each control point, asking it to stay where it is, makes the solution
        // unique.
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                int mx[2] = {i, j};
                int *mxs[1] = {mx};
                const int obs[1] = {0};
                const double one[1] = {1.0};
                const double *P = ks_mvls_Pw_of_mx(sys.get(), 0, mx, &e);
                const double target[3] = {P[0], P[1], P[2]};
                ks_mvls_sc_mx_eqn(sys.get(), 1, one, obs, mxs, target, 1.0, &e);
                ASSERT_EQ(e, 0);
            }
        const double uv[2] = {0.7, 1.4}, N[3] = {0.2, -0.3, 1.0};
        if (which == 0)
            ks_mvls_srf_N_h(sys.get(), 0, uv, N, &e);
        else
            ks_mvls_normal_h(sys.get(), 0, uv, N, &e);
        ASSERT_EQ(e, 0);
        // A tangent plane with normal N needs N . Su = 0 and N . Sv = 0, one row each.
        EXPECT_EQ(ks_mvls_used_hard_freedom(sys.get()), 2);
        ks_mvls_solve(sys.get(), &e);
        ASSERT_EQ(e, 0);
        EXPECT_NEAR(dot(sderiv(s.get(), 1, 0, uv[0], uv[1]), N), 0.0, 1e-10);
        EXPECT_NEAR(dot(sderiv(s.get(), 0, 1, uv[0], uv[1]), N), 0.0, 1e-10);
    }
}

// Conditions that do not fit the system add nothing and answer a negative
// code; the parallel condition's special vectors.
TEST(LeastSquaresGeometricConditions, MisfitsAndSpecialVectors)
{
    // Object 0 of the scalar system is the 3-D spline, object 1 the 4-D spline and object 2 the
    // surface. The vector system holds the 3-D spline only.
    SplinePtr b3(wavy(3, 4)), b4(wavy(4, 4));
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    ks_ob *obs[3] = {reinterpret_cast<ks_ob *>(b3.get()), reinterpret_cast<ks_ob *>(b4.get()),
                     reinterpret_cast<ks_ob *>(s.get())};
    int e = -1;
    MvlsPtr sc(ks_mvls_obs(obs, 3, 0, &e));
    ks_mvls_fix(sc.get(), &e);
    MvlsPtr vec = fixed(obs[0], 1);
    ASSERT_TRUE(sc && vec);
    const double t = 1.5, uv[2] = {0.5, 0.5}, V[4] = {1, 2, 3, 4};
    const int d1 = 1, d0[2] = {0, 0};
    struct Case {
        const char *name;
        ks_mvls *sys;
        // Expected codes: -1 for the vector model, -2 for the wrong kind of object, -3 for a
        // dimension the condition does not handle, 0 for acceptance.
        int want;
        std::function<void(ks_mvls *, int *)> add;
    } cases[] = {
        {"normal_h vector", vec.get(), -1, [&](ks_mvls *y, int *r) { ks_mvls_normal_h(y, 0, &t, V, r); }},
        {"normal_s vector", vec.get(), -1, [&](ks_mvls *y, int *r) { ks_mvls_normal_s(y, 0, &t, V, 1, r); }},
        {"srf_N vector", vec.get(), -1, [&](ks_mvls *y, int *r) { ks_mvls_srf_N_s(y, 0, uv, V, 1, r); }},
        {"srf_N on spline", sc.get(), -2, [&](ks_mvls *y, int *r) { ks_mvls_srf_N_h(y, 0, uv, V, r); }},
        {"orth vector", vec.get(), -1, [&](ks_mvls *y, int *r) { ks_mvls_orth_s(y, 0, &t, &d1, V, 1, r); }},
        {"parallel vector", vec.get(), -1, [&](ks_mvls *y, int *r) { ks_mvls_parallel_s(y, 0, &t, &d1, V, 1, r); }},
        {"tangent vector", vec.get(), -1, [&](ks_mvls *y, int *r) { ks_mvls_bs_T_h(y, 0, t, V, r); }},
        {"tangent on surface", sc.get(), -2, [&](ks_mvls *y, int *r) { ks_mvls_bs_T_s(y, 2, t, V, 1, r); }},
        {"tangent 4-D", sc.get(), -3, [&](ks_mvls *y, int *r) { ks_mvls_bs_T_h(y, 1, t, V, r); }},
        {"on line 4-D", sc.get(), -3, [&](ks_mvls *y, int *r) { ks_mvls_on_line_s(y, 1, &t, V, V, 1, r); }},
        {"on line vector", vec.get(), -1, [&](ks_mvls *y, int *r) { ks_mvls_on_line_s(y, 0, &t, V, V, 1, r); }},
        {"on plane vector", vec.get(), -1, [&](ks_mvls *y, int *r) { ks_mvls_on_plane_h(y, 0, &t, V, V, r); }},
        {"on surface plane", sc.get(), 0, [&](ks_mvls *y, int *r) { ks_mvls_on_plane_s(y, 2, uv, V, V, 1, r); }},
        {"orth surface", sc.get(), 0, [&](ks_mvls *y, int *r) { ks_mvls_orth_s(y, 2, uv, d0, V, 1, r); }},
    };
    for (const Case &cs : cases) {
        SCOPED_TRACE(cs.name);
        // The systems are shared between the cases and may already hold rows, so the count is
        // compared with the one just before the call.
        const int used = ks_mvls_used_hard_freedom(cs.sys);
        // No case wants 99, so a call that writes no code is noticed.
        e = 99;
        cs.add(cs.sys, &e);
        EXPECT_EQ(e, cs.want);
        if (cs.want < 0) {
            EXPECT_EQ(ks_mvls_used_hard_freedom(cs.sys), used);
        }
        // Holds for accepted and refused conditions alike: terms left in the collecting row would
        // become part of the next condition.
        EXPECT_EQ(cs.sys->coll->len, 0);
    }
    const double zero[3] = {0, 0, 0}, up[3] = {0, 0, 2};
    int used = ks_mvls_used_hard_freedom(sc.get());
    // Every vector counts as parallel to the zero vector, so there is nothing to demand: the call
    // succeeds without using a row.
    ks_mvls_parallel_h(sc.get(), 0, &t, &d1, zero, &e);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(ks_mvls_used_hard_freedom(sc.get()), used);
    // Parallel to (0, 0, 2) means x' = 0 and y' = 0 with z' left free, hence two rows and not
    // three.
    ks_mvls_parallel_h(sc.get(), 0, &t, &d1, up, &e);
    EXPECT_EQ(e, 0);
    EXPECT_EQ(ks_mvls_used_hard_freedom(sc.get()), used + 2);
    // The rows for i = 0 and 1: -4 x'(t) = 0 and -4 y'(t) = 0; the unknowns
    // of control point 1 are 3, 4, 5.
    const ks_lseq *c = sc->coll;
    // The hard rows lie below the first nunk rows of M, so this is the first row the last call
    // added. At t = 1.5 control point 1 is among those that act, so its unknowns must show up
    // there.
    const int r0 = c->nunk + used;
    EXPECT_NE(ks_smat_q_dp(c->M, r0, 3), nullptr);
    EXPECT_EQ(ks_smat_q_dp(c->M, r0, 4), nullptr);
    EXPECT_EQ(ks_smat_q_dp(c->M, r0 + 1, 3), nullptr);
    EXPECT_NE(ks_smat_q_dp(c->M, r0 + 1, 4), nullptr);
    EXPECT_EQ(ks_smat_q_dp(c->M, r0 + 1, 5), nullptr) << "no z term";
    // Not finite input.
    const double nan3[3] = {std::nan(""), 0, 0};
    // Bad numbers answer 1, apart from the negative codes for conditions that do not suit the
    // system.
    ks_mvls_on_plane_h(sc.get(), 0, &t, V, nan3, &e);
    EXPECT_EQ(e, 1);
    ks_mvls_bs_T_s(sc.get(), 0, t, V, std::nan(""), &e);
    EXPECT_EQ(e, 1);
    EXPECT_EQ(ks_mvls_used_hard_freedom(sc.get()), used + 2);
}

// The directional first derivative term reproduces V . (a Su + b Sv) from
// the present control points; the vector model refuses it.
TEST(LeastSquaresGeometricConditions, DirectionalDerivativeTerm)
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {double(i), double(j) + 0.1 * i, std::sin(i + 0.7 * j)});
    SurfacePtr s = srftest::surface(3, 2, 2, {0, 0, 1, 2, 3, 3}, {0, 0, 1, 2, 2}, pts);
    MvlsPtr sys = fixed(reinterpret_cast<ks_ob *>(s.get()), 0);
    const double uv[2] = {1.4, 0.6}, dir[2] = {0.8, -1.7}, V[3] = {0.3, 1.1, -2.0};
    int e = -1;
    // The term is only collected and not submitted, so its coefficients can still be read from
    // coll below.
    ks_mvls_peq_V_dot_D1_dir(sys.get(), 2.0, V, dir, 0, uv, &e);
    ASSERT_EQ(e, 0);
    double sum = 0.0;
    const ks_lseq *c = sys->coll;
    // Evaluates the collected linear form at the present control points, which must give the
    // derivative itself times the factor 2.
    for (int k = 0; k < c->len; ++k)
        sum += c->coef[k] * *ks_mvls_var_ptr(sys.get(), c->idx[k]); // all free: unknown = variable
    const V3 Su = sderiv(s.get(), 1, 0, uv[0], uv[1]), Sv = sderiv(s.get(), 0, 1, uv[0], uv[1]);
    EXPECT_NEAR(sum, 2.0 * (dir[0] * dot(Su, V) + dir[1] * dot(Sv, V)), 1e-12);
    // Empties the collecting row, since the term above was never submitted and would otherwise
    // stay in it.
    ks_lseq_clear_cond(sys->coll, &e);
    const double bad[2] = {std::nan(""), 1.0};
    ks_mvls_peq_V_dot_D1_dir(sys.get(), 1.0, V, bad, 0, uv, &e);
    EXPECT_EQ(e, 1);
    // The dot product with V mixes coordinates, while the vector model has one unknown for a whole
    // control point and cannot weight its coordinates separately.
    MvlsPtr vec = fixed(reinterpret_cast<ks_ob *>(s.get()), 1);
    ks_mvls_peq_V_dot_D1_dir(vec.get(), 1.0, V, dir, 0, uv, &e);
    EXPECT_EQ(e, -1);
    EXPECT_EQ(vec->coll->len, 0);
}
