// Tube surfaces about a rail on a surface.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "topology/edits/face_shell_edits.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "eval/span_location.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "spline_fixtures.h"
#include "surface/procedural/procedural_surface.h"
#include "surface_construction/tube_surface.h"
#include "surface_fixtures.h"
#include "surface_intersect/curves/surface_segments.h"
#include "topology/crossings/face_crossings.h"
#include "topology_fixtures.h"

namespace {

const double kPi = 3.14159265358979323846;

using V3 = std::vector<double>;

V3 sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 add(const V3 &a, const V3 &b, double s = 1.0)
{
    return {a[0] + s * b[0], a[1] + s * b[1], a[2] + s * b[2]};
}
V3 crs(const V3 &a, const V3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 unit(const V3 &a)
{
    const double l = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    return {a[0] / l, a[1] / l, a[2] / l};
}

// A flat, skewed bilinear plane: S(u, v) = O + u A + v B with A and B
// neither unit nor orthogonal.
const V3 kO{0.5, -1.0, 2.0}, kA{2.0, 0.5, 0.0}, kB{0.7, 1.5, 0.4};

ks_surface *skew_plane()
{
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const V3 P = add(add(kO, kA, i), kB, j);
            pts.insert(pts.end(), P.begin(), P.end());
        }
    return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, pts);
}

// A straight rail in the plane's parameter space run at varying speed:
// degree 2 with control points on one line, unevenly spaced.
ks_spline *straight_rail()
{
    return make_spline(2, 2, {0, 0, 1, 1}, {{0.1, 0.2}, {0.2, 0.3}, {0.9, 1.0}});
}

// A curved bicubic base: a height field z = f(x, y) over [0, 1]^2.
ks_surface *curved_base()
{
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double x = i / 3.0, y = j / 3.0;
            pts.insert(pts.end(), {x + 0.1 * y * y, y, 0.4 * std::sin(2.0 * x + y) + 0.2 * x * y});
        }
    return srftest::make_surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
}

ks_spline *curved_rail()
{
    return make_spline(2, 3, {0, 0, 0, 0.5, 1, 1, 1},
                       {{0.1, 0.2}, {0.3, 0.15}, {0.5, 0.5}, {0.6, 0.7}, {0.9, 0.8}});
}

ks_spline *radius_law()
{
    return make_spline(1, 2, {0, 0, 1, 1}, {{0.2}, {0.35}, {0.25}});
}

V3 point(ks_surface *tube, double s, double a)
{
    V3 P(3, 0.0);
    double *out[1] = {P.data()};
    EXPECT_EQ(ks_eval_srf_rtu(s, a, 0, 0, tube, out), 1);
    return P;
}

V3 plane_at(double u, double v) { return add(add(kO, kA, u), kB, v); }

struct TubeSurface : BalancedMemoryTest {};

// A tube about a straight rail is a cylinder of the given radius: at every
// rail parameter its point at angle 0 is P + R (T x N) and at pi/2 is
// P + R N, T the rail's unit direction and N the plane's unit normal.
TEST_F(TubeSurface, StraightRailGivesCylinder)
{
    ks_surface *base = skew_plane();
    ks_spline *rail = straight_rail();
    const double R = 0.3;
    ks_surface *tube = ks_srf_prc_rtu(base, rail, 0, nullptr, R, 0.0, 2 * kPi);
    ASSERT_NE(tube, nullptr);
    const V3 duv{0.8, 0.8};
    const V3 T = unit(add(V3{kA[0] * duv[0], kA[1] * duv[0], kA[2] * duv[0]}, kB, duv[1]));
    const V3 N = unit(crs(kA, kB));
    const V3 B = crs(T, N);
    for (int k = 0; k <= 20; ++k) {
        const double s = k / 20.0;
        // The rail's point at s (a quadratic Bezier).
        const double b0 = (1 - s) * (1 - s), b1 = 2 * s * (1 - s), b2 = s * s;
        const double u = 0.1 * b0 + 0.2 * b1 + 0.9 * b2, v = 0.2 * b0 + 0.3 * b1 + 1.0 * b2;
        const V3 P = plane_at(u, v);
        const V3 at0 = point(tube, s, 0.0), at90 = point(tube, s, kPi / 2);
        const V3 e0 = add(P, B, R), e90 = add(P, N, R);
        for (int e = 0; e < 3; ++e) {
            EXPECT_NEAR(at0[e], e0[e], 1e-12) << "s " << s;
            EXPECT_NEAR(at90[e], e90[e], 1e-12) << "s " << s;
        }
        // Every point of the circle lies at distance R from the rail.
        const V3 Q = point(tube, s, 2.3);
        const V3 d = sub(Q, P);
        EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), R, 1e-12);
        EXPECT_NEAR(d[0] * T[0] + d[1] * T[1] + d[2] * T[2], 0.0, 1e-12);
    }
    ks_delete(reinterpret_cast<ks_ob **>(&tube));
    ks_delete(reinterpret_cast<ks_ob **>(&rail));
    ks_delete(reinterpret_cast<ks_ob **>(&base));
}

