// Fairing rows of the least-squares system.  Each builder is checked by what
// its rows do to a solution that they alone decide (a straight line, an
// unchanged net) and by agreement with the same rows written out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "abort_hook.h"
#include "ks_test.h"
#include "least_squares_fixtures.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_fairing.h"
#include "least_squares/sample_spreading.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

// Greville abscissae of the clamped cubic over 0 .. spans.
std::vector<double> greville(int spans)
{
    // The knot list leaves out the outermost knot at each end, so a clamped end shows three equal
    // values here, not four. That is why P(i) starts reading at index i.
    const auto k = cubic_knots(spans); // index k+2 holds u(k)
    std::vector<double> g;
    // There are spans + 3 control points. For 6 spans the result has nine entries, starting 0,
    // 1/3, 1 and ending at 6. Control points placed on a line at these abscissae give a curve that
    // runs along it linearly in t, here x(t) = t and y(t) = 2t + 1.
    for (int i = 0; i < spans + 3; ++i) // P(i): u(i-2) .. u(i)
        g.push_back((k[i] + k[i + 1] + k[i + 2]) / 3.0);
    return g;
}

// A cubic whose control points are wavy, the first two and the last two
// on the line y = 2x + 1 over the Greville abscissae.
ks_spline *wavy_cubic(int spans)
{
    const auto g = greville(spans);
    std::vector<std::vector<double>> pts;
    for (size_t i = 0; i < g.size(); ++i) {
        // With nine points, indices 0, 1, 7 and 8 stay on the line and 2 to 6 are thrown off it.
        // The end points must lie exactly on the line, or no straight solution could meet the
        // fixed ends.
        const bool end = i < 2 || i + 2 >= g.size();
        pts.push_back({g[i] + (end ? 0.0 : 0.3 * std::sin(3.0 * i)),
                       2 * g[i] + 1 + (end ? 0.0 : std::cos(2.0 * i))});
    }
    // The caller owns the returned spline, and the tests put it straight into a SplinePtr.
    return make_spline(2, 3, cubic_knots(spans), pts);
}

// Builds a system on ob and fixes it, so that rows can be added next. The object stays with the
// caller, who reads the solution back from it after ks_mvls_solve. Pass fixed_ends = 0 for a
// surface, since the end constraint used here is the spline one. End constraints have to come
// before ks_mvls_fix.
MvlsPtr fixed_system(ks_ob *ob, int model, int fixed_ends)
{
    int err = -1;
    MvlsPtr sys(ks_mvls_ob(ob, model, &err));
    // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
    // function that returns one. The null check below therefore has to leave by itself.
    EXPECT_EQ(err, 0);
    if (!sys)
        return sys;
    if (fixed_ends)
        ks_mvls_con_bs_bnd(sys.get(), 0, fixed_ends, fixed_ends, &err);
    ks_mvls_fix(sys.get(), &err);
    EXPECT_EQ(err, 0);
    return sys;
}

// Makes a surface of degree mu by mv with nu by nv unit spans, hence nu + mu by nv + mv control
// points. The end knots are repeated mu and mv times: degree 2 with 2 spans gives 0, 0, 1, 2, 2
// and four points in that direction.
SurfacePtr wavy_surface(int mu, int mv, int nu, int nv)
{
    std::vector<double> uk, vk;
    for (int i = 0; i < mu - 1; ++i)
        uk.push_back(0);
    for (int i = 0; i <= nu; ++i)
        uk.push_back(i);
    for (int i = 0; i < mu - 1; ++i)
        uk.push_back(nu);
    for (int i = 0; i < mv - 1; ++i)
        vk.push_back(0);
    for (int i = 0; i <= nv; ++i)
        vk.push_back(i);
    for (int i = 0; i < mv - 1; ++i)
        vk.push_back(nv);
    // Points are stored with u running fastest. The sine height makes the net uneven in both
    // directions, so a fairing row that is missing or wrongly weighted shows in the result.
    std::vector<double> pts;
    for (int j = 0; j < nv + mv; ++j)
        for (int i = 0; i < nu + mu; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(1.3 * i + 0.7 * j)});
    return srftest::surface(3, mu, mv, uk, vk, pts);
}

} // namespace

