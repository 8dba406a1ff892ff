// Conditions of the least-squares system against reference surfaces, the
// links between spline and surface points, and the perpendicular-foot
// searches.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "cox_de_boor.h"
#include "ks_test.h"
#include "least_squares_fixtures.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_surface_conditions.h"
#include "least_squares/surface_deviation.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_closest_point.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using V3 = std::vector<double>;

// The unit square in the plane z = 0, normal +z.
SurfacePtr unit_plane()
{
    // The outer loop of the point list is v, so the corners (0,0), (1,0), (0,1), (1,1) give S(u,
    // v) = (u, v, 0). The tests rely on this: the foot of a point above the square has parameters
    // equal to its x and y.
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
}

// A biquadratic patch over [0, 2]^2 close to the plane z = 0.1 scaled by
// 1/2 in x and y (so that its points lie above the unit square).
SurfacePtr near_plane()
{
    // Sixteen control points with i, the u index, running fastest. Their x and y run from 0.1 to
    // 0.88 and z stays within 0.05 and 0.15, so by the convex hull property each surface point
    // projects inside the unit square.
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {0.1 + 0.26 * i, 0.1 + 0.26 * j, 0.1 + 0.05 * std::sin(i + 2.0 * j)});
    // Five knots at degree 2 give 5 - 2 + 1 = 4 control points per direction, which must match the
    // 4 x 4 list.
    return srftest::surface(3, 2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 2, 2}, pts);
}

// Evaluates the spline as the sum of N_i(t) P_i with the recursive basis, so that the expected
// values do not come from the evaluator of the library. It reads the control points at each call
// and therefore sees the result of a solve.
V3 bpoint(const ks_spline *bs, double t)
{
    const CoxDeBoor b(spline_knots(bs), bs->m);
    const auto P = control_points(bs);
    V3 out(bs->dim, 0.0);
    for (size_t i = 0; i < P.size(); ++i)
        for (int c = 0; c < bs->dim; ++c)
            out[c] += b.N(static_cast<int>(i), bs->m, t) * P[i][c];
    return out;
}

// Soft rows keeping every control point of set o where it is.
void keep_shape(ks_mvls *sys, int o, double w)
{
    // These rows also make the system solvable: a few link or point conditions alone leave most
    // control points undetermined.
    const ks_mvs *s = sys->sets[o];
    const int n = ks_mvs_num_Pw(s);
    for (int p = 0; p < n; ++p) {
        int mx[2] = {0, 0};
        // Splits the flat number p into one index per direction, the last direction running
        // fastest. In a 4 x 4 net p = 6 gives mx[1] = 6 % 4 = 2 and then mx[0] = 1.
        int q = p;
        for (int d = s->npar - 1; d >= 0; --d) {
            mx[d] = q % s->npw[d];
            q /= s->npw[d];
        }
        int *mxs[1] = {mx};
        const int obs[1] = {o};
        const double one[1] = {1.0};
        int e = -1;
        const double *P = ks_mvls_Pw_of_mx(sys, o, mx, &e);
        // The present position is copied, so the right-hand side is an array of its own and not
        // the control point the solve will overwrite.
        std::vector<double> target(P, P + s->dim);
        // One term with coefficient 1: the condition reads 1 * P = target with weight w.
        ks_mvls_sc_mx_eqn(sys, 1, one, obs, mxs, target.data(), w, &e);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_EQ(e, 0);
    }
}

ks_ob *ob(ks_surface *s) { return reinterpret_cast<ks_ob *>(s); }
ks_ob *ob(ks_spline *s) { return reinterpret_cast<ks_ob *>(s); }

} // namespace

// needs the global surface search
TEST(LeastSquaresSurfaceConditions, PerpendicularFootOnPlane)
{
    SurfacePtr p = unit_plane();
    const double Q[3] = {0.3, 0.4, 2.0};
    // Start values that no correct result has, so an output that was not written shows up.
    double uv[2] = {-1, -1}, F[3] = {9, 9, 9};
    int e = -1;
    ks_cls_pt_srf_perp(Q, p.get(), uv, F, &e);
    EXPECT_EQ(e, 0);
    EXPECT_NEAR(uv[0], 0.3, 1e-9);
    EXPECT_NEAR(uv[1], 0.4, 1e-9);
    EXPECT_NEAR(F[0], 0.3, 1e-9);
    EXPECT_NEAR(F[1], 0.4, 1e-9);
    EXPECT_NEAR(F[2], 0.0, 1e-12);
    ks_cls_pt_srf_perp(Q, p.get(), uv, nullptr, &e);
    EXPECT_EQ(e, 0) << "F may be null";
}

