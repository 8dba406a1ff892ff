// Task-level curve fillets: the offset intersection, circular fillets
// checked against the exact tangent circle, the free-form blends against
// their construction by hand, the fillet plane and trimming to a fillet.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "curve/conics/conic_arcs.h"
#include "curve/conics/lines_circles.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "refused_allocations.h"
#include "task_api/fillets/curve_fillets.h"
#include "task_api/common/tolerances.h"

namespace {

constexpr double kPi = 3.141592653589793;
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kZ[3] = {0.0, 0.0, 1.0};

struct Spline {
    ks_spline *bs = nullptr;
    Spline() = default;
    explicit Spline(ks_spline *b) : bs(b) {}
    Spline(const Spline &) = delete;
    ~Spline()
    {
        if (bs)
            ks_db_bs(&bs);
    }
};

double t0_of(ks_spline *bs) { return *bs->node0->t; }
double t1_of(ks_spline *bs) { return *bs->noden->t; }

std::vector<double> point_at(ks_spline *bs, double t)
{
    std::vector<double> P(3, 0.0);
    EXPECT_GE(ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs), P.data()), 0);
    return P;
}

std::vector<double> derivative_at(ks_spline *bs, double t)
{
    std::vector<double> P(3, 0.0), D(3, 0.0);
    EXPECT_GE(ks_eval_bs_1(t, reinterpret_cast<ks_ob *>(bs), P.data(), D.data()), 0);
    return D;
}

double dist3(const std::vector<double> &P, const std::vector<double> &Q)
{
    return std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                     (P[2] - Q[2]) * (P[2] - Q[2]));
}

ks_spline *line(std::vector<double> P, std::vector<double> Q, int dim = 2)
{
    return ks_bs_line_2pt(P.data(), Q.data(), dim);
}

// Two lines from the corner at the origin: the first along +x, the second
// at angle phi; both parametrised by the distance from the corner.
struct Corner {
    double phi;
    Spline a, b;
    Corner(double angle, int dim = 2)
        : phi(angle), a(line({0, 0, 0}, {3, 0, 0}, dim)),
          b(line({0, 0, 0}, {3 * std::cos(angle), 3 * std::sin(angle), 0}, dim))
    {
    }
    // The circle of radius r touching both: its centre on the bisector,
    // its feet r / tan(phi / 2) from the corner.
    std::vector<double> centre(double r) const
    {
        const double d = r / std::sin(phi / 2);
        return {d * std::cos(phi / 2), d * std::sin(phi / 2), 0.0};
    }
    double foot(double r) const { return r / std::tan(phi / 2); }
};

TEST(KsiIsectSplineOffsets, CentreOfTheCircleTouchingTwoLines)
{
    for (int dim : {2, 3})
        for (double phi : {kPi / 2, kPi / 3, 2 * kPi / 3, 5 * kPi / 6})
            for (double r : {1.0, 0.25}) {
                Corner c(phi, dim);
                double d1 = r, d2 = r, t1 = 0.7 * c.foot(r), t2 = 1.2 * c.foot(r);
                double corner[3] = {kNaN, kNaN, kNaN};
                ASSERT_EQ(KSI_isectSplineOffsets(&d1, c.a.bs, &t1, &d2, c.b.bs, &t2, kZ, corner, 1), 0)
                    << dim << " " << phi << " " << r;
                const std::vector<double> want = c.centre(r);
                for (int k = 0; k < dim; ++k)
                    EXPECT_NEAR(corner[k], want[k], 1e-9) << k;
                EXPECT_NEAR(t1, c.foot(r), 1e-9);
                EXPECT_NEAR(t2, c.foot(r), 1e-9);
                // Offsets toward the inside of the corner: left of the
                // first line, right of the second.
                EXPECT_EQ(d1, -r);
                EXPECT_EQ(d2, r);
            }
}

