// Where two lines meet, and the circle through three points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "curve/conics/lines_circles.h"
#include "ks_test.h"
#include "core/tolerance.h"

namespace {

double dist(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}
double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// The output must be a different array from both inputs, because c is filled while a and b are
// still being read.
void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}
// Divides by the Euclidean length of the first n components, so the vector must not be zero.
void unitize(double *v, int n = 3)
{
    double l = 0.0;
    for (int i = 0; i < n; ++i)
        l += v[i] * v[i];
    l = std::sqrt(l);
    for (int i = 0; i < n; ++i)
        v[i] /= l;
}

TEST(RayRay, MeetingLines)
{
    // Two lines of the plane meeting at (2, 3).
    const double s = std::sqrt(0.5);
    // The first line reaches the common point at parameter 2 / s, where (0, 1) moves by (2, 2).
    // The second reaches it at parameter 3, where x = 5 - 3 = 2.
    const double P1[2] = {0, 1}, D1[2] = {s, s}, P2[2] = {5, 3}, D2[2] = {-1, 0};
    double M[2];
    EXPECT_EQ(ks_x_ray_ray(P1, D1, P2, D2, M, 2), 1);
    EXPECT_NEAR(M[0], 2.0, 1e-14);
    EXPECT_NEAR(M[1], 3.0, 1e-14);

    // Random lines through a common point in space; the directions can have
    // any sign (lines, not rays).
    std::mt19937 rng(4130);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 30; ++rep) {
        // X is the expected answer. Both lines are built backwards from it, so no second
        // intersection routine is needed to know the truth.
        const double X[3] = {5 * u(rng), 5 * u(rng), 5 * u(rng)};
        double D[3] = {u(rng), u(rng), u(rng)}, E[3] = {u(rng), u(rng), u(rng)};
        unitize(D);
        unitize(E);
        // These are signed distances from X to the two start points. With a = 2 the line from A
        // meets X at parameter -2, behind its start, which a routine for true rays would miss.
        const double a = 3 * u(rng), b = 3 * u(rng);
        const double A[3] = {X[0] + a * D[0], X[1] + a * D[1], X[2] + a * D[2]};
        const double B[3] = {X[0] + b * E[0], X[1] + b * E[1], X[2] + b * E[2]};
        double Y[3];
        EXPECT_EQ(ks_x_ray_ray(A, D, B, E, Y, 3), 1) << rep;
        EXPECT_NEAR(dist(X, Y, 3), 0.0, 1e-12) << rep;
    }
}

TEST(RayRay, SkewAndParallelLines)
{
    // Skew lines 2 apart: the midpoint of the common perpendicular, 0.
    const double P1[3] = {0, 0, -1}, D1[3] = {1, 0, 0}, P2[3] = {4, 7, 1}, D2[3] = {0, 1, 0};
    // The 9s make the checks below show that M is written even when the answer is 0.
    double M[3] = {9, 9, 9};
    EXPECT_EQ(ks_x_ray_ray(P1, D1, P2, D2, M, 3), 0);
    EXPECT_NEAR(M[0], 4.0, 1e-15);
    EXPECT_NEAR(M[1], 0.0, 1e-15);
    EXPECT_NEAR(M[2], 0.0, 1e-15);
    // Skew by less than the tolerance: they meet.
    const double Q2[3] = {4, 7, -1 + 0.5e-6};
    EXPECT_EQ(ks_x_ray_ray(P1, D1, Q2, D2, M, 3), 1);
    const double R2[3] = {4, 7, -1 + 2e-6};
    EXPECT_EQ(ks_x_ray_ray(P1, D1, R2, D2, M, 3), 0);

    // Parallel lines, even on top of each other, never meet; M is the
    // midpoint of the half-way points and still written.
    const double A[2] = {0, 0}, D[2] = {1, 0}, B[2] = {4, 2}, E[2] = {-1, 0};
    double N[2] = {9, 9};
    EXPECT_EQ(ks_x_ray_ray(A, D, B, E, N, 2), 0);
    EXPECT_NEAR(N[0], 2.0, 1e-15);
    EXPECT_NEAR(N[1], 1.0, 1e-15);
    // C lies on the line through A, so the two lines coincide. The answer is still 0, with the
    // midpoint (2, 0).
    const double C[2] = {4, 0};
    EXPECT_EQ(ks_x_ray_ray(A, D, C, D, N, 2), 0);
    EXPECT_NEAR(N[0], 2.0, 1e-15);
    EXPECT_NEAR(N[1], 0.0, 1e-15);

    // No coordinates: nothing written.
    N[0] = 9;
    EXPECT_EQ(ks_x_ray_ray(A, D, B, E, N, 0), 0);
    EXPECT_EQ(N[0], 9.0);
}