// The rows ask for a zero second derivative, and the line through the fixed ends meets them with
// no residual. Its control points must then sit at the Greville abscissae, which checks the
// spacing as well as the shape. The weight cancels out, because no other rows compete with these.
TEST(Fairing, SplineSmoothingStraightensBetweenFixedEnds)
{
    for (int model = 0; model < 2; ++model) {
        SplinePtr bs(wavy_cubic(6));
        MvlsPtr sys = fixed_system(reinterpret_cast<ks_ob *>(bs.get()), model, 2);
        int err = -1;
        ks_haze_bs_smooth(sys.get(), 0, 1.0, &err);
        ASSERT_EQ(err, 0);
        ks_mvls_solve(sys.get(), &err);
        ASSERT_EQ(err, 0);
        const auto g = greville(6);
        const auto P = control_points(bs.get());
        for (size_t i = 0; i < g.size(); ++i) {
            EXPECT_NEAR(P[i][0], g[i], 1e-9) << model << " " << i;
            EXPECT_NEAR(P[i][1], 2 * g[i] + 1, 1e-9) << model << " " << i;
        }
    }
}

// Run 0 calls the smoothing routine and run 1 submits the same rows one at a time. The two nets
// are compared at the end, so everything else in the loop must stay identical between the runs.
TEST(Fairing, SplineSmoothingRowsAreSecondDerivativesWithWeightOverDegree)
{
    // The same rows by hand must give the same solution when mixed with a
    // data row that they pull against.
    const double w = 0.7;
    std::vector<std::vector<std::vector<double>>> results;
    for (int by_hand = 0; by_hand < 2; ++by_hand) {
        SplinePtr bs(wavy_cubic(5));
        MvlsPtr sys = fixed_system(reinterpret_cast<ks_ob *>(bs.get()), 0, 1);
        int err = 0;
        const double Q[2] = {2.0, 9.0};
        const double t = 2.3;
        // This point row is what makes the weight visible. Without it the smoothing rows could be
        // met exactly at any positive weight, and a wrong factor would pass unnoticed.
        ks_mvls_at_pt_s(sys.get(), Q, 0, &t, 1.0, &err);
        ASSERT_EQ(err, 0);
        if (by_hand) {
            ks_haze_bs_it it;
            // The iterator supplies the sample parameters. It is advanced before its first use, so
            // it.t is read only after ks_haze_bs has returned true.
            ks_haze_bs_init(bs.get(), 0, &it, 1);
            const int orders[1] = {2};
            while (ks_haze_bs(&it)) {
                const double s = it.t;
                // The null target stands for a zero right-hand side: the second derivative at s is
                // pulled towards zero. Weight 0.7 over degree 3 gives about 0.233 per row.
                ks_mvls_sc_dp(sys.get(), 1.0, nullptr, 0, &s, orders, w / 3, &err);
                ASSERT_EQ(err, 0);
            }
        } else {
            ks_haze_bs_smooth(sys.get(), 0, w, &err);
            ASSERT_EQ(err, 0);
        }
        ks_mvls_solve(sys.get(), &err);
        ASSERT_EQ(err, 0);
        results.push_back(control_points(bs.get()));
    }
    for (size_t i = 0; i < results[0].size(); ++i)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(results[0][i][c], results[1][i][c], 1e-12);
}

// Compares the routine with three hand-written rows per sample, as for the spline. The net is 4 by
// 5, so holding its boundary leaves a 2 by 3 block of interior points to solve for.
TEST(Fairing, SurfaceSmoothingUsesQuarterWeightOnBiquadratic)
{
    const double w = 1.0, c = 0.25; // w / (2 * 2)
    std::vector<std::vector<double>> results;
    for (int by_hand = 0; by_hand < 2; ++by_hand) {
        SurfacePtr s = wavy_surface(2, 2, 2, 3);
        int err = -1;
        MvlsPtr sys(ks_mvls_ob(reinterpret_cast<ks_ob *>(s.get()), 1, &err));
        ks_mvls_con_srf_bnd(sys.get(), 0, &err);
        ks_mvls_fix(sys.get(), &err);
        ASSERT_EQ(err, 0);
        const double Q[3] = {1.5, 2.0, 3.0}, uv[2] = {1.2, 1.7};
        ks_mvls_at_pt_s(sys.get(), Q, 0, uv, 1.0, &err);
        if (by_hand) {
            ks_haze_srf_it it;
            ks_haze_srf_init(s.get(), 0, 0, &it, 1);
            const int o20[2] = {2, 0}, o11[2] = {1, 1}, o02[2] = {0, 2};
            while (ks_haze_srf(&it)) {
                const double p[2] = {it.u, it.v};
                ks_mvls_sc_dp(sys.get(), 1.0, nullptr, 0, p, o20, c, &err);
                // The mixed derivative carries twice the weight of the two pure ones, as in the
                // thin-plate energy, where the squared uv term counts double. Here that means
                // 0.25, 0.5 and 0.25.
                ks_mvls_sc_dp(sys.get(), 1.0, nullptr, 0, p, o11, 2 * c, &err);
                ks_mvls_sc_dp(sys.get(), 1.0, nullptr, 0, p, o02, c, &err);
            }
        } else {
            ks_haze_srf_smooth(sys.get(), 0, w, &err);
            ASSERT_EQ(err, 0);
        }
        ks_mvls_solve(sys.get(), &err);
        ASSERT_EQ(err, 0);
        results.push_back(srftest::points(s.get()));
    }
    expect_near_all(results[0], results[1], 1e-12);
}