// Without chooseSides the signs given decide the side: the circles of the
// four quadrants of two lines crossing at the origin (parameters 3 + x and
// 3 + y).
TEST(KsiIsectSplineOffsets, SignsGivenChooseTheQuadrant)
{
    Spline a(line({-3, 0, 0}, {3, 0, 0})), b(line({0, -3, 0}, {0, 3, 0}));
    struct Case {
        double d1, d2, cx, cy;
    } cases[] = {{-1, 1, 1, 1}, {1, 1, 1, -1}, {-1, -1, -1, 1}, {1, -1, -1, -1}};
    for (const Case &k : cases) {
        double d1 = k.d1, d2 = k.d2, t1 = 3 + 0.7 * k.cx, t2 = 3 + 1.3 * k.cy;
        double corner[2] = {0, 0};
        ASSERT_EQ(KSI_isectSplineOffsets(&d1, a.bs, &t1, &d2, b.bs, &t2, kZ, corner, 0), 0);
        EXPECT_NEAR(corner[0], k.cx, 1e-9);
        EXPECT_NEAR(corner[1], k.cy, 1e-9);
        EXPECT_NEAR(t1, 3 + k.cx, 1e-9);
        EXPECT_NEAR(t2, 3 + k.cy, 1e-9);
        EXPECT_EQ(d1, k.d1);
        EXPECT_EQ(d2, k.d2);
    }
}

// A centre whose feet lie beyond the segments' ends: the parameters stay
// in the domains and the search ends unconverged after its rounds, with a
// finite centre.
TEST(KsiIsectSplineOffsets, FeetOffTheCurvesEndUnconverged)
{
    Corner c(kPi / 2);
    double d1 = 1, d2 = 1, t1 = 0.3, t2 = 0.3;
    double corner[2] = {kNaN, kNaN};
    EXPECT_EQ(KSI_isectSplineOffsets(&d1, c.a.bs, &t1, &d2, c.b.bs, &t2, kZ, corner, 0), 1);
    EXPECT_GE(t1, 0.0);
    EXPECT_LE(t1, 3.0);
    EXPECT_GE(t2, 0.0);
    EXPECT_LE(t2, 3.0);
    EXPECT_TRUE(std::isfinite(corner[0]) && std::isfinite(corner[1]));
}