// Beyond the boundary the nearest point is not a perpendicular foot.  (This
// also holds while the surface search finds nothing.)
TEST(LeastSquaresSurfaceConditions, NoFootBeyondTheBoundary)
{
    SurfacePtr p = unit_plane(), s = near_plane();
    // The nearest point of the square is (1, 0.5, 0). The difference (0.5, 0, 1) has a part along
    // the u tangent, so it is not perpendicular to the plane.
    const double Q[3] = {1.5, 0.5, 1.0};
    double uv[2] = {0, 0}, F[3] = {9, 9, 9};
    int e = -1;
    ks_cls_pt_srf_perp(Q, p.get(), uv, F, &e);
    EXPECT_EQ(e, 1);
    EXPECT_EQ(F[0], 9.0) << "F not written";
    MvlsPtr sys = fixed(ob(s.get()), 0);
    // The same search runs inside the fit condition; its failure has to come back as the error
    // code.
    ks_mvls_fit_psrf_P_s(sys.get(), 0, Q, p.get(), 1.0, &e);
    EXPECT_EQ(e, 1);
    // The failure leaves no half-built condition, and the next line shows that no hard row was
    // used up.
    EXPECT_EQ(sys->coll->len, 0);
    EXPECT_EQ(ks_mvls_unused_hard_freedom(sys.get()), sys->nunk);
    // A point that is not a number must end in the same error instead of a foot with arbitrary
    // parameters.
    const double nan3[3] = {std::nan(""), 0, 0};
    ks_cls_pt_srf_perp(nan3, p.get(), uv, F, &e);
    EXPECT_EQ(e, 1);
}

// needs the global surface search
TEST(LeastSquaresSurfaceConditions, FitAndMatchPointsAreMet)
{
    SurfacePtr ref = unit_plane();
    // Model 0 has one variable per coordinate, model 1 one variable per control point; the point
    // conditions work in both.
    for (int model = 0; model < 2; ++model) {
        SCOPED_TRACE(model);
        // P(uv) = Q where uv is Q's foot on the reference.
        SurfacePtr s = near_plane();
        MvlsPtr sys = fixed(ob(s.get()), model);
        keep_shape(sys.get(), 0, 1.0);
        // The foot on the reference is (0.6, 0.45), and these reference parameters are used on the
        // patch as they are, although its own range is [0, 2]^2. The check below therefore
        // evaluates the patch at (0.6, 0.45).
        const double Q[3] = {0.6, 0.45, 0.3};
        int e = -1;
        ks_mvls_fit_psrf_P_h(sys.get(), 0, Q, ref.get(), &e);
        ASSERT_EQ(e, 0);
        ks_mvls_solve(sys.get(), &e);
        ASSERT_EQ(e, 0);
        const V3 P = sderiv(s.get(), 0, 0, 0.6, 0.45);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(P[c], Q[c], 1e-10);

        // P(uv) = its present foot on the plane: z becomes 0 there.
        SurfacePtr s2 = near_plane();
        MvlsPtr sys2 = fixed(ob(s2.get()), model);
        keep_shape(sys2.get(), 0, 1.0);
        const double uv[2] = {1.2, 0.7};
        // Taken before the solve, because the foot belongs to the surface as it is when the
        // condition is submitted. On the plane z = 0 that foot keeps x and y of P0.
        const V3 P0 = sderiv(s2.get(), 0, 0, uv[0], uv[1]);
        ks_mvls_match_srf_P_h(sys2.get(), 0, uv, ref.get(), &e);
        ASSERT_EQ(e, 0);
        ks_mvls_solve(sys2.get(), &e);
        ASSERT_EQ(e, 0);
        const V3 P1 = sderiv(s2.get(), 0, 0, uv[0], uv[1]);
        EXPECT_NEAR(P1[0], P0[0], 1e-10);
        EXPECT_NEAR(P1[1], P0[1], 1e-10);
        EXPECT_NEAR(P1[2], 0.0, 1e-10);
    }
}