// A side of the base as rail: side 0 runs along u at v = vmin.
TEST_F(TubeSurface, SideRailFollowsTheBaseSide)
{
    ks_surface *base = skew_plane();
    const double R = 0.5;
    const V3 N = unit(crs(kA, kB));
    const V3 T0 = unit(kA), T1 = unit(kB);
    struct Case { int side; V3 (*at)(double); V3 T; };
    const Case cases[] = {
        {0, [](double s) { return plane_at(s, 0.0); }, T0},
        {1, [](double s) { return plane_at(1.0, s); }, T1},
        {2, [](double s) { return plane_at(s, 1.0); }, T0},
        {3, [](double s) { return plane_at(0.0, s); }, T1},
    };
    for (const Case &c : cases) {
        ks_surface *tube = ks_srf_prc_rtu(base, nullptr, c.side, nullptr, R, 0.0, kPi);
        ASSERT_NE(tube, nullptr) << c.side;
        EXPECT_EQ(tube->mu, 1);
        for (double s : {0.0, 0.25, 1.0}) {
            const V3 e = add(c.at(s), crs(c.T, N), R);
            const V3 got = point(tube, s, 0.0);
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], e[k], 1e-12) << "side " << c.side << " s " << s;
        }
        ks_delete(reinterpret_cast<ks_ob **>(&tube));
    }
    EXPECT_EQ(ks_srf_prc_rtu(base, nullptr, 4, nullptr, R, 0.0, kPi), nullptr);
    EXPECT_EQ(ks_srf_prc_rtu(base, nullptr, -1, nullptr, R, 0.0, kPi), nullptr);
    ks_delete(reinterpret_cast<ks_ob **>(&base));
}

// The angle direction has one span up to a half turn and two beyond
// pi + 0.001; the first direction takes the rail's degree and knots.
TEST_F(TubeSurface, AngleSpansAndRailParametrisation)
{
    ks_surface *base = curved_base();
    ks_spline *rail = curved_rail();
    struct Case { double a1; int nv; };
    for (const Case c : {Case{kPi, 1}, Case{kPi + 0.0005, 1}, Case{kPi + 0.002, 2},
                         Case{2 * kPi, 2}}) {
        ks_surface *tube = ks_srf_prc_rtu(base, rail, 0, nullptr, 0.1, 0.0, c.a1);
        ASSERT_NE(tube, nullptr);
        EXPECT_EQ(tube->nv, c.nv) << c.a1;
        EXPECT_EQ(tube->mv, 1);
        EXPECT_EQ(tube->mu, 3);
        EXPECT_EQ(tube->nu, 2);
        EXPECT_EQ(tube->ratu, 0);
        const std::vector<double> vk = srftest::v_knots(tube);
        EXPECT_DOUBLE_EQ(vk.front(), 0.0);
        EXPECT_DOUBLE_EQ(vk.back(), c.a1);
        ks_delete(reinterpret_cast<ks_ob **>(&tube));
    }
    ks_delete(reinterpret_cast<ks_ob **>(&rail));
    ks_delete(reinterpret_cast<ks_ob **>(&base));
}