TEST(CircleThreePoints, DocumentedPlaneCircle)
{
    // The points run counter-clockwise over the upper half of the unit circle. (P0 - P1) x (P2 -
    // P1) = (1, -1) x (-1, -1) has z = -1 - 1 = -2, hence the normal (0, 0, -1).
    const double P0[2] = {1, 0}, P1[2] = {0, 1}, P2[2] = {-1, 0};
    double Z[2] = {9, 9}, r = -1, N[3];
    EXPECT_EQ(ks_cir_CrN_3pt(P0, P1, P2, 2, Z, &r, N), 0);
    EXPECT_NEAR(Z[0], 0.0, 1e-15);
    EXPECT_NEAR(Z[1], 0.0, 1e-15);
    EXPECT_NEAR(r, 1.0, 1e-15);
    EXPECT_EQ(N[0], 0.0);
    EXPECT_EQ(N[1], 0.0);
    EXPECT_EQ(N[2], -1.0);
    // Clockwise: the other normal.
    EXPECT_EQ(ks_cir_CrN_3pt(P2, P1, P0, 2, Z, &r, N), 0);
    // Exchanging P0 and P2 swaps the factors of the cross product, which turns its sign.
    EXPECT_EQ(N[2], 1.0);
}

TEST(CircleThreePoints, CollinearPoints)
{
    // P1 and P2 are 1 and 3 times (1, 2, 3). The answer 3 sets the radius to 0 and leaves the
    // centre alone, yet N is still a unit vector perpendicular to that direction.
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 2, 3}, P2[3] = {3, 6, 9};
    double Z[3] = {9, 9, 9}, r = -1, N[3];
    EXPECT_EQ(ks_cir_CrN_3pt(P0, P1, P2, 3, Z, &r, N), 3);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(Z[0], 9.0) << "centre not written";
    EXPECT_NEAR(dot3(N, N), 1.0, 1e-15);
    EXPECT_NEAR(N[0] + 2 * N[1] + 3 * N[2], 0.0, 1e-14) << "ks_nrm_3pt's normal";
    // Plane points on a diagonal, and then one point given three times, get the same answer as
    // collinear points in space.
    const double Q0[2] = {0, 0}, Q1[2] = {1, 1}, Q2[2] = {2, 2};
    EXPECT_EQ(ks_cir_CrN_3pt(Q0, Q1, Q2, 2, Z, &r, N), 3);
    EXPECT_EQ(ks_cir_CrN_3pt(Q0, Q0, Q0, 2, Z, &r, N), 3);
    // One coordinate: always on a line.
    EXPECT_EQ(ks_cir_CrN_3pt(Q0, Q1, Q2, 1, Z, &r, N), 3);
    EXPECT_EQ(Z[0], 9.0);
}