// A line and an exact circle: the fillet circle's centre is r above the
// line and R + r from the circle's centre.
TEST(KsiIsectSplineOffsets, LineAndCircle)
{
    Spline l(line({-3, 0, 0}, {3, 0, 0}));
    const double Z[3] = {0, 1.5, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
    int err = 0;
    Spline circ(ks_bs_ell(Z, X, Y, -kPi, 0.0, 2, &err));
    ASSERT_NE(circ.bs, nullptr);
    const double r = 0.5, R = 1.0;
    const double cx = std::sqrt((R + r) * (R + r) - 1.0);
    // The foot on the circle, and a start near it found by sampling.
    const double fx = Z[0] + R * cx / (R + r), fy = Z[1] + R * (r - Z[1]) / (R + r);
    double t2 = t0_of(circ.bs), best = 1e9;
    for (int i = 0; i <= 400; ++i) {
        const double t = t0_of(circ.bs) + (t1_of(circ.bs) - t0_of(circ.bs)) * i / 400;
        const std::vector<double> P = point_at(circ.bs, t);
        const double d = std::hypot(P[0] - fx, P[1] - fy);
        if (d < best) {
            best = d;
            t2 = t;
        }
    }
    double d1 = r, d2 = r, t1 = 3 + cx - 0.2;
    t2 += 0.05;
    double corner[2] = {0, 0};
    ASSERT_EQ(KSI_isectSplineOffsets(&d1, l.bs, &t1, &d2, circ.bs, &t2, kZ, corner, 1), 0);
    EXPECT_NEAR(corner[0], cx, 1e-9);
    EXPECT_NEAR(corner[1], r, 1e-9);
    EXPECT_NEAR(t1, 3 + cx, 1e-9); // the line's parameter is the distance from (-3, 0)
    const std::vector<double> F = point_at(circ.bs, t2);
    EXPECT_NEAR(F[0], fx, 1e-9);
    EXPECT_NEAR(F[1], fy, 1e-9);
}

TEST(KsiIsectSplineOffsets, ParallelOffsetsAreSingular)
{
    Spline a(line({0, 0, 0}, {3, 0, 0})), b(line({0, 2, 0}, {3, 2, 0}));
    double d1 = 1, d2 = 1, t1 = 1, t2 = 1;
    double corner[2] = {7, 7};
    EXPECT_EQ(KSI_isectSplineOffsets(&d1, a.bs, &t1, &d2, b.bs, &t2, kZ, corner, 1), -1);
    EXPECT_EQ(corner[0], 7);
    EXPECT_EQ(corner[1], 7);
    // Tilted: rounding keeps the system from being exactly singular.
    const double u = std::sqrt(0.5);
    Spline c(line({0, 0, 0}, {3 * u, 3 * u, 0})), e(line({-2 * u, 2 * u, 0}, {u, 5 * u, 0}));
    t1 = t2 = 1;
    EXPECT_EQ(KSI_isectSplineOffsets(&d1, c.bs, &t1, &d2, e.bs, &t2, kZ, corner, 1), -1);
    EXPECT_EQ(corner[0], 7);
}

TEST(KsiIsectSplineOffsets, RefusesUnusableInput)
{
    Corner c(kPi / 2);
    double corner[2] = {0, 0};
    const double nan_normal[3] = {0, kNaN, 1};
    struct Case {
        double d1, t1;
        const double *normal;
        bool null_spline;
    } cases[] = {{kNaN, 0.5, kZ, false}, {1, kNaN, kZ, false}, {1, 0.5, nan_normal, false},
                 {1, 0.5, nullptr, false}, {1, 0.5, kZ, true}};
    for (const Case &k : cases) {
        double d1 = k.d1, d2 = 1, t1 = k.t1, t2 = 0.5;
        EXPECT_EQ(KSI_isectSplineOffsets(&d1, k.null_spline ? nullptr : c.a.bs, &t1, &d2, c.b.bs, &t2,
                                         k.normal, corner, 1),
                  -1);
    }
    double d = 1, t = 0.5;
    EXPECT_EQ(KSI_isectSplineOffsets(&d, c.a.bs, &t, &d, c.b.bs, &t, kZ, nullptr, 1), -1);
}

TEST(KsiCircularCurveFillet, ArcOfTheTouchingCircleParametrisedByAngle)
{
    for (int dim : {2, 3})
        for (double phi : {kPi / 2, kPi / 3, 2 * kPi / 3})
            for (double r : {1.0, 0.3}) {
                Corner c(phi, dim);
                double t1 = 0.8 * c.foot(r), t2 = 1.1 * c.foot(r), r1 = r, r2 = r;
                ks_spline *out = nullptr;
                ASSERT_EQ(KSI_createCircularCurveFillet(c.a.bs, c.b.bs, &t1, &t2, &r1, &r2, kZ, 1, &out), 0)
                    << dim << " " << phi << " " << r;
                Spline f(out);
                EXPECT_EQ(f.bs->m, 3);
                EXPECT_EQ(f.bs->dim, dim);
                EXPECT_EQ(t0_of(f.bs), 0.0);
                EXPECT_NEAR(t1_of(f.bs), kPi - phi, 1e-12);
                EXPECT_NEAR(t1, c.foot(r), 1e-9);
                EXPECT_NEAR(t2, c.foot(r), 1e-9);
                const std::vector<double> C = c.centre(r);
                for (int i = 0; i <= 64; ++i)
                    EXPECT_NEAR(dist3(point_at(f.bs, t1_of(f.bs) * i / 64), C), r, 1e-9) << i;
                EXPECT_NEAR(dist3(point_at(f.bs, 0.0), {c.foot(r), 0, 0}), 0.0, 1e-9);
                EXPECT_NEAR(dist3(point_at(f.bs, t1_of(f.bs)),
                                  {c.foot(r) * std::cos(phi), c.foot(r) * std::sin(phi), 0}),
                            0.0, 1e-9);
            }
}

// Perpendicular lines, radius 1: the quarter circle about (1, 1).
TEST(KsiCircularCurveFillet, QuarterCircleOfPerpendicularLines)
{
    Corner c(kPi / 2);
    double t1 = 0.5, t2 = 0.5, r1 = 1, r2 = 1;
    ks_spline *out = nullptr;
    ASSERT_EQ(KSI_createCircularCurveFillet(c.a.bs, c.b.bs, &t1, &t2, &r1, &r2, kZ, 1, &out), 0);
    Spline f(out);
    EXPECT_EQ(f.bs->m, 3);
    EXPECT_EQ(t0_of(f.bs), 0.0);
    EXPECT_NEAR(t1_of(f.bs), kPi / 2, 1e-12);
    // The parameter is the swept angle.
    for (int i = 0; i <= 8; ++i) {
        const double a = kPi / 2 * i / 8;
        const std::vector<double> P = point_at(f.bs, a);
        EXPECT_NEAR(std::hypot(P[0] - 1, P[1] - 1), 1.0, 1e-12);
        (void)P;
    }
}

TEST(KsiCircularCurveFillet, ParallelLinesGiveNoFillet)
{
    Spline a(line({0, 0, 0}, {3, 0, 0})), b(line({0, 2, 0}, {3, 2, 0}));
    double t1 = 1, t2 = 1, r1 = 1, r2 = 1;
    ks_spline *out = reinterpret_cast<ks_spline *>(&out);
    EXPECT_EQ(KSI_createCircularCurveFillet(a.bs, b.bs, &t1, &t2, &r1, &r2, kZ, 1, &out), -1);
    EXPECT_EQ(out, nullptr);
    // The estimate from the start points: half the distance between them.
    EXPECT_NEAR(std::fabs(r1), 1.0, 1e-15);
    EXPECT_NEAR(std::fabs(r2), 1.0, 1e-15);
}

// When the requested radius has no fillet (its feet fall off the lines'
// ends and the offsets do not meet), the estimated radius builds one.
TEST(KsiCircularCurveFillet, EstimatedRadiusWhenTheRequestedOneFails)
{
    Spline a(line({0, 0, 0}, {3, 0, 0})), b(line({0, 0, 0}, {0, 3, 0}));
    // Offsets of radius 10 off segments of length 3 with parallel-free
    // directions do meet, so break the first attempt with a zero radius:
    // its feet coincide at the corner and make no arc.
    double t1 = 1, t2 = 1, r1 = 0, r2 = 0;
    ks_spline *out = nullptr;
    ASSERT_EQ(KSI_createCircularCurveFillet(a.bs, b.bs, &t1, &t2, &r1, &r2, kZ, 1, &out), 1);
    Spline f(out);
    // V = (-1, 1), tangents perpendicular: r = sqrt(2 - 1) / 1 = 1.
    EXPECT_NEAR(std::fabs(r1), 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(r2), 1.0, 1e-12);
    for (int i = 0; i <= 16; ++i) {
        const std::vector<double> P = point_at(f.bs, t1_of(f.bs) * i / 16);
        EXPECT_NEAR(std::hypot(P[0] - 1, P[1] - 1), 1.0, 1e-9);
    }
}

TEST(KsiCircularCurveFillet, SweepBelowTheAngleToleranceIsRefused)
{
    struct Case {
        double turn_degrees;
        int code;
    } cases[] = {{0.4, -3}, {0.45, -3}, {0.6, 0}, {1.0, 0}};
    for (const Case &k : cases) {
        const double phi = kPi - k.turn_degrees * kPi / 180;
        Corner c(phi);
        double t1 = 0.9 * c.foot(1.0), t2 = 1.1 * c.foot(1.0), r1 = 1, r2 = 1;
        ks_spline *out = reinterpret_cast<ks_spline *>(&out);
        EXPECT_EQ(KSI_createCircularCurveFillet(c.a.bs, c.b.bs, &t1, &t2, &r1, &r2, kZ, 1, &out), k.code)
            << k.turn_degrees;
        if (k.code < 0) {
            EXPECT_EQ(out, nullptr);
        } else {
            Spline f(out);
            EXPECT_NEAR(t1_of(f.bs), k.turn_degrees * kPi / 180, 1e-9);
        }
    }
}

// A 2-D fillet smaller than 1e-6 across collapses; reachable once the
// object tolerance lets its ends count as apart.
TEST(KsiCircularCurveFillet, TinyPlaneFilletCollapses)
{
    double obj = 0;
    KSI_getObjectTolerance(&obj);
    ASSERT_EQ(KSI_setObjectTolerance(0.0001, 1), 0);
    Corner c(kPi / 2);
    const double r = 3e-7;
    double t1 = 0.8 * r, t2 = 1.2 * r, r1 = r, r2 = r;
    ks_spline *out = reinterpret_cast<ks_spline *>(&out);
    EXPECT_EQ(KSI_createCircularCurveFillet(c.a.bs, c.b.bs, &t1, &t2, &r1, &r2, kZ, 1, &out), -2);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(KSI_setObjectTolerance(obj, 1), 0);
}

TEST(KsiCircularCurveFillet, RefusesUnusableInput)
{
    Corner c(kPi / 2);
    double t1 = 0.5, t2 = 0.5, r = 1, nan = kNaN;
    ks_spline *out = reinterpret_cast<ks_spline *>(&out);
    EXPECT_EQ(KSI_createCircularCurveFillet(nullptr, c.b.bs, &t1, &t2, &r, &r, kZ, 1, &out), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KSI_createCircularCurveFillet(c.a.bs, c.b.bs, &t1, &t2, &nan, &r, kZ, 1, &out), -1);
    EXPECT_EQ(KSI_createCircularCurveFillet(c.a.bs, c.b.bs, &nan, &t2, &r, &r, kZ, 1, &out), -1);
    EXPECT_EQ(KSI_createCircularCurveFillet(c.a.bs, c.b.bs, &t1, &t2, &r, &r, nullptr, 1, &out), -1);
    EXPECT_EQ(KSI_createCircularCurveFillet(c.a.bs, c.b.bs, &t1, &t2, &r, &r, kZ, 1, nullptr), -1);
}

// Perpendicular lines through the origin, P1 = (1, 0) on the first (along
// +x) and P2 = (0, 1) on the second: both constructions put the corner
// points at the origin, so E1 = (1 - c, 0), E2 = (0, 1 - c) and
// H = F + c (G - F) with F = (E1 + E2) / 2, G = 0.
TEST(KsiFreeformCurveFillet, TwoSpanBlendFromTheRemappedShape)
{
    Corner c(kPi / 2);
    struct Case {
        int mode;
        double shape, bulge, factor;
    } cases[] = {{0, 0.5, 0, 0.4}, {1, 0.5, 0, 0.4}, {1, 2.0, 0, 1.0},  {0, -1.0, 0, 0.0},
                 {1, 0.25, 0, 0.2}, {0, 0.75, 0, 0.7}, {1, 0.5, 0.5, 0.4}, {0, 0.5, -0.5, 0.4}};
    for (const Case &k : cases) {
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_createFreeformCurveFillet(c.a.bs, c.b.bs, 1.0, 1.0, k.shape, k.bulge, k.mode, &out), 0)
            << k.mode << " " << k.shape;
        Spline f(out);
        ASSERT_EQ(f.bs->m, 3);
        ASSERT_EQ(f.bs->n, 2);
        const double s = k.factor;
        const std::vector<double> E1 = {1 - s, 0, 0}, E2 = {0, 1 - s, 0};
        std::vector<double> H = {(1 - s) * 0.5 * (1 - s), (1 - s) * 0.5 * (1 - s), 0};
        const std::vector<double> &toward = k.bulge > 0 ? E2 : E1;
        for (int i = 0; i < 3; ++i)
            H[i] += std::fabs(k.bulge) * (toward[i] - H[i]);
        const std::vector<std::vector<double>> want = {{1, 0, 0}, E1, H, E2, {0, 1, 0}};
        int i = 0;
        for (ks_cnode *n = f.bs->node0; n && n->Pw; n = n->next, ++i) {
            ASSERT_LT(i, 5);
            EXPECT_NEAR(n->Pw[0], want[i][0], 1e-15) << k.mode << " " << k.shape << " " << i;
            EXPECT_NEAR(n->Pw[1], want[i][1], 1e-15) << k.mode << " " << k.shape << " " << i;
        }
        EXPECT_EQ(i, 5);
        // Tangent to the first line at its start, to the second at its end.
        EXPECT_NEAR(derivative_at(f.bs, t0_of(f.bs))[1], 0.0, 1e-14);
        EXPECT_NEAR(derivative_at(f.bs, t1_of(f.bs))[0], 0.0, 1e-14);
        const double k1 = std::hypot(H[0] - 1, H[1]) + 1e-4;
        EXPECT_NEAR(*f.bs->node0->next->t, k1, 1e-15);
        EXPECT_NEAR(t1_of(f.bs), k1 + std::hypot(H[0], H[1] - 1) + 1e-4, 1e-15);
        EXPECT_EQ(t0_of(f.bs), 0.0);
    }
}