// Derivatives up to (3, 3) agree with central differences of the points,
// with a curved base, a curved rail and a radius law.
TEST_F(TubeSurface, DerivativesMatchFiniteDifferences)
{
    ks_surface *base = curved_base();
    ks_spline *rail = curved_rail();
    ks_spline *law = radius_law();
    ks_surface *tube = ks_srf_prc_rtu(base, rail, 0, law, 0.0, -1.0, 2.0);
    ASSERT_NE(tube, nullptr);
    const double h = 1e-4;
    for (double s : {0.2, 0.45, 0.8})
        for (double a : {-0.5, 0.3, 1.7}) {
            double buf[16][3] = {};
            double *out[16];
            for (int k = 0; k < 16; ++k)
                out[k] = buf[k];
            ASSERT_EQ(ks_eval_srf_rtu(s, a, 2, 2, tube, out), 1);
            // Layout (2, 2): P, Ss, Sss, Sa, Ssa, Saa.
            auto P = [&](double x, double y) { return point(tube, x, y); };
            const V3 p0 = P(s, a);
            for (int e = 0; e < 3; ++e) {
                const double Ss = (P(s + h, a)[e] - P(s - h, a)[e]) / (2 * h);
                const double Sa = (P(s, a + h)[e] - P(s, a - h)[e]) / (2 * h);
                const double Sss = (P(s + h, a)[e] - 2 * p0[e] + P(s - h, a)[e]) / (h * h);
                const double Saa = (P(s, a + h)[e] - 2 * p0[e] + P(s, a - h)[e]) / (h * h);
                const double Ssa = (P(s + h, a + h)[e] - P(s + h, a - h)[e] - P(s - h, a + h)[e] +
                                    P(s - h, a - h)[e]) / (4 * h * h);
                EXPECT_NEAR(buf[0][e], p0[e], 1e-12);
                EXPECT_NEAR(buf[1][e], Ss, 1e-6);
                EXPECT_NEAR(buf[2][e], Sss, 1e-4);
                EXPECT_NEAR(buf[3][e], Sa, 1e-6);
                EXPECT_NEAR(buf[4][e], Ssa, 1e-5);
                EXPECT_NEAR(buf[5][e], Saa, 1e-4);
            }
            // Third orders from differences of the evaluator's second ones.
            double lo[16][3], hi[16][3];
            double *ol[16], *oh[16];
            for (int k = 0; k < 16; ++k)
                ol[k] = lo[k], oh[k] = hi[k];
            double b3[16][3];
            double *o3[16];
            for (int k = 0; k < 16; ++k)
                o3[k] = b3[k];
            ASSERT_EQ(ks_eval_srf_rtu(s, a, 3, 0, tube, o3), 1);
            ASSERT_EQ(ks_eval_srf_rtu(s + h, a, 2, 0, tube, oh), 1);
            ASSERT_EQ(ks_eval_srf_rtu(s - h, a, 2, 0, tube, ol), 1);
            for (int e = 0; e < 3; ++e)
                EXPECT_NEAR(b3[3][e], (hi[2][e] - lo[2][e]) / (2 * h), 1e-5);
        }
    ks_delete(reinterpret_cast<ks_ob **>(&tube));
    ks_delete(reinterpret_cast<ks_ob **>(&law));
    ks_delete(reinterpret_cast<ks_ob **>(&rail));
    ks_delete(reinterpret_cast<ks_ob **>(&base));
}

TEST_F(TubeSurface, EvaluatorRefusals)
{
    ks_surface *base = skew_plane();
    ks_spline *rail = straight_rail();
    ks_surface *tube = ks_srf_prc_rtu(base, rail, 0, nullptr, 0.3, 0.0, kPi);
    ASSERT_NE(tube, nullptr);
    double buf[32][3];
    double *out[32];
    for (int k = 0; k < 32; ++k)
        out[k] = buf[k];
    EXPECT_EQ(ks_eval_srf_rtu(0.5, 0.1, 4, 0, tube, out), 0);
    EXPECT_EQ(ks_eval_srf_rtu(0.5, 0.1, 0, 4, tube, out), 0);
    EXPECT_EQ(ks_eval_srf_rtu(0.5, 0.1, 3, 3, tube, out), 1);
    EXPECT_EQ(ks_eval_srf_rtu(0.5, 0.1, 0, 0, base, out), 0); // no tube data
    EXPECT_EQ(ks_eval_srf_rtu(0.5, 0.1, 0, 0, nullptr, out), 0);
    ks_delete(reinterpret_cast<ks_ob **>(&tube));
    // A rail that stands still has no tangent.
    ks_spline *still = make_spline(2, 1, {0, 1}, {{0.4, 0.4}, {0.4, 0.4}});
    tube = ks_srf_prc_rtu(base, still, 0, nullptr, 0.3, 0.0, kPi);
    EXPECT_EQ(tube, nullptr); // its control net cannot be evaluated
    ks_delete(reinterpret_cast<ks_ob **>(&still));
    EXPECT_EQ(ks_srf_prc_rtu(nullptr, rail, 0, nullptr, 0.3, 0.0, kPi), nullptr);
    EXPECT_EQ(ks_srf_prc_rtu(base, rail, 0, nullptr, NAN, 0.0, kPi), nullptr);
    EXPECT_EQ(ks_srf_prc_rtu(base, rail, 0, nullptr, 0.3, 1.0, 1.0), nullptr);
    EXPECT_EQ(ks_srf_prc_rtu(base, rail, 0, nullptr, 0.3, 0.0, INFINITY), nullptr);
    ks_delete(reinterpret_cast<ks_ob **>(&rail));
    ks_delete(reinterpret_cast<ks_ob **>(&base));
}