// Random circles in space: centre, radius and normal of the generator.
TEST(CircleThreePoints, RandomCirclesAgainstTheirGenerator)
{
    std::mt19937 rng(14130);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 50; ++rep) {
        double n[3] = {u(rng), u(rng), u(rng)}, E1[3], E2[3];
        unitize(n);
        // Crossing n with the x axis gives a direction in the plane of the circle, provided n is
        // not parallel to that axis. E2 needs no scaling, since n and E1 are perpendicular unit
        // vectors.
        const double h[3] = {1, 0, 0};
        cross(n, h, E1);
        unitize(E1);
        cross(n, E1, E2);
        const double C[3] = {10 * u(rng), 10 * u(rng), 10 * u(rng)};
        // The radius lies between 0.01 and about 10, which is why the tolerances below grow with 1
        // + R.
        const double R = 0.01 + 5 * (u(rng) + 1);
        double P[3][3];
        // The angles cover most of the circle in no fixed order, so the points may run either way
        // round. The normal is therefore compared with one computed from the points and not with
        // n.
        const double a[3] = {3 * u(rng), 3 * u(rng), 3 * u(rng)};
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 3; ++i)
                P[k][i] = C[i] + R * (std::cos(a[k]) * E1[i] + std::sin(a[k]) * E2[i]);
        double Z[3], r, N[3];
        const int res = ks_cir_CrN_3pt(P[0], P[1], P[2], 3, Z, &r, N);
        // Points bunched too closely make the bisectors parallel: 4.
        if (res == 4)
            continue;
        ASSERT_EQ(res, 0) << rep;
        EXPECT_NEAR(dist(Z, C, 3), 0.0, 1e-9 * (1 + R)) << rep;
        EXPECT_NEAR(r, R, 1e-9 * (1 + R)) << rep;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(dist(Z, P[k], 3), r, 1e-9 * (1 + R));
        // The normal of (P0 - P1) x (P2 - P1).
        double A[3], B[3], W[3];
        for (int i = 0; i < 3; ++i) {
            A[i] = P[0][i] - P[1][i];
            B[i] = P[2][i] - P[1][i];
        }
        cross(A, B, W);
        unitize(W);
        EXPECT_NEAR(dot3(N, W), 1.0, 1e-12) << rep;
    }
}

TEST(CircleThreePoints, DegenerateBisectors)
{
    double Z[2] = {9, 9}, r = -1, N[3];
    // Nearly straight: the bisectors do not meet within the tolerance; the
    // centre and radius of their nearest points are still written.
    const double A0[2] = {0, 0}, A1[2] = {1, 1e-9}, A2[2] = {2, 0};
    EXPECT_EQ(ks_cir_CrN_3pt(A0, A1, A2, 2, Z, &r, N), 4);
    EXPECT_NE(Z[0], 9.0);
    EXPECT_GT(r, 0.0);

    // A first chord too short to turn into a bisector direction: 1, Z = P0.
    const double B0[2] = {0, 0}, B1[2] = {1e-17, 0}, B2[2] = {0, 1000};
    Z[0] = Z[1] = 9;
    r = -1;
    EXPECT_EQ(ks_cir_CrN_3pt(B0, B1, B2, 2, Z, &r, N), 1);
    EXPECT_EQ(Z[0], 0.0);
    EXPECT_EQ(Z[1], 0.0);
    EXPECT_EQ(r, 0.0);
    // The second chord: 2.
    const double C0[2] = {0, 1000}, C1[2] = {0, 0}, C2[2] = {1e-17, 0};
    Z[0] = Z[1] = 9;
    EXPECT_EQ(ks_cir_CrN_3pt(C0, C1, C2, 2, Z, &r, N), 2);
    EXPECT_EQ(Z[0], 0.0);
    EXPECT_EQ(Z[1], 1000.0);
    EXPECT_EQ(r, 0.0);
}

// Neither helper allocates.
TEST(CircleThreePoints, NoAllocation)
{
    KsCountingMemory mem;
    // A request for memory would be refused and counted, so the two zeros at the end cover
    // attempts as well as successes.
    mem.refuse_allocations(true);
    // Each point has six coordinates. The circle reads the first three, while the line call below
    // works in all six dimensions.
    double P[3][6] = {{1, 0, 0, 1, 2, 3}, {0, 1, 0, 4, 5, 6}, {-1, 0, 0, 7, 8, 9}};
    double Z[6], r, N[3];
    EXPECT_EQ(ks_cir_CrN_3pt(P[0], P[1], P[2], 3, Z, &r, N), 0);
    double D[6] = {1, 0, 0, 0, 0, 0}, E[6] = {0, 0, 0, 0, 0, 1}, M[6];
    ks_x_ray_ray(P[0], D, P[1], E, M, 6);
    EXPECT_EQ(mem.allocations(), 0);
    EXPECT_EQ(mem.refusals(), 0);
}

} // namespace