// Mode 1 on tangent lines that meet far away pulls the corner points
// toward their curve points: with L = |P2 - P1| and D the distance between
// the midpoints of P1, P2 and of B1, B2, B = P + (3 L / D)(B - P).
TEST(KsiFreeformCurveFillet, FarCornerIsPulledBack)
{
    const double e = 0.01;
    Spline a(line({0, 0, 0}, {1, 0, 0})), b(line({0, 1, 0}, {1, 1 + e, 0}));
    ks_spline *out = nullptr;
    // Shape 2 maps to 1, so E1 = B1 and E2 = B2.
    ASSERT_EQ(KSI_createFreeformCurveFillet(a.bs, b.bs, 0.0, 0.0, 2.0, 0.0, 1, &out), 0);
    Spline f(out);
    // The tangent lines meet at (-1/e, 0).
    const double X = -1 / e;
    const double D = std::hypot(X, 0.5), q = 3.0 / D;
    const double *E1 = f.bs->node0->next->Pw;
    const double *E2 = f.bs->node0->next->next->next->Pw;
    EXPECT_NEAR(E1[0], q * X, 1e-12);
    EXPECT_NEAR(E1[1], 0.0, 1e-12);
    EXPECT_NEAR(E2[0], q * X, 1e-12);
    EXPECT_NEAR(E2[1], 1.0 - q, 1e-12);
}