// Bad input must come back as error 1: the wrong kind of object, a set that does not exist, a
// weight that is not finite, a negative difference order, or a system not yet fixed.
TEST(Fairing, WrongSetKindsAndUnfixedSystems)
{
    SplinePtr bs(wavy_cubic(3));
    SurfacePtr s = wavy_surface(2, 2, 1, 1);
    MvlsPtr on_bs = fixed_system(reinterpret_cast<ks_ob *>(bs.get()), 0, 0);
    MvlsPtr on_srf = fixed_system(reinterpret_cast<ks_ob *>(s.get()), 0, 0);
    int err = 0;
    ks_haze_srf_smooth(on_bs.get(), 0, 1.0, &err);
    EXPECT_EQ(err, 1);
    ks_haze_bs_smooth(on_srf.get(), 0, 1.0, &err);
    EXPECT_EQ(err, 1);
    ks_haze_bs_smooth(on_bs.get(), 1, 1.0, &err);
    EXPECT_EQ(err, 1) << "no set 1";
    ks_haze_bs_smooth(on_bs.get(), 0, NAN, &err);
    EXPECT_EQ(err, 1);
    ks_mvls_haze_pgon(on_bs.get(), 0, INFINITY, 2, 0, &err);
    EXPECT_EQ(err, 1);
    ks_mvls_haze_pgon(on_bs.get(), 0, 1.0, -1, 0, &err);
    EXPECT_EQ(err, 1);
    ks_mvls_haze_same(on_bs.get(), 0, NAN, &err);
    EXPECT_EQ(err, 1);
    int e2 = -1;
    // A second system on the same spline, left without ks_mvls_fix, so it is not ready to take
    // rows.
    MvlsPtr unfixed(ks_mvls_ob(reinterpret_cast<ks_ob *>(bs.get()), 0, &e2));
    ks_mvls_haze_same(unfixed.get(), 0, 1.0, &err);
    EXPECT_EQ(err, 1);
    ks_haze_bs_smooth(unfixed.get(), 0, 1.0, &err);
    EXPECT_EQ(err, 1);
    // Weight zero adds nothing and is no error.
    ks_mvls_haze_pgon(unfixed.get(), 0, 0.0, 2, 0, &err);
    // err still held 1 from the call before, so a 0 here shows that it was written. It also shows
    // that a zero weight is accepted even where a nonzero one is refused for want of ks_mvls_fix.
    EXPECT_EQ(err, 0);
    ks_mvls_haze_same(unfixed.get(), 0, 0.0, &err);
    EXPECT_EQ(err, 0);
}