// needs the global surface search
TEST(LeastSquaresSurfaceConditions, NormalConditionsAgainstReference)
{
    SurfacePtr ref = unit_plane();
    const double N[3] = {0.0, 0.0, 1.0};
    // Even numbers are the hard conditions and odd ones the soft; 0 and 1 fit to the given Q and
    // N, 2 and 3 match the surface's own point at uv with the reference.
    for (int which = 0; which < 4; ++which) {
        SCOPED_TRACE(which);
        SurfacePtr s = near_plane();
        MvlsPtr sys = fixed(ob(s.get()), 0);
        keep_shape(sys.get(), 0, 1.0);
        const double Q[3] = {0.6, 0.45, 0.3};
        // For the fit cases this is the foot of Q on the unit plane; the match cases overwrite it
        // with the parameters they pass in.
        double uv[2] = {0.6, 0.45};
        int e = -1;
        if (which == 0) {
            ks_mvls_fit_srf_N_h(sys.get(), 0, Q, N, ref.get(), &e);
        } else if (which == 1) {
            ks_mvls_fit_srf_N_s(sys.get(), 0, Q, N, ref.get(), 1e8, 1e8, &e);
        } else if (which == 2) {
            uv[0] = 1.2;
            uv[1] = 0.7;
            ks_mvls_match_srf_N_h(sys.get(), 0, uv, ref.get(), 1, &e);
        } else {
            uv[0] = 1.2;
            uv[1] = 0.7;
            ks_mvls_match_srf_N_s(sys.get(), 0, uv, ref.get(), 1e8, 1e8, &e);
        }
        ASSERT_EQ(e, 0);
        ks_mvls_solve(sys.get(), &e);
        ASSERT_EQ(e, 0);
        // A hard condition holds up to rounding. A soft one is balanced against the shape rows of
        // weight 1, so even with 1e8 a small deviation remains.
        const double tol = which % 2 ? 1e-6 : 1e-10;
        // The normal is (0, 0, 1), so being tangent to the plane means that both first derivatives
        // have no z component.
        EXPECT_NEAR(sderiv(s.get(), 1, 0, uv[0], uv[1])[2], 0.0, tol);
        EXPECT_NEAR(sderiv(s.get(), 0, 1, uv[0], uv[1])[2], 0.0, tol);
        const V3 P = sderiv(s.get(), 0, 0, uv[0], uv[1]);
        // The fit cases also place the point at the height of Q, 0.3, the match cases on the
        // reference plane.
        EXPECT_NEAR(P[2], which < 2 ? 0.3 : 0.0, tol);
    }
}

// The scalar-only reference conditions refuse the vector model; a set that
// is not a surface is refused.
TEST(LeastSquaresSurfaceConditions, Misfits)
{
    SurfacePtr ref = unit_plane(), s = near_plane();
    // A normal condition such as N . S_u = 0 mixes the coordinates. The vector model uses the same
    // coefficients for every coordinate and cannot express it.
    MvlsPtr vec = fixed(ob(s.get()), 1);
    const double Q[3] = {0.5, 0.5, 0.2}, N[3] = {0, 0, 1}, uv[2] = {1, 1};
    int e = 0;
    ks_mvls_fit_srf_N_h(vec.get(), 0, Q, N, ref.get(), &e);
    EXPECT_EQ(e, -1);
    ks_mvls_fit_srf_N_s(vec.get(), 0, Q, N, ref.get(), 1, 1, &e);
    EXPECT_EQ(e, -1);
    ks_mvls_match_srf_N_h(vec.get(), 0, uv, ref.get(), 1, &e);
    EXPECT_EQ(e, -1);
    ks_mvls_match_srf_N_s(vec.get(), 0, uv, ref.get(), 1, 1, &e);
    EXPECT_EQ(e, -1);
    // None of the four refusals may have left a hard row in the system.
    EXPECT_EQ(ks_mvls_used_hard_freedom(vec.get()), 0);
    // A spline as the only set: the surface conditions must notice that set 0 has the wrong kind.
    SplinePtr bs(make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 0, 0}}));
    MvlsPtr sb = fixed(ob(bs.get()), 0);
    ks_mvls_fit_psrf_P_h(sb.get(), 0, Q, ref.get(), &e);
    EXPECT_EQ(e, 1);
    ks_mvls_match_srf_P_s(sb.get(), 0, uv, ref.get(), 1, &e);
    EXPECT_EQ(e, 1);
    ks_mvls_link_bs_srf_pt(sb.get(), 0, 0.5, 0, uv, nullptr, &e);
    EXPECT_EQ(e, 1) << "set 0 is no surface";
}