TEST(KsiFreeformCurveFillet, Codes)
{
    Corner c(kPi / 2);
    ks_spline *out = reinterpret_cast<ks_spline *>(&out);
    EXPECT_EQ(KSI_createFreeformCurveFillet(c.a.bs, c.b.bs, 1, 1, 0.5, 0, 6, &out), -3);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KSI_createFreeformCurveFillet(c.a.bs, c.b.bs, 1, 1, 0.5, 0, -1, &out), -3);
    EXPECT_EQ(KSI_createFreeformCurveFillet(c.a.bs, c.b.bs, 1, 1, kNaN, 0, 0, &out), -3);
    EXPECT_EQ(KSI_createFreeformCurveFillet(c.a.bs, nullptr, 1, 1, 0.5, 0, 0, &out), -2);
    EXPECT_EQ(KSI_createFreeformCurveFillet(c.a.bs, c.b.bs, 1, 1, 0.5, 0, 0, nullptr), -1);
    // Modes 2 to 5 hand on to the one-span blend, whose codes are not
    // passed on.
    Spline near(line({1.0005, 0, 0}, {1.0005, 3, 0}));
    EXPECT_EQ(KSI_createFreeformCurveFillet(c.a.bs, near.bs, 1, 0, 1, 0, 2, &out), -3);
    EXPECT_EQ(out, nullptr);
    ASSERT_EQ(KSI_createFreeformCurveFillet(c.a.bs, c.b.bs, 1, 1, 1, 0, 3, &out), 0);
    Spline f(out);
    EXPECT_EQ(f.bs->n, 1);
}