// The tube keeps what it needs: deleting the base, the rail and the law
// first leaves it (and a copy of it) evaluating the same points.
TEST_F(TubeSurface, OutlivesItsBaseRailAndLaw)
{
    ks_surface *base = curved_base();
    ks_spline *rail = curved_rail();
    ks_spline *law = radius_law();
    ks_surface *tube = ks_srf_prc_rtu(base, rail, 0, law, 0.0, 0.0, kPi);
    ASSERT_NE(tube, nullptr);
    const V3 before = point(tube, 0.6, 1.0);
    ks_delete(reinterpret_cast<ks_ob **>(&base));
    ks_delete(reinterpret_cast<ks_ob **>(&rail));
    ks_delete(reinterpret_cast<ks_ob **>(&law));
    const V3 after = point(tube, 0.6, 1.0);
    for (int e = 0; e < 3; ++e)
        EXPECT_EQ(after[e], before[e]);
    ks_surface *copy = static_cast<ks_surface *>(ks_copy(tube));
    ASSERT_NE(copy, nullptr);
    ks_delete(reinterpret_cast<ks_ob **>(&tube));
    const V3 again = point(copy, 0.6, 1.0);
    for (int e = 0; e < 3; ++e)
        EXPECT_EQ(again[e], before[e]);
    ks_delete(reinterpret_cast<ks_ob **>(&copy));
}