// A hard link keeps B(t) - S(uv) at its present value while soft rows pull
// the spline elsewhere; on an untouched system it changes nothing.
TEST(LeastSquaresSurfaceConditions, LinkKeepsTheOffset)
{
    for (int model = 0; model < 2; ++model) {
        // One surface point goes through the single link, 3 and 60 through the link to the
        // centroid; 60 is the count that the allocation test below uses too.
        for (int n : {1, 3, 60}) {
            SCOPED_TRACE(::testing::Message() << "model " << model << " n " << n);
            SurfacePtr s = near_plane();
            SplinePtr bs(make_spline(3, 2, {0, 0, 1, 1}, {{0, 0, 1}, {0.5, 1, 1.5}, {1, 0, 1}}));
            // The order fixes the set numbers used below: the spline is set 0, the surface set 1.
            ks_ob *obs[2] = {ob(bs.get()), ob(s.get())};
            int e = -1;
            MvlsPtr sys(ks_mvls_obs(obs, 2, model, &e));
            ks_mvls_fix(sys.get(), &e);
            ASSERT_EQ(e, 0);
            std::vector<double> uvs;
            // The parameters run along a line inside [0, 2]^2: u climbs from 0.3 and stays below
            // 1.7, v falls from 1.1 and stays above 0.2.
            for (int i = 0; i < n; ++i)
                uvs.insert(uvs.end(), {0.3 + 1.4 * i / n, 1.1 - 0.9 * i / n});
            const double t = 0.4;
            // B(t) minus the mean of the n surface points, which is what the link holds. The
            // lambda reads both objects anew at each call, so it serves before and after a solve.
            auto offset = [&]() {
                V3 d = bpoint(bs.get(), t);
                for (int i = 0; i < n; ++i) {
                    const V3 S = sderiv(s.get(), 0, 0, uvs[2 * i], uvs[2 * i + 1]);
                    for (int c = 0; c < 3; ++c)
                        d[c] -= S[c] / n;
                }
                return d;
            };
            const V3 before = offset();
            const auto spline_before = control_points(bs.get());
            if (n == 1)
                ks_mvls_link_bs_srf_pt(sys.get(), 0, t, 1, uvs.data(), nullptr, &e);
            else
                ks_mvls_link_bs_srf_pt_cen(sys.get(), 0, n, t, 1, uvs.data(), nullptr, &e);
            ASSERT_EQ(e, 0);
            // The link and all shape rows are met by the present geometry, so the least-squares
            // minimum is where the objects already are. Any movement would mean that the link has
            // a wrong right-hand side.
            keep_shape(sys.get(), 0, 1.0);
            keep_shape(sys.get(), 1, 1.0);
            ks_mvls_solve(sys.get(), &e);
            ASSERT_EQ(e, 0);
            const auto spline_after = control_points(bs.get());
            for (size_t i = 0; i < spline_after.size(); ++i)
                for (int c = 0; c < 3; ++c)
                    EXPECT_NEAR(spline_after[i][c], spline_before[i][c], 1e-12);

            // Now pull the spline point up: the surface follows.
            ks_mvls_zero(sys.get(), &e);
            // The weight is passed by address: a null pointer asks for a hard link, a pointer to a
            // weight for a soft one.
            const double *wp = nullptr;
            const double w = 1e9;
            if (model == 0)
                wp = nullptr; // hard link
            else
                wp = &w; // soft link with a large weight
            if (n == 1)
                ks_mvls_link_bs_srf_pt(sys.get(), 0, t, 1, uvs.data(), wp, &e);
            else
                ks_mvls_link_bs_srf_pt_cen(sys.get(), 0, n, t, 1, uvs.data(), wp, &e);
            ASSERT_EQ(e, 0);
            keep_shape(sys.get(), 0, 1.0);
            keep_shape(sys.get(), 1, 1.0);
            V3 up = bpoint(bs.get(), t);
            // The target lies 0.5 above the present spline point. Its weight 10 competes with the
            // shape rows of weight 1, so the spline moves towards it without having to reach it.
            up[2] += 0.5;
            ks_mvls_at_pt_s(sys.get(), up.data(), 0, &t, 10.0, &e);
            ASSERT_EQ(e, 0);
            ks_mvls_solve(sys.get(), &e);
            ASSERT_EQ(e, 0);
            const V3 after = offset();
            // The soft link of weight 1e9 is met only approximately, hence the wider tolerance.
            const double tol = model == 0 ? 1e-10 : 1e-6;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(after[c], before[c], tol);
            EXPECT_GT(bpoint(bs.get(), t)[2], before[2] + 0.1) << "the spline moved";
        }
    }
}