// For 5 spans there are eight points with ends (0, 1) and (5, 11). Without chord weights, P(3)
// must land 3/7 of the way along, at about (2.143, 5.286). The weight 3.0 has no effect on the
// solution, since there are no other rows.
TEST(Fairing, PolygonSecondDifferencesMakeEvenSteps)
{
    // With both end points fixed and only second differences, the solution
    // is the evenly spaced polygon between them.
    for (int chord = 0; chord < 2; ++chord)
        for (int model = 0; model < 2; ++model) {
            SplinePtr bs(wavy_cubic(5));
            MvlsPtr sys = fixed_system(reinterpret_cast<ks_ob *>(bs.get()), model, 1);
            int err = -1;
            ks_mvls_haze_pgon(sys.get(), 0, 3.0, 2, chord, &err);
            ASSERT_EQ(err, 0);
            if (chord) {
                // Chord weights depend on the present polygon, so iterate to
                // the fixed point.
                for (int it = 0; it < 30; ++it) {
                    ks_mvls_solve(sys.get(), &err);
                    ASSERT_EQ(err, 0);
                    // Old rows must be cleared before new ones are added, or rows weighted by
                    // earlier polygons would pile up. The fixed ends survive the clearing, so
                    // ks_mvls_fix is not repeated. The last pass leaves fresh rows in place for
                    // the solve after the loop.
                    ks_mvls_zero(sys.get(), &err);
                    ks_mvls_haze_pgon(sys.get(), 0, 3.0, 2, chord, &err);
                }
            }
            ks_mvls_solve(sys.get(), &err);
            ASSERT_EQ(err, 0);
            const auto P = control_points(bs.get());
            const size_t n = P.size();
            const double dx = P[n - 1][0] - P[0][0], dy = P[n - 1][1] - P[0][1];
            for (size_t i = 0; i < n; ++i) {
                if (chord) {
                    // Divided differences over chord lengths vanish on any
                    // spacing along the line: only straightness is fixed.
                    const double cross = (P[i][0] - P[0][0]) * dy - (P[i][1] - P[0][1]) * dx;
                    EXPECT_NEAR(cross / std::hypot(dx, dy), 0.0, 1e-5) << "model " << model << " point " << i;
                    continue;
                }
                for (int c = 0; c < 2; ++c) {
                    const double want = P[0][c] + (P[n - 1][c] - P[0][c]) * double(i) / (n - 1);
                    EXPECT_NEAR(P[i][c], want, 1e-9) << "model " << model << " point " << i;
                }
            }
        }
}

// The factor is the length of the row: 1 + 4 + 1 = 6, hence sqrt(6). No ends are fixed here, so
// the two point rows are needed: second differences alone leave every evenly spaced polygon
// equally good.
TEST(Fairing, PolygonWeightsAreNormalisedBinomials)
{
    // n = 2, chord 0: the rows are (1, -2, 1) / sqrt(6) with weight w / npw.
    const double w = 2.0;
    std::vector<std::vector<std::vector<double>>> results;
    for (int by_hand = 0; by_hand < 2; ++by_hand) {
        SplinePtr bs(wavy_cubic(4));
        MvlsPtr sys = fixed_system(reinterpret_cast<ks_ob *>(bs.get()), 0, 0);
        int err = 0;
        const double t1 = 0.7, t2 = 3.1, Q1[2] = {0, 5}, Q2[2] = {4, -1};
        ks_mvls_at_pt_s(sys.get(), Q1, 0, &t1, 1.0, &err);
        ks_mvls_at_pt_s(sys.get(), Q2, 0, &t2, 1.0, &err);
        // Four spans give seven control points. Windows of three start at 0 to 4, which makes five
        // rows, yet the weight is divided by the number of points: 2/7 per row.
        const int npw = 7;
        if (by_hand) {
            const double r6 = std::sqrt(6.0);
            const double coef[3] = {1 / r6, -2 / r6, 1 / r6};
            const int obs[3] = {0, 0, 0};
            for (int i = 0; i + 2 < npw; ++i) {
                int a[1] = {i}, b[1] = {i + 1}, c[1] = {i + 2};
                // One index list per term, each naming a single control point of set 0. Together
                // with coef this row states P(i) - 2 P(i+1) + P(i+2) = 0, scaled by 1/sqrt(6).
                int *mxs[3] = {a, b, c};
                ks_mvls_sc_mx_eqn(sys.get(), 3, coef, obs, mxs, nullptr, w / npw, &err);
                ASSERT_EQ(err, 0);
            }
        } else {
            ks_mvls_haze_pgon(sys.get(), 0, w, 2, 0, &err);
            ASSERT_EQ(err, 0);
        }
        ks_mvls_solve(sys.get(), &err);
        ASSERT_EQ(err, 0);
        results.push_back(control_points(bs.get()));
    }
    for (size_t i = 0; i < results[0].size(); ++i)
        for (int c = 0; c < 2; ++c)
            EXPECT_NEAR(results[0][i][c], results[1][i][c], 1e-12) << i;
}