// The box of a half tube about a straight rail on the plane z = 0 is the
// box of its two end iso-curves widened by R (the sagitta of a half turn).
TEST_F(TubeSurface, HalfTubeBoxIsWidenedByTheRadius)
{
    ks_surface *plane = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                              {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    ks_spline *rail = make_spline(2, 1, {0, 1}, {{0.0, 0.5}, {1.0, 0.5}});
    const double R = 0.25;
    ks_surface *tube = ks_srf_prc_rtu(plane, rail, 0, nullptr, R, -kPi / 2, kPi / 2);
    ASSERT_NE(tube, nullptr);
    double lo[3], hi[3];
    ks_mmbox box{lo, hi};
    ASSERT_EQ(ks_srf_box_rtu(tube, 0, &box), 0);
    // Iso-curves at -pi/2 and pi/2: x in [0, 1], y = 0.5, z = -R and R.
    const double elo[3] = {-R, 0.5 - R, -2 * R}, ehi[3] = {1 + R, 0.5 + R, 2 * R};
    for (int e = 0; e < 3; ++e) {
        EXPECT_NEAR(lo[e], elo[e], 1e-5) << e;
        EXPECT_NEAR(hi[e], ehi[e], 1e-5) << e;
        EXPECT_LE(lo[e], elo[e] + 1e-12);
        EXPECT_GE(hi[e], ehi[e] - 1e-12);
    }
    // The span box (mode 1) at the cursor holds the same for one span.
    tube->node = tube->node0;
    ASSERT_EQ(ks_srf_box_rtu(tube, 1, &box), 0);
    EXPECT_NEAR(lo[2], -2 * R, 1e-5);
    EXPECT_NEAR(hi[1], 0.5 + R, 1e-5);
    EXPECT_EQ(ks_srf_box_rtu(plane, 0, &box), 1);
    EXPECT_EQ(ks_srf_box_rtu(nullptr, 0, &box), 1);
    ks_delete(reinterpret_cast<ks_ob **>(&tube));
    ks_delete(reinterpret_cast<ks_ob **>(&rail));
    ks_delete(reinterpret_cast<ks_ob **>(&plane));
}

TEST_F(TubeSurface, RefusedAllocationsLeaveNothing)
{
    ks_surface *base = curved_base();
    ks_spline *rail = curved_rail();
    ks_spline *law = radius_law();
    const long before = mem.allocations();
    ks_surface *ok = ks_srf_prc_rtu(base, rail, 0, law, 0.0, 0.0, 2 * kPi);
    ASSERT_NE(ok, nullptr);
    const long used = mem.allocations() - before;
    ks_delete(reinterpret_cast<ks_ob **>(&ok));
    for (long k = 0; k < used; ++k) {
        const long a0 = mem.allocations(), f0 = mem.frees();
        mem.fail_once(k);
        ks_surface *t = ks_srf_prc_rtu(base, rail, 0, law, 0.0, 0.0, 2 * kPi);
        if (t) {
            ks_delete(reinterpret_cast<ks_ob **>(&t));
        } else {
            EXPECT_EQ(mem.allocations() - a0, mem.frees() - f0) << "refusal " << k;
        }
        mem.fail_from(-1);
    }
    // Side rails allocate a knot table of their own.
    ks_surface *side = ks_srf_prc_rtu(base, nullptr, 1, nullptr, 0.1, 0.0, kPi);
    ASSERT_NE(side, nullptr);
    ks_delete(reinterpret_cast<ks_ob **>(&side));
    for (long k = 0; k < used; ++k) {
        const long a0 = mem.allocations(), f0 = mem.frees();
        mem.fail_once(k);
        ks_surface *t = ks_srf_prc_rtu(base, nullptr, 1, nullptr, 0.1, 0.0, kPi);
        if (t)
            ks_delete(reinterpret_cast<ks_ob **>(&t));
        else
            EXPECT_EQ(mem.allocations() - a0, mem.frees() - f0) << "refusal " << k;
        mem.fail_from(-1);
    }
    ks_delete(reinterpret_cast<ks_ob **>(&law));
    ks_delete(reinterpret_cast<ks_ob **>(&rail));
    ks_delete(reinterpret_cast<ks_ob **>(&base));
}

// The box builds exact iso-curves: every refused allocation answers 1,
// frees what it built and leaves the box as it was or whole.
TEST_F(TubeSurface, BoxUnderRefusedAllocations)
{
    ks_surface *base = curved_base();
    ks_spline *rail = curved_rail();
    ks_surface *tube = ks_srf_prc_rtu(base, rail, 0, nullptr, 0.2, 0.0, kPi);
    ASSERT_NE(tube, nullptr);
    double lo[3], hi[3];
    ks_mmbox box{lo, hi};
    const long before = mem.allocations();
    ASSERT_EQ(ks_srf_box_rtu(tube, 0, &box), 0);
    const double elo[3] = {lo[0], lo[1], lo[2]}, ehi[3] = {hi[0], hi[1], hi[2]};
    const long used = mem.allocations() - before;
    ASSERT_GT(used, 0);
    for (long k = 0; k < used; ++k) {
        const long a0 = mem.allocations(), f0 = mem.frees();
        mem.fail_once(k);
        const int r = ks_srf_box_rtu(tube, 0, &box);
        mem.fail_from(-1);
        EXPECT_EQ(mem.allocations() - a0, mem.frees() - f0) << "refusal " << k;
        if (r == 0)
            for (int e = 0; e < 3; ++e) {
                EXPECT_DOUBLE_EQ(lo[e], elo[e]) << "refusal " << k;
                EXPECT_DOUBLE_EQ(hi[e], ehi[e]) << "refusal " << k;
            }
        else
            EXPECT_EQ(r, 1);
    }
    ks_delete(reinterpret_cast<ks_ob **>(&tube));
    ks_delete(reinterpret_cast<ks_ob **>(&rail));
    ks_delete(reinterpret_cast<ks_ob **>(&base));
}

// Unit vectors with derivatives against the quotient written out.
TEST(TubeUnitVector, DerivativesOfAUnitVector)
{
    // A(t) = (1 + t, t^2, 2 - t) at t = 0.3, derivatives up to 3.
    const double t = 0.3;
    double a[4][3] = {{1 + t, t * t, 2 - t}, {1, 2 * t, -1}, {0, 2, 0}, {0, 0, 0}};
    ks_cpoint A[4], U[4];
    double u[4][3];
    for (int k = 0; k < 4; ++k) {
        A[k] = {k < 3 ? &A[k + 1] : nullptr, k ? &A[k - 1] : nullptr, a[k]};
        U[k] = {k < 3 ? &U[k + 1] : nullptr, k ? &U[k - 1] : nullptr, u[k]};
    }
    ASSERT_EQ(ks_D_unit(A, U, 3, 3), 0);
    auto f = [](double x, int e) {
        const double v[3] = {1 + x, x * x, 2 - x};
        return v[e] / std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    };
    const double h = 1e-3;
    for (int e = 0; e < 3; ++e) {
        EXPECT_NEAR(u[0][e], f(t, e), 1e-15);
        EXPECT_NEAR(u[1][e], (f(t + h, e) - f(t - h, e)) / (2 * h), 1e-6);
        EXPECT_NEAR(u[2][e], (f(t + h, e) - 2 * f(t, e) + f(t - h, e)) / (h * h), 1e-5);
        EXPECT_NEAR(u[3][e],
                    (f(t + 2 * h, e) - 2 * f(t + h, e) + 2 * f(t - h, e) - f(t - 2 * h, e)) /
                        (2 * h * h * h),
                    1e-4);
    }
    double z[4][3] = {};
    ks_cpoint Z[4];
    for (int k = 0; k < 4; ++k)
        Z[k] = {k < 3 ? &Z[k + 1] : nullptr, k ? &Z[k - 1] : nullptr, z[k]};
    EXPECT_EQ(ks_D_unit(Z, U, 3, 3), 1);
    z[0][0] = 1e-300;
    z[1][0] = 1.0;
    EXPECT_EQ(ks_D_unit(Z, U, 1, 3), 1); // tiny against its derivative
    EXPECT_EQ(ks_D_unit(nullptr, U, 1, 3), 1);
}

// The span evaluator against the closed form of a rational quadratic arc.
TEST(TubeSpanEvaluation, RationalArcAndOrdersAboveTheDegree)
{
    const double w = std::sqrt(0.5);
    ks_spline *arc = make_spline(2, 2, {0, 0, 1, 1}, {{1, 0, 1}, {1, 1, w}, {0, 1, 1}}, 1);
    ASSERT_NE(arc, nullptr);
    for (double t : {0.0, 0.3, 0.7, 1.0}) {
        double b[4][4] = {};
        double *out[4] = {b[0], b[1], b[2], b[3]};
        ks_find_cnode(t, arc);
        ASSERT_EQ(ks_eval_span_rtu(t, 3, arc, out), 0);
        EXPECT_NEAR(b[0][0] * b[0][0] + b[0][1] * b[0][1], 1.0, 1e-14);
        // Tangent perpendicular to the radius, second derivative from the
        // closed form of |P|^2 = 1: P.P'' = -|P'|^2.
        EXPECT_NEAR(b[0][0] * b[1][0] + b[0][1] * b[1][1], 0.0, 1e-13);
        EXPECT_NEAR(b[0][0] * b[2][0] + b[0][1] * b[2][1],
                    -(b[1][0] * b[1][0] + b[1][1] * b[1][1]), 1e-12);
    }
    ks_spline *line = make_spline(2, 1, {0, 1}, {{0, 0}, {2, 1}});
    double b[3][4] = {{9, 9}, {9, 9}, {9, 9}};
    double *out[3] = {b[0], b[1], b[2]};
    ks_find_cnode(0.5, line);
    ASSERT_EQ(ks_eval_span_rtu(0.5, 2, line, out), 0);
    EXPECT_DOUBLE_EQ(b[0][0], 1.0);
    EXPECT_DOUBLE_EQ(b[1][1], 1.0);
    EXPECT_EQ(b[2][0], 0.0);
    EXPECT_EQ(b[2][1], 0.0);
    EXPECT_EQ(ks_eval_span_rtu(0.5, 2, nullptr, out), 1);
    ks_delete(reinterpret_cast<ks_ob **>(&line));
    ks_delete(reinterpret_cast<ks_ob **>(&arc));
}

// A plane and the half tube of radius 0.3 about a straight rail in it, over
// the angles -pi/2 .. pi/2: its boundary lines lie above and below the plane,
// and it crosses the plane along the one line 0.3 from the rail; that curve
// lies on the plane, with its pcurve on the plane and both run by the rail
// parameter.
TEST_F(TubeSurface, IntersectionWithThePlaneIsALineBesideTheRail)
{
    ks_surface *base = skew_plane();
    ks_spline *rail = straight_rail();
    ks_surface *tube = ks_srf_prc_rtu(base, rail, 0, nullptr, 0.3, -kPi / 2, kPi / 2);
    ASSERT_NE(tube, nullptr);
    ks_curve *c3 = nullptr, *pc = nullptr;
    int err = 7;
    ASSERT_EQ(ks_xss_rtu_1rail(base, tube, KS_tol_dist, 0.001, &c3, &pc, &err), 0);
    EXPECT_EQ(err, 0);
    ASSERT_NE(c3, nullptr);
    ASSERT_NE(pc, nullptr);
    // The rail's line in space: from plane_at(0.1, 0.2) towards
    // plane_at(0.9, 1.0).
    const V3 R0 = plane_at(0.1, 0.2), R1 = plane_at(0.9, 1.0);
    const V3 D = unit(sub(R1, R0));
    const V3 N = unit(crs(kA, kB));
    double dom[2];
    ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(c3), dom), 0);
    for (int i = 0; i <= 20; ++i) {
        const double t = dom[0] + (dom[1] - dom[0]) * i / 20;
        V3 P(3), uv(3, 0.0);
        ASSERT_GE(ks_eval1_0(t, reinterpret_cast<ks_ob *>(c3), P.data()), 0);
        ASSERT_GE(ks_eval1_0(t, reinterpret_cast<ks_ob *>(pc), uv.data()), 0);
        const V3 w = sub(P, R0);
        const V3 off = crs(w, D); // |w x D| = distance from the rail's line
        EXPECT_NEAR(std::sqrt(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]), 0.3, 1e-3)
            << t;
        EXPECT_NEAR(w[0] * N[0] + w[1] * N[1] + w[2] * N[2], 0.0, 1e-6) << "on the plane";
        const V3 Q = plane_at(uv[0], uv[1]);
        EXPECT_LT(std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                            (P[2] - Q[2]) * (P[2] - Q[2])),
                  1e-3)
            << t;
    }
    ks_delete(reinterpret_cast<ks_ob **>(&c3));
    ks_delete(reinterpret_cast<ks_ob **>(&pc));
    EXPECT_EQ(ks_xss_rtu_1rail(nullptr, tube, KS_tol_dist, 0.001, &c3, &pc, &err), 1);
    ks_delete(reinterpret_cast<ks_ob **>(&tube));
    ks_delete(reinterpret_cast<ks_ob **>(&rail));
    ks_delete(reinterpret_cast<ks_ob **>(&base));
}