// ------------------------------------------------------------------ lines

#include <memory>

#include "object/point/point_list.h"
#include "owned_objects.h"
#include "spline_fixtures.h"

namespace {

struct CplDeleter {
    // ks_db_cpl takes the address of a pointer, so it is given that of the parameter, a local copy
    // of the one the unique_ptr held.
    void operator()(ks_cp_list *l) const { ks_db_cpl(&l); }
};
// Owns a point list for the length of a test. The constructor is not explicit, because the tests
// initialise it with = and braces. The first point sets the dimension, so the braces must hold at
// least one point.
struct KsPointList {
    std::unique_ptr<ks_cp_list, CplDeleter> list;
    KsPointList(std::initializer_list<std::vector<double>> pts)
        : list(ks_bld_cpl(nullptr, nullptr, 0, static_cast<int>(pts.begin()->size())))
    {
        for (const auto &P : pts)
            ks_cpl_app_pt(list.get(), P.data(), static_cast<int>(P.size()));
    }
    ks_cp_list *get() const { return list.get(); }
};

TEST(Lines, TwoPointLineIsParametrisedByArcLength)
{
    // The chord is sqrt(9 + 16) = 5 long, which becomes the last knot when the parameter is arc
    // length.
    const double P[3] = {0, 0, 0}, Q[3] = {3, 4, 0};
    SplinePtr bs(ks_bs_line_2pt(P, Q, 3));
    ASSERT_TRUE(bs);
    EXPECT_EQ(bs->ctype, KS_LINE);
    EXPECT_EQ(bs->m, 1);
    EXPECT_EQ(bs->n, 1);
    EXPECT_EQ(bs->rat, 0);
    EXPECT_EQ(bs->form, 0);
    EXPECT_EQ(spline_knots(bs.get()), (std::vector<double>{0, 5}));
    EXPECT_EQ(control_points(bs.get()), (std::vector<std::vector<double>>{{0, 0, 0}, {3, 4, 0}}));

    // A chord of 1e-7 is too short for a line whose knots come from its length. The variant with
    // given end parameters accepts it, because its knots 2 and 7 do not depend on the distance.
    const double R[3] = {1e-7, 0, 0};
    EXPECT_EQ(ks_bs_line_2pt(P, R, 3), nullptr);
    SplinePtr t(ks_bs_line_t2pt(2, 7, P, R, 3));
    ASSERT_TRUE(t);
    EXPECT_EQ(spline_knots(t.get()), (std::vector<double>{2, 7}));
    const double bad[3] = {NAN, 0, 0};
    EXPECT_EQ(ks_bs_line_2pt(P, bad, 3), nullptr);

    CurvePtr c(ks_crv_line_2pt(P, Q, 3));
    ASSERT_TRUE(c);
    // The splines of a curve form a ring through next, so a lone spline is its own successor.
    EXPECT_EQ(c->bs0->next, c->bs0);
    // The curve builder refuses the short chord even with given parameters, unlike the spline
    // builder above.
    EXPECT_EQ(ks_crv_line_t2pt(0, 1, P, R, 3), nullptr);
    CurvePtr ct(ks_crv_line_t2pt(0, 1, P, Q, 3));
    EXPECT_TRUE(ct);
}

TEST(Lines, PolylineKnotsAreChordLengths)
{
    // The chords are 5 and 2 long, and their running sum gives the knots 0, 5, 7.
    KsPointList three = {{0, 0}, {3, 4}, {3, 6}};
    SplinePtr bs(ks_bs_linear(three.get()));
    ASSERT_TRUE(bs);
    EXPECT_EQ(bs->ctype, 0);
    EXPECT_EQ(bs->n, 2);
    EXPECT_EQ(spline_knots(bs.get()), (std::vector<double>{0, 5, 7}));
    KsPointList two = {{0, 0}, {3, 4}};
    SplinePtr b2(ks_bs_linear(two.get()));
    ASSERT_TRUE(b2);
    EXPECT_EQ(b2->ctype, KS_LINE);
    // The repeated point would make a chord of length 0 and with it two equal knots, and the list
    // is refused.
    KsPointList repeated = {{0, 0}, {3, 4}, {3, 4}};
    EXPECT_EQ(ks_bs_linear(repeated.get()), nullptr);
    KsPointList one = {{0, 0}};
    EXPECT_EQ(ks_bs_linear(one.get()), nullptr);
    EXPECT_EQ(ks_bs_linear(nullptr), nullptr);
    EXPECT_EQ(ks_crv_linear(nullptr), nullptr);
    CurvePtr c(ks_crv_linear(three.get()));
    EXPECT_TRUE(c);

    // Each pass makes a later allocation fail, until k lies beyond the last one and the build
    // succeeds. A refused pass must return null and leave nothing behind.
    for (long k = 0;; ++k) {
        // The counter starts afresh in each pass, after the point list was built, so the live
        // count concerns just the curve of this pass.
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_curve *crv = ks_crv_linear(three.get());
        const bool refused = mem.refusals() > 0;
        if (refused) {
            EXPECT_EQ(crv, nullptr) << k;
        }
        if (crv)
            ks_db_crv(&crv);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

TEST(Lines, CentreOfCurvature)
{
    struct Case {
        std::vector<double> P, D1, D2;
        int result;
        std::vector<double> Z;
        double r;
    };
    // In the first case the speed is 2 and the acceleration 2 is perpendicular to it, so the
    // radius is 2 * 2 / 2 = 2. The third has parallel derivatives and no centre. The fourth has no
    // derivatives at all, and the point itself is the centre, with radius 0.
    const std::vector<Case> cases = {
        // Circle of radius 2 at (2, 0): D1 = (0, 2), D2 = (-2, 0).
        {{2, 0, 0}, {0, 2, 0}, {-2, 0, 0}, 0, {0, 0, 0}, 2},
        // Parabola y = x^2 at 0: radius 1/2, centre (0, 1/2).
        {{0, 0}, {1, 0}, {0, 2}, 0, {0, 0.5}, 0.5},
        {{1, 1, 1}, {1, 2, 3}, {2, 4, 6}, 1, {}, 0},
        {{1, 1, 1}, {0, 0, 0}, {0, 0, 0}, 2, {1, 1, 1}, 0},
    };
    for (const Case &c : cases) {
        const int dim = static_cast<int>(c.P.size());
        std::vector<double> Z(3, -7);
        double r = -7;
        EXPECT_EQ(ks_cen_rad_der(c.P.data(), c.D1.data(), c.D2.data(), Z.data(), &r, dim),
                  c.result);
        // For answer 1 the radius must keep its old value. The expected centre of that case is
        // empty, so the loop below must not index it.
        if (c.result == 1) {
            EXPECT_EQ(r, -7);
            continue;
        }
        for (int i = 0; i < dim; ++i)
            EXPECT_NEAR(Z[static_cast<size_t>(i)], c.Z[static_cast<size_t>(i)], 1e-15);
        EXPECT_NEAR(r, c.r, 1e-15);
    }
    // On a parabola spline y = x^2 over [-1, 1] at x = 0.
    SplinePtr bs(make_spline(2, 2, {-1, -1, 1, 1}, {{-1, 1}, {0, -1}, {1, 1}}));
    ASSERT_TRUE(bs);
    double Z[2], r;
    EXPECT_EQ(ks_cen_rad_bs(bs.get(), 0, Z, &r), 0);
    EXPECT_NEAR(Z[0], 0, 1e-15);
    EXPECT_NEAR(Z[1], 0.5, 1e-15);
    EXPECT_NEAR(r, 0.5, 1e-15);
    EXPECT_EQ(ks_cen_rad_bs(nullptr, 0, Z, &r), 3);
}

} // namespace