// P1 = (1, 0) with tangent +x, P2 = (0, 1) with tangent +y: h = sqrt(2)/2,
// both lengths clamp to h; the first tangent turns toward P2 (a1 < 0).
TEST(KsiKsFreeformCurveFillet, OneSpanBlendOfEachType)
{
    Corner c(kPi / 2);
    const double h = std::sqrt(0.5);
    struct Case {
        int type;
        double f;
        double s1, s2; // signs of the first tangent (-x) and second (+y) as used
    } cases[] = {{2, 1.0, 1, 1}, {2, 0.5, 1, 1}, {3, 1.0, -1, -1}, {4, 1.0, -1, 1},
                 {5, 1.0, 1, -1}, {9, 1.0, 1, 1}};
    for (const Case &k : cases) {
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_createKsFreeformCurveFillet(c.a.bs, c.b.bs, 1.0, 1.0, k.f, k.type, &out), 0);
        Spline f(out);
        EXPECT_EQ(f.bs->dim, 3);
        EXPECT_EQ(f.bs->m, 3);
        EXPECT_EQ(f.bs->n, 1);
        const std::vector<std::vector<double>> want = {
            {1, 0, 0}, {1 - k.s1 * k.f * h, 0, 0}, {0, 1 - k.s2 * k.f * h, 0}, {0, 1, 0}};
        int i = 0;
        for (ks_cnode *n = f.bs->node0; n && n->Pw; n = n->next, ++i)
            for (int d = 0; d < 3; ++d)
                EXPECT_NEAR(n->Pw[d], want[i][d], 1e-15) << k.type << " " << i;
        EXPECT_EQ(i, 4);
        const std::vector<double> mid = {0.5 * (want[1][0] + want[2][0]), 0.5 * (want[1][1] + want[2][1]), 0};
        EXPECT_EQ(t0_of(f.bs), 0.0);
        EXPECT_NEAR(t1_of(f.bs), dist3(want[0], mid) + dist3(mid, want[3]), 1e-14);
    }
}