// The power-form iso-curves of a procedural surface are procedural splines
// labelled with a power type; their box comes from the exact curve, and a
// spline handed back for the next iso-curve is rewritten, not refused.
TEST_F(TubeSurface, PowerLabelledIsoCurvesAreBoxedFromTheExactCurve)
{
    ks_surface *base = skew_plane();
    ks_spline *rail = straight_rail();
    const double R = 0.3;
    ks_surface *tube = ks_srf_prc_rtu(base, rail, 0, nullptr, R, -kPi / 2, kPi / 2);
    ASSERT_NE(tube, nullptr);
    ks_spline *iso = ks_srf_prc_bs(tube, nullptr, 0, 0.25);
    ASSERT_NE(iso, nullptr);
    for (const double s : {0.25, 0.5, 0.75}) {
        iso->ctype = KS_POWER01; // as the power-form iso-curve leaves it
        ASSERT_EQ(ks_srf_prc_bs(tube, iso, 0, s), iso) << s;
        iso->ctype = KS_POWER01;
        ks_boxdel(reinterpret_cast<ks_ob *>(iso));
        const ks_mmbox *box = ks_box(reinterpret_cast<ks_ob *>(iso));
        ASSERT_NE(box, nullptr) << s;
        // Dense samples of the exact half circle at rail parameter s lie in
        // the box; the box is a bound, not the tight box, but stays near it.
        double lo[3] = {1e9, 1e9, 1e9}, hi[3] = {-1e9, -1e9, -1e9};
        for (int i = 0; i <= 200; ++i) {
            const double th = -kPi / 2 + kPi * i / 200;
            double P[3];
            double *out[1] = {P};
            ASSERT_EQ(ks_eval_srf_rtu(s, th, 0, 0, tube, out), 1);
            for (int e = 0; e < 3; ++e) {
                EXPECT_GE(P[e], box->min[e] - 1e-9) << s << ' ' << th;
                EXPECT_LE(P[e], box->max[e] + 1e-9) << s << ' ' << th;
                lo[e] = std::fmin(lo[e], P[e]);
                hi[e] = std::fmax(hi[e], P[e]);
            }
        }
        for (int e = 0; e < 3; ++e) {
            EXPECT_GT(box->min[e], lo[e] - R) << s;
            EXPECT_LT(box->max[e], hi[e] + R) << s;
        }
    }
    ks_delete(reinterpret_cast<ks_ob **>(&iso));
    ks_delete(reinterpret_cast<ks_ob **>(&tube));
    ks_delete(reinterpret_cast<ks_ob **>(&rail));
    ks_delete(reinterpret_cast<ks_ob **>(&base));
}