// Terms beyond the stack are allocated: refusals report an error, leave no
// row behind and leak nothing.
TEST(LeastSquaresSurfaceConditions, LinkRefusedAllocations)
{
    {
        // The inner block ends before any counter exists, so neither this system nor the work
        // array enters the balance.
        SurfacePtr s = near_plane();
        MvlsPtr sys = fixed(ob(s.get()), 0);
        keep_shape(sys.get(), 0, 1.0); // the soft rows' shared work array, outside the count
    }
    for (int hard = 0; hard < 2; ++hard) {
        // Refuses a later allocation in each round until a round passes without a refusal; by then
        // each allocation of the call has failed once.
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            long refused = 0;
            {
                SurfacePtr s = near_plane();
                SplinePtr bs(make_spline(3, 2, {0, 0, 1, 1}, {{0, 0, 1}, {0.5, 1, 1.5}, {1, 0, 1}}));
                ks_ob *obs[2] = {ob(bs.get()), ob(s.get())};
                int e = -1;
                MvlsPtr sys(ks_mvls_obs(obs, 2, 0, &e));
                ks_mvls_fix(sys.get(), &e);
                ASSERT_EQ(e, 0);
                std::vector<double> uvs;
                for (int i = 0; i < 60; ++i)
                    uvs.insert(uvs.end(), {0.02 * i, 1.5 - 0.02 * i});
                const double w = 2.0;
                // Armed after the objects are built and fixed, so that the refusal hits the link
                // call and not the setup.
                mem.fail_once(k);
                ks_mvls_link_bs_srf_pt_cen(sys.get(), 0, 60, 0.3, 1, uvs.data(), hard ? nullptr : &w,
                                           &e);
                // Read before the objects are destroyed, and kept outside the block because the
                // loop's end depends on it.
                refused = mem.refusals();
                if (refused) {
                    EXPECT_NE(e, 0) << k;
                } else {
                    EXPECT_EQ(e, 0);
                }
                EXPECT_EQ(sys->coll->len, 0);
            }
            // The system, surface and spline are gone here while the counter still lives, so
            // whatever remains was leaked by the link.
            EXPECT_EQ(mem.live(), 0u) << k;
            if (!refused)
                break;
        }
    }
}