TEST(Fairing, PolygonOnSurfaceMakesItBilinearBetweenFixedBoundary)
{
    // A bilinear net: second differences along u, v and the diagonal all
    // vanish, so fixing the boundary of the net and fairing brings it back.
    SurfacePtr s = wavy_surface(2, 2, 3, 3);
    // The height has no i * j term, which matters for the diagonal: such a term would have a
    // second difference of 2 there, and the rows would no longer agree with the net.
    std::vector<double> want;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            want.insert(want.end(), {double(i), double(j), 0.1 * i + 0.2 * j});
    // Only the interior points get disturbed.
    {
        size_t k = 0;
        // The walk goes along u inside and v outside, matching the order in which want was filled.
        // k moves on by three coordinates per node.
        for (ks_snode *r = s->node0; r; r = r->vnext)
            for (ks_snode *n = r; n; n = n->unext, k += 3)
                for (int c = 0; c < 3; ++c)
                    n->Pw[c] = want[k + c];
        // Both indices lie between 1 and 3 in the 5 by 5 net, so the boundary that is about to be
        // fixed keeps its target values.
        srftest::control_point(s.get(), 2, 2)[2] += 1.0;
        srftest::control_point(s.get(), 1, 3)[0] -= 0.5;
    }
    int err = -1;
    MvlsPtr sys(ks_mvls_ob(reinterpret_cast<ks_ob *>(s.get()), 0, &err));
    ks_mvls_con_srf_bnd(sys.get(), 0, &err);
    ks_mvls_fix(sys.get(), &err);
    ks_mvls_haze_pgon(sys.get(), 0, 1.0, 2, 0, &err);
    // Windows lying wholly on the fixed (straight) boundary leave rows
    // without unknowns and a zero right-hand side: the submission reports
    // them as empty (1), the largest code seen; the other rows are in.
    EXPECT_EQ(err, 1);
    ks_mvls_solve(sys.get(), &err);
    ASSERT_EQ(err, 0);
    expect_near_all(srftest::points(s.get()), want, 1e-9);
    // A curved fixed boundary makes those rows contradictions (2).
    srftest::control_point(s.get(), 0, 2)[2] += 1.0;
    // Raising one edge point by 1 gives a window centred on it a second difference of -2 in height
    // before scaling. Its three points are fixed, so no unknown can absorb that. A new system is
    // built on the changed net.
    int e2 = -1;
    MvlsPtr sys2(ks_mvls_ob(reinterpret_cast<ks_ob *>(s.get()), 0, &e2));
    ks_mvls_con_srf_bnd(sys2.get(), 0, &e2);
    ks_mvls_fix(sys2.get(), &e2);
    ks_mvls_haze_pgon(sys2.get(), 0, 1.0, 2, 0, &e2);
    EXPECT_EQ(e2, 2);
}

// Nothing is constrained and no data is given, so these rows alone must determine all 5 by 4
// points. A solve that succeeds and returns the old net shows that every point got its own row.
TEST(Fairing, SameKeepsThePresentNet)
{
    for (int model = 0; model < 2; ++model) {
        SurfacePtr s = wavy_surface(3, 2, 2, 2);
        const auto before = srftest::points(s.get());
        int err = -1;
        MvlsPtr sys(ks_mvls_ob(reinterpret_cast<ks_ob *>(s.get()), model, &err));
        ks_mvls_fix(sys.get(), &err);
        ks_mvls_haze_same(sys.get(), 0, 0.5, &err);
        ASSERT_EQ(err, 0);
        ks_mvls_solve(sys.get(), &err);
        ASSERT_EQ(err, 0);
        expect_near_all(srftest::points(s.get()), before, 1e-12);
    }
}

TEST(Fairing, SamePullsAgainstAPointRow)
{
    // One unknown point pulled to Q with weight 1 and to its present value
    // P0 with weight w lands at (Q + w P0) / (1 + w).
    SplinePtr bs(make_spline(2, 1, {0, 1}, {{0, 0}, {4, 2}}));
    // The curve is a single line segment, and at t = 1 it equals its last control point. Fixing
    // point 0 therefore leaves P(1) as the one unknown.
    int err = -1;
    MvlsPtr sys(ks_mvls_ob(reinterpret_cast<ks_ob *>(bs.get()), 1, &err));
    int first[1] = {0};
    ks_mvls_con_mx(sys.get(), 0, first, &err);
    ks_mvls_fix(sys.get(), &err);
    const double t = 1.0, Q[2] = {8, 6};
    ks_mvls_at_pt_s(sys.get(), Q, 0, &t, 1.0, &err);
    ks_mvls_haze_same(sys.get(), 0, 3.0, &err);
    ASSERT_EQ(err, 0);
    ks_mvls_solve(sys.get(), &err);
    ASSERT_EQ(err, 0);
    const auto P = control_points(bs.get());
    // The result is (5, 3). This also settles that the weight multiplies the squared residual: if
    // it were itself squared, x would come to (8 + 9 * 4) / 10 = 4.4.
    EXPECT_NEAR(P[1][0], (8 + 3 * 4) / 4.0, 1e-12);
    EXPECT_NEAR(P[1][1], (6 + 3 * 2) / 4.0, 1e-12);
    EXPECT_EQ(P[0][0], 0.0);
}