// Parallel tangents: the second is reversed when they agree, both lengths
// are half the distance.
TEST(KsiKsFreeformCurveFillet, ParallelTangentsTurnBack)
{
    Spline a(line({-1, 0, 0}, {0, 0, 0})), b(line({-1, 1, 0}, {0, 1, 0}));
    ks_spline *out = nullptr;
    ASSERT_EQ(KSI_createKsFreeformCurveFillet(a.bs, b.bs, 1.0, 1.0, 1.0, 2, &out), 0);
    Spline f(out);
    const double *Q1 = f.bs->node0->next->Pw, *Q2 = f.bs->node0->next->next->Pw;
    EXPECT_NEAR(Q1[0], 0.5, 1e-15);
    EXPECT_NEAR(Q1[1], 0.0, 1e-15);
    EXPECT_NEAR(Q2[0], 0.5, 1e-15);
    EXPECT_NEAR(Q2[1], 1.0, 1e-15);
}

TEST(KsiKsFreeformCurveFillet, Codes)
{
    Corner c(kPi / 2);
    Spline near(line({1.0005, 0, 0}, {1.0005, 3, 0}));
    ks_spline *out = reinterpret_cast<ks_spline *>(&out);
    EXPECT_EQ(KSI_createKsFreeformCurveFillet(c.a.bs, near.bs, 1, 0, 1, 2, &out), -3);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KSI_createKsFreeformCurveFillet(c.a.bs, c.b.bs, 1, 1, 1, 2, nullptr), -1);
    EXPECT_EQ(KSI_createKsFreeformCurveFillet(nullptr, c.b.bs, 1, 1, 1, 2, &out), -2);
    EXPECT_EQ(KSI_createKsFreeformCurveFillet(c.a.bs, c.b.bs, kNaN, 1, 1, 2, &out), -4);
    EXPECT_EQ(out, nullptr);
}

TEST(KsiFindFilletPlane, NormalOfThePlaneOfTheCurves)
{
    double N[3];
    // 2-D curves: the plane is the xy plane.
    Corner c(kPi / 3);
    ASSERT_EQ(KSI_findFilletPlane(c.a.bs, c.b.bs, N), 0);
    EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-15);
    // Two 3-D lines in the plane x + y + z = 1: Newell has no area, the
    // cross products find it.
    const double u = 1 / std::sqrt(3.0);
    Spline a(line({1, 0, 0}, {0, 1, 0}, 3)), b(line({0, 0, 1}, {0.5, 0, 0.5}, 3));
    ASSERT_EQ(KSI_findFilletPlane(a.bs, b.bs, N), 0);
    for (double n : N)
        EXPECT_NEAR(std::fabs(n), u, 1e-15);
    // A planar 3-D polygon: Newell's normal, oriented by the polygon.
    const double pts[4][3] = {{0, 0, 0}, {1, 0, 1}, {1, 1, 1}, {0, 1, 0}};
    ks_cp_list *cpl = ks_bld_cpl(nullptr, nullptr, 4, 3);
    int i = 0;
    for (ks_cpoint *p = cpl->cp1; p; p = p->next, ++i)
        for (int k = 0; k < 3; ++k)
            p->P[k] = pts[i][k];
    Spline poly(ks_bs_linear(cpl));
    ks_db_cpl(&cpl);
    ASSERT_EQ(KSI_findFilletPlane(poly.bs, a.bs, N), 0);
    const double w = std::sqrt(0.5);
    EXPECT_NEAR(std::fabs(N[0]), w, 1e-15);
    EXPECT_NEAR(N[1], 0.0, 1e-15);
    EXPECT_NEAR(std::fabs(N[2]), w, 1e-15);
    EXPECT_NEAR(N[0], -N[2], 1e-15);
    // Collinear lines span no plane.
    Spline d(line({0, 0, 0}, {1, 1, 1}, 3)), e(line({2, 2, 2}, {3, 3, 3}, 3));
    EXPECT_EQ(KSI_findFilletPlane(d.bs, e.bs, N), 1);
    EXPECT_EQ(KSI_findFilletPlane(a.bs, nullptr, N), 1);
    EXPECT_EQ(KSI_findFilletPlane(a.bs, b.bs, nullptr), 1);
}

// The perpendicular corner's quarter circle from (1, 0) to (0, 1) about
// (1, 1).
struct FilletedCorner {
    Corner c{kPi / 2};
    Spline fillet;
    FilletedCorner()
    {
        double t1 = 0.5, t2 = 0.5, r1 = 1, r2 = 1;
        EXPECT_EQ(KSI_createCircularCurveFillet(c.a.bs, c.b.bs, &t1, &t2, &r1, &r2, kZ, 1, &fillet.bs), 0);
    }
};