TEST_F(TubeSurface, CurveAtDistanceOnAFace)
{
    ks_surface *srf = skew_plane();
    ks_face *face = ks_face_srf(srf); // natural boundary: the four sides of the patch
    ASSERT_NE(face, nullptr);
    ks_spline *railbs = make_spline(2, 1, {0, 1}, {{0.2, 0.5}, {0.8, 0.5}});
    ks_curve *uv = ks_crv_bs(railbs);
    const V3 P0 = plane_at(0.2, 0.5), P1 = plane_at(0.8, 0.5);
    ks_spline *c3bs = make_spline(3, 1, {0, 1}, {P0, P1});
    ks_curve *c3 = ks_crv_bs(c3bs);
    int status = 7, err = 7;
    // A straight rail in a plane: the curve is the line 0.2 from the rail on
    // the side of T x N, clipped to the face (here it stays inside).
    {
        ks_curve *res = ks_crv_d_crv_fac(face, c3, uv, 1, nullptr, 0.2, 1e-6, &status, &err);
        EXPECT_EQ(status, 0);
        ASSERT_NE(res, nullptr) << status << ' ' << err;
        EXPECT_EQ(err, 0);
        const V3 D = unit(sub(P1, P0));
        const V3 N = unit(crs(kA, kB));
        const V3 side = crs(D, N);
        double dom[2];
        ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(res), dom), 0);
        for (int i = 0; i <= 40; ++i) {
            const double t = dom[0] + (dom[1] - dom[0]) * i / 40;
            V3 P(3);
            ASSERT_GE(ks_eval1_0(t, reinterpret_cast<ks_ob *>(res), P.data()), 0);
            const V3 w = sub(P, P0);
            const double along = w[0] * D[0] + w[1] * D[1] + w[2] * D[2];
            EXPECT_NEAR(w[0] * N[0] + w[1] * N[1] + w[2] * N[2], 0.0, 1e-6) << "on the plane";
            EXPECT_NEAR(w[0] * side[0] + w[1] * side[1] + w[2] * side[2], 0.2, 1e-4) << t;
            EXPECT_GT(along, -1e-6) << "within the rail's reach";
            EXPECT_LT(along, std::sqrt(w[0] * w[0] + w[1] * w[1] + w[2] * w[2]) + 1.0);
        }
        ks_delete(reinterpret_cast<ks_ob **>(&res));
    }
    // Side and radius from a point: Q at distance 5 from the rail; a tube
    // that wide stands on the plane outside the patch: no curve, no error.
    const V3 Q = add(plane_at(0.5, 0.5), unit(crs(kA, kB)), 5.0);
    EXPECT_EQ(ks_crv_d_crv_fac(face, c3, uv, 2, Q.data(), 0.0, 1e-6, &status, &err), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, 0);
    // A rail that stands still gives no frame: a failure, not a tube of an
    // unset radius.
    ks_spline *stillbs = make_spline(2, 1, {0, 1}, {{0.5, 0.5}, {0.5, 0.5}});
    ks_curve *still = ks_crv_bs(stillbs);
    EXPECT_EQ(ks_crv_d_crv_fac(face, c3, still, 2, Q.data(), 0.0, 1e-6, &status, &err), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ks_crv_d_crv_fac(nullptr, c3, uv, 0, nullptr, 0.2, 1e-6, &status, &err), nullptr);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(ks_crv_d_crv_fac(face, c3, uv, 2, nullptr, 0.2, 1e-6, &status, &err), nullptr);
    ks_delete(reinterpret_cast<ks_ob **>(&still));
    ks_delete(reinterpret_cast<ks_ob **>(&c3));
    ks_delete(reinterpret_cast<ks_ob **>(&uv));
    topotest::free_hand_face(face);
}

TEST_F(TubeSurface, CrossingRingsAreFreed)
{
    ks_cvxbnd *a = ks_bld_cvxbnd(nullptr, nullptr, 0.25, 0.0, nullptr, 0.0, 0);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(ks_bld_cvxbnd(a, a, 0.75, 0.0, nullptr, 0.0, 0), nullptr);
    ks_dbl_cvxbnd(&a);
    EXPECT_EQ(a, nullptr);
    ks_dbl_cvxbnd(&a);
    int err = 0, flag = 0;
    EXPECT_EQ(ks_crv_x_bnds(nullptr, nullptr, 1e-6, &err), nullptr);
    EXPECT_NE(err, 0);
    EXPECT_EQ(ks_bnd_active(0.5, 0.5, nullptr, &flag), 1) << "no loops: the whole surface";
}

} // namespace