// Each of the three row builders must give up and report 911 when the hook asks for an abort.
TEST(Fairing, AbortStopsTheRows)
{
    SurfacePtr s = wavy_surface(3, 3, 4, 4);
    int err = -1;
    MvlsPtr sys(ks_mvls_ob(reinterpret_cast<ks_ob *>(s.get()), 0, &err));
    ks_mvls_fix(sys.get(), &err);
    // Installed after the system has been built and fixed, so the setup runs undisturbed. It stays
    // in force for the three calls below.
    AbortHook hook(1);
    ks_haze_srf_smooth(sys.get(), 0, 1.0, &err);
    EXPECT_EQ(err, 911);
    const int polls = g_abort_calls;
    EXPECT_GE(polls, 1);
    // Rows submitted before the abort may still be in the system, so it is cleared before the next
    // builder is tried.
    ks_mvls_zero(sys.get(), &err);
    ks_mvls_haze_pgon(sys.get(), 0, 1.0, 2, 0, &err);
    EXPECT_EQ(err, 911);
    ks_mvls_zero(sys.get(), &err);
    ks_mvls_haze_same(sys.get(), 0, 1.0, &err);
    EXPECT_EQ(err, 911);
}

// Refuses allocation k for k = 0, 1, 2 and so on, until a round passes with no refusal. That round
// shows the call has run out of allocations to refuse, and it must succeed.
TEST(Fairing, PolygonRefusedAllocations)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        {
            SplinePtr bs(wavy_cubic(4));
            MvlsPtr sys = fixed_system(reinterpret_cast<ks_ob *>(bs.get()), 0, 0);
            const auto before = control_points(bs.get());
            // Armed only after the spline, the system and the copy of the net exist, so the
            // refusal falls within the call under test. Third differences with chord weights are
            // used here.
            mem.fail_once(k);
            int err = -1;
            ks_mvls_haze_pgon(sys.get(), 0, 1.0, 3, 1, &err);
            // Read straight after the call, before the next line changes the refusal setting.
            const bool refused = mem.refusals() > 0;
            mem.fail_once(-1);
            if (!refused) {
                EXPECT_EQ(err, 0);
                break;
            }
            EXPECT_EQ(err, 1) << k;
            EXPECT_EQ(control_points(bs.get()), before) << k;
        }
        // Checked after the inner block has destroyed the system and the spline, so any block
        // still live was left behind by the failed call.
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

TEST(Fairing, SmoothingAndSameRefusedAllocations)
{
    // Every allocation the rows make (the submissions' work array among
    // them) refused in turn: failure reported, nothing left behind, the net
    // untouched.
    for (int which = 0; which < 3; ++which)
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            // Carries the outcome out of the inner block. A break inside it would skip the check
            // for live memory in the final, successful round.
            bool done = false;
            {
                SplinePtr bs(wavy_cubic(4));
                SurfacePtr s = wavy_surface(3, 2, 2, 2);
                // Case 0 smooths the spline; cases 1 and 2 smooth and hold the surface. Both
                // objects are built in every round, so both nets can be compared whichever one the
                // system uses.
                ks_ob *ob = which == 0 ? reinterpret_cast<ks_ob *>(bs.get())
                                       : reinterpret_cast<ks_ob *>(s.get());
                MvlsPtr sys = fixed_system(ob, 0, 0);
                const auto bs_before = control_points(bs.get());
                const auto s_before = srftest::points(s.get());
                mem.fail_once(k);
                int err = -1;
                if (which == 0)
                    ks_haze_bs_smooth(sys.get(), 0, 1.0, &err);
                else if (which == 1)
                    ks_haze_srf_smooth(sys.get(), 0, 1.0, &err);
                else
                    ks_mvls_haze_same(sys.get(), 0, 1.0, &err);
                if (mem.refusals() == 0) {
                    EXPECT_EQ(err, 0) << which;
                    done = true;
                } else {
                    EXPECT_NE(err, 0) << which << " " << k;
                }
                // Exact comparison is right here: adding rows must not alter the net, whether or
                // not it succeeds, because new control points come only from ks_mvls_solve, which
                // is not called.
                EXPECT_EQ(control_points(bs.get()), bs_before);
                EXPECT_EQ(srftest::points(s.get()), s_before);
            }
            EXPECT_EQ(mem.live(), 0u) << which << " " << k;
            if (done)
                break;
        }
}