// Corresponding parameters of two lines: B runs twice as fast.
TEST(LeastSquaresSurfaceConditions, CorrespondingParameters)
{
    SplinePtr A(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    SplinePtr B(make_spline(2, 1, {0, 1}, {{0, 1}, {2, 1}}));
    double **pairs = nullptr;
    int n = -1;
    EXPECT_EQ(ks_corsp_pts_bs(A.get(), B.get(), 5, &pairs, &n), 0);
    ASSERT_EQ(n, 5);
    for (int i = 0; i < 5; ++i) {
        // With A(t) = (t, 0) and B(s) = (2s, 1) the foot has 2s = t. Sample i = 2 gives the pair
        // (0.5, 0.25).
        EXPECT_NEAR(pairs[i][0], 0.25 * i, 1e-15);
        EXPECT_NEAR(pairs[i][1], 0.125 * i, 1e-12);
    }
    // The pairs belong to the caller, who frees them with the same count n and row length 2; the
    // pointer comes back null.
    ks_dal_pdps(&pairs, n, 2);
    EXPECT_EQ(pairs, nullptr);
    // One sample: the start only.
    EXPECT_EQ(ks_corsp_pts_bs(A.get(), B.get(), 1, &pairs, &n), 0);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(pairs[0][0], 0.0);
    EXPECT_NEAR(pairs[0][1], 0.0, 1e-12);
    ks_dal_pdps(&pairs, n, 2);
    // A short B (x up to 0.5) has no perpendicular foot for the samples
    // beyond its end: they are dropped.
    SplinePtr Bs(make_spline(2, 1, {0, 1}, {{0, 1}, {0.5, 1}}));
    EXPECT_EQ(ks_corsp_pts_bs(A.get(), Bs.get(), 5, &pairs, &n), 0);
    // The samples have x = 0, 0.25, 0.5, 0.75 and 1. The first three have feet at s = 2x, the last
    // of them exactly at the end s = 1, which still counts.
    ASSERT_EQ(n, 3);
    EXPECT_NEAR(pairs[2][0], 0.5, 1e-15);
    EXPECT_NEAR(pairs[2][1], 1.0, 1e-12);
    ks_dal_pdps(&pairs, n, 2);
    // A count of 0 is refused, and the outputs are reset instead of keeping the values of the
    // previous call.
    EXPECT_EQ(ks_corsp_pts_bs(A.get(), B.get(), 0, &pairs, &n), 1);
    EXPECT_EQ(pairs, nullptr);
    EXPECT_EQ(n, 0);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        const int r = ks_corsp_pts_bs(A.get(), B.get(), 40, &pairs, &n);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(n, 40);
            // Freed before the balance is read, since the pairs of a successful call are still
            // live.
            ks_dal_pdps(&pairs, n, 2);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(r, 1) << k;
        // After a refusal the caller has nothing to free: the pairs collected so far are released
        // inside the call.
        EXPECT_EQ(pairs, nullptr);
        EXPECT_EQ(n, 0);
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

// Refused allocations in the reference conditions (the foot search and the
// submissions): an error, no half row, nothing leaked.
TEST(LeastSquaresSurfaceConditions, ReferenceConditionsRefusedAllocations)
{
    {
        SurfacePtr s = near_plane();
        MvlsPtr sys = fixed(ob(s.get()), 0);
        keep_shape(sys.get(), 0, 1.0);
    }
    for (int which = 0; which < 3; ++which) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            long refused = 0;
            {
                SurfacePtr ref = unit_plane(), s = near_plane();
                MvlsPtr sys = fixed(ob(s.get()), 0);
                // Q also serves as the normal in the third case. Nothing is solved here, so only
                // the error code and the cleanup matter.
                const double Q[3] = {0.6, 0.45, 0.3}, uv[2] = {1.2, 0.7};
                int e = -1;
                mem.fail_once(k);
                if (which == 0)
                    ks_mvls_fit_psrf_P_h(sys.get(), 0, Q, ref.get(), &e);
                else if (which == 1)
                    ks_mvls_match_srf_N_s(sys.get(), 0, uv, ref.get(), 1.0, 1.0, &e);
                else
                    ks_mvls_fit_srf_N_h(sys.get(), 0, Q, Q, ref.get(), &e);
                refused = mem.refusals();
                if (refused) {
                    EXPECT_NE(e, 0) << which << " " << k;
                } else {
                    EXPECT_EQ(e, 0) << which;
                }
                // The condition being collected must be empty after a refusal as well as after a
                // submission, or its terms would leak into the next one.
                EXPECT_EQ(sys->coll->len, 0);
            }
            EXPECT_EQ(mem.live(), 0u) << which << " " << k;
            if (!refused)
                break;
        }
    }
}