TEST(KsiTrimCurveToFillet, KeepsThePieceBeyondTheFillet)
{
    FilletedCorner fc;
    ASSERT_NE(fc.fillet.bs, nullptr);
    struct Case {
        std::vector<double> from, to;
        double t;
        bool empty;
        std::vector<double> a, b; // the kept piece's ends
    } cases[] = {
        {{0, 0, 0}, {3, 0, 0}, 1.0, false, {1, 0, 0}, {3, 0, 0}},  // at the start, runs away
        {{3, 0, 0}, {0, 0, 0}, 2.0, false, {3, 0, 0}, {1, 0, 0}},  // at the start, runs toward
        {{0, 0, 0}, {0, 3, 0}, 1.0, false, {0, 1, 0}, {0, 3, 0}},  // at the end, runs away
        {{0, 3, 0}, {0, 0, 0}, 2.0, false, {0, 3, 0}, {0, 1, 0}},  // at the end, runs toward
        {{1, 0, 0}, {-2, 0, 0}, 0.0, true, {}, {}},                // the piece before an end point
        {{4, 0, 0}, {1, 0, 0}, 3.0, false, {4, 0, 0}, {1, 0, 0}},  // the whole curve before t
    };
    for (const Case &k : cases) {
        Spline curve(line(k.from, k.to));
        ks_spline *out = reinterpret_cast<ks_spline *>(&out);
        ASSERT_EQ(KSI_trimCurveToFillet(curve.bs, fc.fillet.bs, k.t, &out), 0) << k.t;
        Spline piece(out);
        if (k.empty) {
            EXPECT_EQ(out, nullptr);
            continue;
        }
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->next, out);
        EXPECT_LT(dist3(point_at(out, t0_of(out)), k.a), 1e-12);
        EXPECT_LT(dist3(point_at(out, t1_of(out)), k.b), 1e-12);
        // The input stays whole.
        EXPECT_LT(dist3(point_at(curve.bs, t0_of(curve.bs)), k.from), 1e-12);
        EXPECT_EQ(curve.bs->next, curve.bs);
    }
}

TEST(KsiTrimCurveToFillet, Codes)
{
    FilletedCorner fc;
    Spline curve(line({0, 0, 0}, {3, 0, 0}));
    ks_spline *out = reinterpret_cast<ks_spline *>(&out);
    EXPECT_EQ(KSI_trimCurveToFillet(curve.bs, fc.fillet.bs, 2.0, &out), -3);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(KSI_trimCurveToFillet(curve.bs, fc.fillet.bs, kNaN, &out), -3);
    EXPECT_EQ(KSI_trimCurveToFillet(nullptr, fc.fillet.bs, 1.0, &out), -2);
    EXPECT_EQ(KSI_trimCurveToFillet(curve.bs, nullptr, 1.0, &out), -2);
    EXPECT_EQ(KSI_trimCurveToFillet(curve.bs, fc.fillet.bs, 1.0, nullptr), -1);
}

TEST(KsiCurveFilletMemory, RefusedAllocationsFailWhole)
{
    Corner c(kPi / 2);
    int what = 0;
    {
        SCOPED_TRACE("circular");
        expect_refusals_fail_whole(
            [&] {
                double t1 = 0.5, t2 = 0.5, r1 = 1, r2 = 1;
                ks_spline *out = nullptr;
                const int code = KSI_createCircularCurveFillet(c.a.bs, c.b.bs, &t1, &t2, &r1, &r2, kZ, 1, &out);
                EXPECT_EQ(code >= 0, out != nullptr);
                return reinterpret_cast<ks_ob *>(out);
            },
            what++);
    }
    for (int mode = 0; mode <= 5; ++mode) {
        SCOPED_TRACE(mode);
        expect_refusals_fail_whole(
            [&] {
                ks_spline *out = nullptr;
                const int code = KSI_createFreeformCurveFillet(c.a.bs, c.b.bs, 1, 1, 0.5, 0.2, mode, &out);
                EXPECT_EQ(code == 0, out != nullptr);
                return reinterpret_cast<ks_ob *>(out);
            },
            what++);
    }
    FilletedCorner fc;
    Spline curve(line({0, 0, 0}, {3, 0, 0}));
    {
        SCOPED_TRACE("trim");
        expect_refusals_fail_whole(
            [&] {
                ks_spline *out = nullptr;
                KSI_trimCurveToFillet(curve.bs, fc.fillet.bs, 1.0, &out);
                return reinterpret_cast<ks_ob *>(out);
            },
            what++);
    }
}

} // namespace
