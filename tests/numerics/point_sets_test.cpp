// Point-set geometry: normals, least-squares planes, tangents, arc vertices,
// spheres through points, point-list reversal and planar helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "ks_test.h"
#include "curve/conics/point_sets.h"
#include "numerics/vector.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/point/point_list.h"
#include "core/tolerance.h"
#include "point_chain.h"

namespace {

using V = std::vector<double>;

// Plain 3-D dot product, used to take components along a direction and, with v passed twice,
// squared lengths.
double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
// The coordinate count defaults to 3. Planar callers must pass 2, because their arrays end after
// two values.
double dist(const double *a, const double *b, int n = 3)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}
// Right-handed product a x b. All three components are worked out before c is written, so c may be
// the same array as a or b.
void cross(const double *a, const double *b, double *c)
{
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2],
                 z = a[0] * b[1] - a[1] * b[0];
    c[0] = x;
    c[1] = y;
    c[2] = z;
}
// Scales v to length 1 in place. The length must not be zero, since there is no guard before the
// division.
void unitize(double *v)
{
    const double l = std::sqrt(dot3(v, v));
    for (int i = 0; i < 3; ++i)
        v[i] /= l;
}
// An orthonormal pair (E1, E2) perpendicular to the unit vector n.
void frame(const double *n, double *E1, double *E2)
{
    // The helper axis is x unless n lies close to x, and then it is y. It is therefore never
    // nearly parallel to n: with |n[0]| < 0.9 the product n x a has length above sqrt(1 - 0.81),
    // about 0.44, so the unitize below is well conditioned.
    const double a[3] = {std::fabs(n[0]) < 0.9 ? 1.0 : 0.0, std::fabs(n[0]) < 0.9 ? 0.0 : 1.0, 0.0};
    cross(n, a, E1);
    unitize(E1);
    // No second unitize is needed, because n and E1 are already unit and perpendicular. E1 x E2
    // gives n back, so an angle growing from E1 towards E2 turns counter-clockwise about n.
    cross(n, E1, E2);
}

TEST(PointSetsTest, NormalOfThreePoints)
{
    const double X[3] = {1, 0, 0}, O[3] = {0, 0, 0}, Y[3] = {0, 1, 0};
    double N[3];
    // The middle point is the corner and the normal runs along (P0 - P1) x (P2 - P1). Here (1,0,0)
    // x (0,1,0) gives exactly (0,0,1), and swapping the outer points flips the sign.
    EXPECT_EQ(ks_nrm_3pt(X, O, Y, 3, N), 0);
    EXPECT_EQ(N[0], 0.0);
    EXPECT_EQ(N[1], 0.0);
    EXPECT_EQ(N[2], 1.0);
    EXPECT_EQ(ks_set_nrm_3pt(Y, O, X, N), 0);
    EXPECT_EQ(N[2], -1.0);

    // Collinear points: 1 and a unit normal perpendicular to them.
    const double A[3] = {1, 2, 3}, B[3] = {2, 4, 6}, C[3] = {4, 8, 12};
    EXPECT_EQ(ks_nrm_3pt(A, B, C, 3, N), 1);
    EXPECT_NEAR(ks_v_len(N, 3), 1.0, 1e-15);
    // The points are multiples of (1,2,3), so a zero dot product with that vector shows that N is
    // perpendicular to their line.
    EXPECT_NEAR(N[0] + 2 * N[1] + 3 * N[2], 0.0, 1e-15);
    // P0 on P1: the chord is taken from P2.
    EXPECT_EQ(ks_nrm_3pt(B, B, C, 3, N), 1);
    EXPECT_NEAR(N[0] + 2 * N[1] + 3 * N[2], 0.0, 1e-15);
    EXPECT_NEAR(ks_v_len(N, 3), 1.0, 1e-15);
    // All three the same point.
    EXPECT_EQ(ks_nrm_3pt(A, A, A, 3, N), 1);
    // With no direction at all to work from, the result is exactly the z axis, still under return
    // code 1.
    EXPECT_EQ(N[2], 1.0);
}

TEST(PointSetsTest, NormalOfThreePlanePoints)
{
    const double X[2] = {1, 0}, O[2] = {0, 0}, Y[2] = {0, 1};
    double N[3];
    // The arrays hold two values each, so the dimension argument has to keep the routine from
    // reading a third. N is still 3-D and only its z sign tells the direction of the turn.
    EXPECT_EQ(ks_nrm_3pt(X, O, Y, 2, N), 0);
    EXPECT_EQ(N[2], 1.0);
    EXPECT_EQ(ks_nrm_3pt(Y, O, X, 2, N), 0);
    EXPECT_EQ(N[2], -1.0);
    const double Z[2] = {2, 0};
    EXPECT_EQ(ks_nrm_3pt(X, O, Z, 2, N), 1);
    EXPECT_EQ(N[2], 1.0) << "a straight turn counts as positive";
    // One coordinate: always a line, nothing read beyond it.
    const double a = 1, b = 0, c = 2;
    // Each argument is the address of a single double. The line runs along x, so a perpendicular
    // normal must have a zero x component.
    EXPECT_EQ(ks_nrm_3pt(&a, &b, &c, 1, N), 1);
    EXPECT_NEAR(ks_v_len(N, 3), 1.0, 1e-15);
    EXPECT_EQ(N[0], 0.0);
}

} // namespace

namespace {

// ------------------------------------------------------------------ planes

struct Cloud {
    // Owns the coordinates, one three-element vector per point.
    std::vector<V> pts;
    std::vector<double *> ptrs;
    void add(double x, double y, double z) { pts.push_back({x, y, z}); }
    // Builds the double-pointer array that the plane routine takes. It is rebuilt on each call so
    // that points added since the last call are included. The returned array is good only until
    // the next get() or the end of the Cloud, and the coordinates stay owned by pts.
    double *const *get()
    {
        ptrs.clear();
        for (auto &p : pts)
            ptrs.push_back(p.data());
        return ptrs.data();
    }
    int n() const { return static_cast<int>(pts.size()); }
};

TEST(PlaneOfPoints, FourCoplanarPointsGiveThePlaneNormal)
{
    Cloud c;
    c.add(0, 0, 0);
    c.add(1, 0, 0);
    c.add(1, 1, 0);
    c.add(0, 1, 0);
    double Q[3], N[3];
    // 9 is none of the status values expected in these tests (0, 1 and -1), so the check that
    // follows shows the call really wrote a status.
    int status = 9;
    EXPECT_EQ(ks_plane_pts(c.n(), c.get(), Q, N, &status), 0.0);
    EXPECT_EQ(status, 0);
    EXPECT_DOUBLE_EQ(Q[0], 0.5);
    EXPECT_DOUBLE_EQ(Q[1], 0.5);
    EXPECT_EQ(Q[2], 0.0);
    // The sign of a fitted normal is not fixed, so only the size of its z component is compared.
    EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-15);

    // Tilted: four points of the plane x + 2y + 2z = 3, not on a line.
    Cloud t;
    t.add(3, 0, 0);
    t.add(1, 1, 0);
    t.add(1, 0, 1);
    t.add(-1, 1, 1);
    status = 9;
    EXPECT_NEAR(ks_plane_pts(t.n(), t.get(), Q, N, &status), 0.0, 1e-12);
    EXPECT_EQ(status, 0);
    // (1,2,2) has length 3, so the dot product divided by 3 is the cosine between N and the true
    // normal. It must be 1 up to sign.
    EXPECT_NEAR(std::fabs(N[0] + 2 * N[1] + 2 * N[2]) / 3.0, 1.0, 1e-12);
    EXPECT_NEAR(dot3(N, N), 1.0, 1e-14);
    // The centroid is (1, 0.5, 0.5), and 1 + 2 * 0.5 + 2 * 0.5 = 3 satisfies the plane equation.
    EXPECT_NEAR(Q[0] + 2 * Q[1] + 2 * Q[2], 3.0, 1e-14) << "the centroid lies in the plane";
}

TEST(PlaneOfPoints, IllDeterminedSets)
{
    double Q[3], N[3];
    int status = 9;
    // Collinear points: status 1.
    Cloud line;
    // Every step is (1, 2, -1), which is the direction the normal is tested against below. Any
    // plane containing the line fits equally well, so the normal is not determined.
    for (int k = 0; k < 5; ++k)
        line.add(1 + k, 2 + 2 * k, 3 - k);
    ks_plane_pts(line.n(), line.get(), Q, N, &status);
    EXPECT_EQ(status, 1);
    EXPECT_NEAR(N[0] + 2 * N[1] - N[2], 0.0, 1e-12) << "still perpendicular to the line";
    // The six vertices of an octahedron spread alike in every direction.
    Cloud oct;
    // Generates +1 and -1 on each axis in turn, which gives six points with the origin as
    // centroid.
    for (int a = 0; a < 3; ++a)
        for (int s = -1; s <= 1; s += 2) {
            double P[3] = {0, 0, 0};
            P[a] = s;
            oct.add(P[0], P[1], P[2]);
        }
    status = 9;
    const double rms = ks_plane_pts(oct.n(), oct.get(), Q, N, &status);
    EXPECT_EQ(status, 1);
    // For any unit N the squared distances add up to 2 * (Nx^2 + Ny^2 + Nz^2) = 2. Over six points
    // that is a mean of 1/3, so the RMS is the same whichever normal is picked.
    EXPECT_NEAR(rms, std::sqrt(1.0 / 3.0), 1e-15);
    // One point: no spread at all.
    Cloud one;
    one.add(4, 5, 6);
    status = 9;
    // The point itself comes back as the centroid with a zero residual. N is arbitrary here but
    // must still be a unit vector.
    EXPECT_EQ(ks_plane_pts(1, one.get(), Q, N, &status), 0.0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Q[0], 4.0);
    EXPECT_NEAR(dot3(N, N), 1.0, 1e-15);
}

// No points: -1 at once; no centroid is formed from a division by zero.
TEST(PlaneOfPoints, NoPointsIsShortInput)
{
    // The sevens are markers: finding them unchanged afterwards shows that the refused call wrote
    // neither Q nor N.
    double Q[3] = {7, 7, 7}, N[3] = {7, 7, 7};
    int status = 9;
    EXPECT_EQ(ks_plane_pts(0, nullptr, Q, N, &status), 0.0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(Q[0], 7.0);
    EXPECT_EQ(N[0], 7.0);
    status = 9;
    // A negative count must be turned away just like zero, before the null array is touched.
    EXPECT_EQ(ks_plane_pts(-4, nullptr, Q, N, &status), 0.0);
    EXPECT_EQ(status, -1);
    status = 9;
    EXPECT_EQ(ks_plane_cpts(0, nullptr, Q, N, &status), 0.0);
    EXPECT_EQ(status, -1);
    EXPECT_EQ(Q[0], 7.0);
}

// Noisy samples of known planes, some far from the origin: the normal is the
// generating one, the answer the RMS of the residuals measured directly.
TEST(PlaneOfPoints, NoisyPlanesAgainstTheirGenerator)
{
    // A fixed seed makes the same sequence come back on every run, so a failing rep number can be
    // reproduced.
    std::mt19937 rng(1106);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 40; ++rep) {
        double n[3] = {u(rng), u(rng), u(rng)};
        unitize(n);
        double E1[3], E2[3];
        frame(n, E1, E2);
        // Every fourth rep puts the origin up to 1e4 away on each axis. Those reps (3, 7, 11 and
        // so on) are odd, so the far planes also carry noise; the exact planes are all near ones.
        const double offset = rep % 4 == 3 ? 1e4 : 10.0;
        const double O[3] = {offset * u(rng), offset * u(rng), offset * u(rng)};
        const double noise = rep % 2 ? 1e-3 : 0.0;
        Cloud c;
        const int count = 5 + rep;
        for (int k = 0; k < count; ++k) {
            // The spread is up to 5 along E1 and 2 along E2, against at most 1e-3 along n. The
            // direction of least spread is therefore clearly n, and the two in-plane directions
            // are not alike either.
            const double a = 5 * u(rng), b = 2 * u(rng), h = noise * u(rng);
            c.add(O[0] + a * E1[0] + b * E2[0] + h * n[0], O[1] + a * E1[1] + b * E2[1] + h * n[1],
                  O[2] + a * E1[2] + b * E2[2] + h * n[2]);
        }
        double Q[3], N[3];
        int status = 9;
        const double rms = ks_plane_pts(count, c.get(), Q, N, &status);
        ASSERT_EQ(status, 0) << rep;
        EXPECT_NEAR(dot3(N, N), 1.0, 1e-12);
        // Centroid.
        double G[3] = {0, 0, 0};
        for (auto &p : c.pts)
            for (int i = 0; i < 3; ++i)
                G[i] += p[i] / count;
        // Round-off in a mean grows with the size of the coordinates, so the tolerance does too:
        // about 1e-11 for the near planes and 1e-8 for the far ones.
        EXPECT_NEAR(dist(Q, G), 0.0, 1e-12 * (1 + offset));
        // Residuals: the plane found fits at least as well as the generator
        // and its normal is the generator's within the noise.
        double s_found = 0.0, s_gen = 0.0;
        for (auto &p : c.pts) {
            const double d[3] = {p[0] - Q[0], p[1] - Q[1], p[2] - Q[2]};
            // Both sums measure from the found centroid Q, so they differ only in the normal used.
            // A least-squares normal gives the smallest such sum, hence s_found may not exceed
            // s_gen.
            s_found += dot3(d, N) * dot3(d, N);
            s_gen += dot3(d, n) * dot3(d, n);
        }
        // The relative slack covers rounding in the sums. The absolute 1e-20 is for noise-free
        // reps, where both sums are nothing but round-off and their order means little.
        EXPECT_LE(s_found, s_gen * (1 + 1e-9) + 1e-20);
        EXPECT_NEAR(rms, std::sqrt(s_found / count), 1e-7 * (1 + offset)) << rep;
        // The absolute value allows either sign of N. A cosine above 1 - 1e-5 keeps the angle
        // below about 0.0045 radians, which leaves room for noise of 1e-3 over a width of a few
        // units.
        EXPECT_GT(std::fabs(dot3(N, n)), 1 - (noise > 0 ? 1e-5 : 1e-12)) << rep;
    }
}

TEST(PlaneOfPoints, ChainsAndLists)
{
    // The last two points lie off z = 1, so the residual is not zero and comparing the three input
    // forms is a real test.
    const std::vector<V> pts = {{0, 0, 1}, {2, 0, 1}, {2, 3, 1}, {0, 3, 1.5}, {1, 1, 0.8}};
    Cloud c;
    for (auto &p : pts)
        c.add(p[0], p[1], p[2]);
    double Qa[3], Na[3], Qb[3], Nb[3];
    int sa = 9, sb = 9;
    const double ra = ks_plane_pts(5, c.get(), Qa, Na, &sa);
    PointChain chain(pts);
    const double rb = ks_plane_cpts(5, chain.head(), Qb, Nb, &sb);
    // Exact equality is intended. The chain form must give bit for bit the answer of the array
    // form, not just a close one.
    EXPECT_EQ(ra, rb);
    EXPECT_EQ(sa, sb);
    // Kept aside because sa is overwritten by the four-point run before the list form is compared
    // with the five-point result.
    const int s5 = sa;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Qa[i], Qb[i]);
        EXPECT_EQ(Na[i], Nb[i]);
    }
    // Fewer cells than asked: -1, nothing written.
    double Q[3] = {7, 7, 7}, N[3] = {7, 7, 7};
    sb = 9;
    // The chain has five cells and six are asked for, so the routine has to notice the end of the
    // chain before it writes Q or N.
    EXPECT_EQ(ks_plane_cpts(6, chain.head(), Q, N, &sb), 0.0);
    EXPECT_EQ(sb, -1);
    EXPECT_EQ(Q[0], 7.0);
    // Only the first n cells count.
    sb = 9;
    const double r4 = ks_plane_cpts(4, chain.head(), Qb, Nb, &sb);
    sa = 9;
    // The array form with the same first four points is the reference; the fifth cell is still
    // linked but must have no influence.
    EXPECT_EQ(r4, ks_plane_pts(4, c.get(), Qa, Na, &sa));
    EXPECT_EQ(Qa[2], Qb[2]);

    // A list of 3-D points; other dimensions and no list: -1.
    ks_cp_list *cpl = ks_bld_cpl(nullptr, nullptr, 5, 3);
    ASSERT_NE(cpl, nullptr);
    int k = 0;
    // The cells are filled in chain order with k in step, so the list holds the same points in the
    // same order as the array. That is needed for the exact comparison with ra.
    for (ks_cpoint *cp = cpl->cp1; cp; cp = cp->next, ++k)
        for (int i = 0; i < 3; ++i)
            cp->P[i] = pts[k][i];
    sb = 9;
    EXPECT_EQ(ks_plane_cpl(cpl, Qb, Nb, &sb), ra);
    EXPECT_EQ(sb, s5);
    ks_db_cpl(&cpl);
    // Same number of points but dimension 2, so only the dimension can be the cause of the
    // refusal.
    ks_cp_list *flat = ks_bld_cpl(nullptr, nullptr, 5, 2);
    ASSERT_NE(flat, nullptr);
    sb = 9;
    EXPECT_EQ(ks_plane_cpl(flat, Q, N, &sb), 0.0);
    EXPECT_EQ(sb, -1);
    ks_db_cpl(&flat);
    sb = 9;
    EXPECT_EQ(ks_plane_cpl(nullptr, Q, N, &sb), 0.0);
    EXPECT_EQ(sb, -1);
}

// Non-finite coordinates: the eigen-solution cannot converge, and the plane
// is refused after a bounded number of rotations.
TEST(PlaneOfPoints, NonFinitePointsAreRefused)
{
    Cloud c;
    c.add(0, 0, 0);
    c.add(1, 0, 0);
    c.add(0, NAN, 0);
    c.add(0, 1, INFINITY);
    double Q[3], N[3];
    int status = 9;
    // The count of 3 leaves the infinite fourth point out, so this call meets the NaN alone.
    // Infinity is tried separately with the second cloud.
    EXPECT_EQ(ks_plane_pts(3, c.get(), Q, N, &status), 0.0);
    EXPECT_EQ(status, -1);
    status = 9;
    Cloud d;
    d.add(0, 0, 0);
    d.add(1, 0, 0);
    d.add(0, 1, INFINITY);
    EXPECT_EQ(ks_plane_pts(3, d.get(), Q, N, &status), 0.0);
    EXPECT_EQ(status, -1);
}

// --------------------------------------------------------------- tangents

// Circumcentre of three 3-D points, computed from the standard formula.
void circumcentre(const double *a, const double *b, const double *c, double *C)
{
    // With u and v the edges from a, and w = u x v, the centre is a + (|v|^2 (w x u) + |u|^2 (v x
    // w)) / (2 |w|^2). For (1,0), (0,1), (-1,0): w = (0,0,2), the bracket is (-8,0,0) and the
    // divisor 8, so the centre is (1,0) + (-1,0), the origin. The points must not be collinear, or
    // w and the divisor vanish.
    const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    double w[3], x1[3], x2[3];
    cross(u, v, w);
    cross(w, u, x1);
    cross(v, w, x2);
    const double d = 2 * dot3(w, w);
    for (int i = 0; i < 3; ++i)
        C[i] = a[i] + (dot3(v, v) * x1[i] + dot3(u, u) * x2[i]) / d;
}

TEST(CircleTangent, DocumentedQuarter)
{
    const double P0[2] = {1, 0}, P1[2] = {0, 1}, P2[2] = {-1, 0};
    double T[2];
    int err = 9;
    // The first argument picks the point at which the tangent is taken. The three points run
    // counter-clockwise on the unit circle, so the tangents are (0,1), (-1,0) and (0,-1) in turn.
    ks_set_cir_tan_3pt(0, P0, P1, P2, T, 2, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(T[0], 0.0, 1e-15);
    EXPECT_NEAR(T[1], 1.0, 1e-15);
    ks_set_cir_tan_3pt(1, P0, P1, P2, T, 2, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(T[0], -1.0, 1e-15);
    EXPECT_NEAR(T[1], 0.0, 1e-15);
    ks_set_cir_tan_3pt(2, P0, P1, P2, T, 2, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(T[0], 0.0, 1e-15);
    EXPECT_NEAR(T[1], -1.0, 1e-15);
}

// Random circles in space: the tangent at each point is unit, perpendicular
// to the radius and turns the way P0 -> P1 -> P2 runs.
TEST(CircleTangent, RandomCirclesAgainstTheCentre)
{
    std::mt19937 rng(2106);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 50; ++rep) {
        const double P[3][3] = {{u(rng), u(rng), u(rng)}, {u(rng), u(rng), u(rng)},
                                {u(rng), u(rng), u(rng)}};
        double C[3], turn[3];
        circumcentre(P[0], P[1], P[2], C);
        const double a[3] = {P[1][0] - P[0][0], P[1][1] - P[0][1], P[1][2] - P[0][2]};
        const double b[3] = {P[2][0] - P[1][0], P[2][1] - P[1][1], P[2][2] - P[1][2]};
        // The cross product of the two successive chords is the axis about which P0 -> P1 -> P2
        // turns counter-clockwise.
        cross(a, b, turn);
        unitize(turn);
        for (int k = 0; k < 3; ++k) {
            double T[3];
            int err = 9;
            ks_set_cir_tan_3pt(k, P[0], P[1], P[2], T, 3, &err);
            ASSERT_EQ(err, 0);
            const double R[3] = {P[k][0] - C[0], P[k][1] - C[1], P[k][2] - C[2]};
            double expect[3];
            // Axis x radius is the direction of motion at the point. This fixes the sign of the
            // tangent as well as its line, which a plain perpendicularity test would not.
            cross(turn, R, expect);
            unitize(expect);
            // The bound is looser than pure round-off because a random triple can be nearly
            // collinear, which makes the centre less accurate.
            EXPECT_NEAR(dist(T, expect), 0.0, 1e-9) << rep << " " << k;
        }
    }
}

TEST(CircleTangent, DegeneratePoints)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {3, 0, 0}, near0[3] = {1e-7, 0, 0};
    double T[3];
    int err = 9;
    // r = P2 on p = P0: e below the tolerance; T = v = P1 - P0 (the longer).
    ks_set_cir_tan_3pt(0, P0, P1, near0, T, 3, &err);
    EXPECT_EQ(err, 1);
    // In the degenerate case T is the raw chord, not a unit vector: its length of 3 comes through
    // unchanged.
    EXPECT_EQ(T[0], 3.0);
    // q on p: T = u = p - r.
    ks_set_cir_tan_3pt(0, P0, near0, P1, T, 3, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(T[0], -3.0);
    // q on r (|q - r| too short) with d, e fine: T = the longer, v on a tie.
    const double Q1[3] = {1, 1, 0}, Q2[3] = {1, 1, 0};
    ks_set_cir_tan_3pt(0, P0, Q1, Q2, T, 3, &err);
    EXPECT_EQ(err, 1);
    // P0 is equally far from the two coincident points, and the result is P0 - P2 = (-1, -1, 0),
    // again not scaled to unit length.
    EXPECT_EQ(T[0], -1.0) << "d = e: u";
    EXPECT_EQ(T[1], -1.0);
    // No such point: degenerate, T zero.
    T[0] = T[1] = T[2] = 5;
    // Valid indices are 0, 1 and 2. T is filled with fives first, so the zeros found afterwards
    // must have been written by the call.
    ks_set_cir_tan_3pt(3, P0, P1, Q1, T, 3, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(T[0], 0.0);
    EXPECT_EQ(T[2], 0.0);
    ks_set_cir_tan_3pt(-1, P0, P1, Q1, T, 3, &err);
    EXPECT_EQ(err, 1);
}

// The end tangent of the cubic through four points at chord-length
// parameters, against the derivative of the Lagrange interpolant.
void lagrange_end_tangent(const std::vector<V> &P, int end, double *T)
{
    // Parameters follow the chord lengths, scaled so that the last one is 1. Chords of 3, 3 and 3
    // give L = 9 and t = 0, 1/3, 2/3, 1. No two neighbouring points may coincide, because equal
    // parameters would make a denominator zero.
    const double d1 = dist(P[0].data(), P[1].data()), d2 = dist(P[1].data(), P[2].data()),
                 d3 = dist(P[2].data(), P[3].data());
    const double L = d1 + d2 + d3;
    const double t[4] = {0, d1 / L, (d1 + d2) / L, 1};
    const double x = end == 0 ? 0.0 : 1.0;
    for (int c = 0; c < 3; ++c)
        T[c] = 0;
    for (int i = 0; i < 4; ++i) {
        // L_i'(x) = sum over j != i of prod over m != i, j of (x - t_m), over
        // prod over m != i of (t_i - t_m).
        double den = 1, num = 0;
        for (int m = 0; m < 4; ++m)
            if (m != i)
                den *= t[i] - t[m];
        // The product rule: each pass leaves out one further factor j, multiplies the remaining
        // two at x and adds the result to the numerator.
        for (int j = 0; j < 4; ++j) {
            if (j == i)
                continue;
            double prod = 1;
            for (int m = 0; m < 4; ++m)
                if (m != i && m != j)
                    prod *= x - t[m];
            num += prod;
        }
        for (int c = 0; c < 3; ++c)
            T[c] += P[i][c] * num / den;
    }
    // Only the direction is compared. Unitizing removes the scale that depends on whether the
    // parameter runs to 1 or to the total length.
    unitize(T);
}

TEST(CubicEndTangent, AgainstTheInterpolant)
{
    // Equally spaced collinear points: their direction at both ends.
    const double A[3] = {1, 1, 1}, B[3] = {2, 3, 3}, C[3] = {3, 5, 5}, D[3] = {4, 7, 7};
    double T[3];
    int err = 9;
    ks_set_cub_dP_4pt(0, A, B, C, D, T, 3, &err);
    EXPECT_EQ(err, 0);
    // The common step is (1,2,2) of length 3, so the unit direction is (1/3, 2/3, 2/3) at either
    // end.
    EXPECT_NEAR(T[0], 1 / 3.0, 1e-14);
    EXPECT_NEAR(T[1], 2 / 3.0, 1e-14);
    EXPECT_NEAR(T[2], 2 / 3.0, 1e-14);
    err = 9;
    ks_set_cub_dP_4pt(1, A, B, C, D, T, 3, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(T[0], 1 / 3.0, 1e-14);
    EXPECT_NEAR(T[1], 2 / 3.0, 1e-14);

    std::mt19937 rng(3106);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 40; ++rep) {
        std::vector<V> P(4, V(3));
        for (auto &p : P)
            for (double &x : p)
                x = u(rng);
        for (int end = 0; end < 2; ++end) {
            double expect[3];
            lagrange_end_tangent(P, end, expect);
            ks_set_cub_dP_4pt(end, P[0].data(), P[1].data(), P[2].data(), P[3].data(), T, 3,
                              &err);
            EXPECT_EQ(err, 0);
            EXPECT_NEAR(dist(T, expect), 0.0, 1e-9) << rep << " " << end;
        }
    }
}

TEST(CubicEndTangent, DegenerateChords)
{
    const double P[3] = {1, 2, 3};
    // T has room for two values only although P has three, so the dimension argument also limits
    // what may be written.
    double T[2] = {5, 5};
    int err = 9;
    // All four on one point: 1 and T zero.
    ks_set_cub_dP_4pt(0, P, P, P, P, T, 2, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(T[0], 0.0);
    EXPECT_EQ(T[1], 0.0);

    // Two points on one: the circle through P0, M and P3 instead, err 2.
    const double A[2] = {1, 0}, B[2] = {0, 1}, C[2] = {-1, 0};
    double expect[2];
    int e2 = 9;
    ks_set_cub_dP_4pt(0, A, A, B, C, T, 2, &err); // P0 = P1: M = P2
    EXPECT_EQ(err, 2);
    // The expected value comes from the circle routine itself with the three distinct points.
    // Exact equality then shows that the cubic routine falls back to that same calculation.
    ks_set_cir_tan_3pt(0, A, B, C, expect, 2, &e2);
    EXPECT_EQ(T[0], expect[0]);
    EXPECT_EQ(T[1], expect[1]);
    ks_set_cub_dP_4pt(1, A, B, B, C, T, 2, &err); // P1 = P2: M = P2
    EXPECT_EQ(err, 2);
    // End 1 of the cubic is P3, which is the third of the three circle points, hence index 2 here.
    ks_set_cir_tan_3pt(2, A, B, C, expect, 2, &e2);
    EXPECT_EQ(T[0], expect[0]);
    EXPECT_EQ(T[1], expect[1]);
    EXPECT_NEAR(T[1], -1.0, 1e-15) << "at P3 along the way P0 -> P3";
    ks_set_cub_dP_4pt(0, A, B, C, C, T, 2, &err); // P2 = P3: M = P1
    EXPECT_EQ(err, 2);
    ks_set_cir_tan_3pt(0, A, B, C, expect, 2, &e2);
    EXPECT_EQ(T[0], expect[0]);
    EXPECT_EQ(T[1], expect[1]);
    // The circle's own degeneracy does not show: err stays 2.
    ks_set_cub_dP_4pt(0, A, A, A, C, T, 2, &err);
    EXPECT_EQ(err, 2);
}

// ------------------------------------------------------------ arc vertices

struct ErrorSeen {
    // The members are static because the hook is installed as a plain function pointer with no
    // object attached. They hold the arguments of the latest call, while calls counts them all
    // since SetUp.
    static int routine, location, kind, severity, calls;
    static int hook(int r, int l, int k, int s, int *err)
    {
        routine = r;
        location = l;
        kind = k;
        severity = s;
        ++calls;
        *err = r;
        return r;
    }
};
int ErrorSeen::routine, ErrorSeen::location, ErrorSeen::kind, ErrorSeen::severity,
    ErrorSeen::calls;

// Replaces the global error hook with the recorder for the length of one test, so that tests can
// check whether an error was reported and with which arguments.
struct ArcVertex : ::testing::Test {
    ks_error_fn saved = nullptr;
    void SetUp() override
    {
        // Only the counter is reset. The other recorded values may be left from an earlier test,
        // so they mean something only once calls is above 0.
        ErrorSeen::calls = 0;
        saved = ks_error;
        ks_error = ErrorSeen::hook;
    }
    // GoogleTest runs TearDown even after a failed ASSERT in the test body, so the previous hook
    // is put back in either case and later tests are not affected.
    void TearDown() override { ks_error = saved; }
};

TEST_F(ArcVertex, QuarterCircle)
{
    const double P0[3] = {1, 0, 0}, P1[3] = {0, 1, 0}, Q[3] = {0, 0, 0};
    // Inside this test V is the vertex array and hides the file-wide alias V for a vector of
    // doubles.
    double V[3], w = 0;
    int err = 9;
    // The vertex is where the tangents at the two arc ends meet. For this quarter they are x = 1
    // and y = 1, which meet in (1,1), and the weight is the cosine of half the opening, cos 45
    // degrees.
    ks_pt_elp_vtx_3d(P0, P1, Q, V, &w, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(V[0], 1.0, 1e-15);
    EXPECT_NEAR(V[1], 1.0, 1e-15);
    EXPECT_NEAR(V[2], 0.0, 1e-15);
    EXPECT_NEAR(w, 1 / std::sqrt(2.0), 1e-15);
    EXPECT_EQ(ErrorSeen::calls, 0);
}

// Arcs of every opening below a half turn, in random planes: V on the
// bisector at r / cos(a/2) from the centre and w = cos(a/2).
TEST_F(ArcVertex, RandomArcs)
{
    std::mt19937 rng(4106);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 40; ++rep) {
        double n[3] = {u(rng), u(rng), u(rng)}, E1[3], E2[3];
        unitize(n);
        frame(n, E1, E2);
        const double Q[3] = {3 * u(rng), 3 * u(rng), 3 * u(rng)};
        const double r = 0.1 + 2 * (u(rng) + 1);
        // The opening grows from 0.0875 at rep 0 to 3.0125 at rep 39. It stays below pi, where the
        // end tangents become parallel and have no meeting point.
        const double a = 0.05 + 3.0 * (rep + 0.5) / 40.0; // up to about 3.1
        const double a0 = 3 * u(rng);
        double P0[3], P1[3], M[3];
        for (int i = 0; i < 3; ++i) {
            P0[i] = Q[i] + r * (std::cos(a0) * E1[i] + std::sin(a0) * E2[i]);
            P1[i] = Q[i] + r * (std::cos(a0 + a) * E1[i] + std::sin(a0 + a) * E2[i]);
            M[i] = Q[i] + r / std::cos(a / 2) *
                              (std::cos(a0 + a / 2) * E1[i] + std::sin(a0 + a / 2) * E2[i]);
        }
        double V[3], w = 0;
        int err = 9;
        ks_pt_elp_vtx_3d(P0, P1, Q, V, &w, &err);
        EXPECT_EQ(err, 0);
        // The vertex moves away as the arc nears a half turn, to about 15 radii at the largest
        // opening, so the tolerance is scaled with its distance from the centre.
        EXPECT_NEAR(dist(V, M), 0.0, 1e-9 * r / std::cos(a / 2)) << rep;
        EXPECT_NEAR(w, std::cos(a / 2), 1e-9) << rep;
    }
    EXPECT_EQ(ErrorSeen::calls, 0);
}

TEST_F(ArcVertex, DegenerateArcs)
{
    // A half circle: the centre lies on the chord; nothing is written.
    const double P0[3] = {1, 0, 0}, P1[3] = {-1, 0, 0}, Q[3] = {0, 0, 0};
    double V[3] = {7, 7, 7}, w = 7;
    int err = 9;
    // An exact half circle is not treated as an error: err is 0 and the hook stays silent. A
    // caller can tell it only by V and w being left as they were.
    ks_pt_elp_vtx_3d(P0, P1, Q, V, &w, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(V[0], 7.0);
    EXPECT_EQ(w, 7.0);
    EXPECT_EQ(ErrorSeen::calls, 0);

    // Just short of a half circle the tangents count as parallel and their
    // meeting point falls on the centre: reported, w = 1.
    const double P1b[3] = {-1, 1e-13, 0};
    ks_pt_elp_vtx_3d(P0, P1b, Q, V, &w, &err);
    // The caller sees 1 here, not the routine number 1141 that the hook stores through its own err
    // pointer.
    EXPECT_EQ(err, 1);
    EXPECT_EQ(w, 1.0);
    EXPECT_EQ(ErrorSeen::calls, 1);
    EXPECT_EQ(ErrorSeen::routine, 1141);
    EXPECT_EQ(ErrorSeen::location, 1);
    EXPECT_EQ(ErrorSeen::kind, 904);
    EXPECT_EQ(ErrorSeen::severity, 1);
    EXPECT_LT(dist(V, Q), KS_tol_dist2);
}

// ------------------------------------------------------ spheres and circles

struct Pts {
    std::vector<V> v;
    // Points into the coordinate buffers held by v. Moving a Pts hands those buffers over and
    // keeps the pointers good; a copy would still point into the source, so a Pts should be moved
    // and not copied.
    std::vector<double *> p;
    explicit Pts(std::vector<V> pts) : v(std::move(pts))
    {
        for (auto &x : v)
            p.push_back(x.data());
    }
    double *const *get() { return p.data(); }
};

TEST(SphereThroughPoints, GivenCentreOrRadius)
{
    Pts pts({{3, 4, 0}, {0, 0, 5}});
    double Q[3] = {0, 0, 0}, r = 0;
    // Type 1 takes Q as the centre and returns the radius. Both points lie at distance 5 from the
    // origin.
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(pts.get(), Q, &r, 1), 0);
    EXPECT_DOUBLE_EQ(r, 5.0);

    // Type 2: r given, Q a reference point; the centre lies at r from P0 on
    // the far side from the reference.
    double R[3] = {0, 0, 0};
    r = 2;
    // Q is both input and output for this type. From the reference (0,0,0) to P0 = (3,4,0) the
    // direction is (0.6, 0.8, 0), so two units further on is (4.2, 5.6, 0).
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(pts.get(), R, &r, 2), 0);
    EXPECT_DOUBLE_EQ(r, 2.0);
    EXPECT_NEAR(R[0], 3 + 2 * 0.6, 1e-15);
    EXPECT_NEAR(R[1], 4 + 2 * 0.8, 1e-15);
    EXPECT_EQ(R[2], 0.0);
    double S[3] = {3, 4, 0};
    // A reference lying on P0 gives no direction to go in, so the call fails and leaves the
    // reference as it was.
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(pts.get(), S, &r, 2), 1) << "reference on P0";
    EXPECT_EQ(S[0], 3.0);

    // Type 3: the midpoint.
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(pts.get(), Q, &r, 3), 0);
    EXPECT_DOUBLE_EQ(Q[0], 1.5);
    EXPECT_DOUBLE_EQ(Q[2], 2.5);
    // The points differ by (3, 4, -5), whose length is sqrt(50); the radius is half of that.
    EXPECT_NEAR(r, std::sqrt(50.0) / 2, 1e-15);

    // Unknown types.
    for (int type : {0, 9, -1}) {
        double U[3] = {7, 7, 7};
        r = 7;
        EXPECT_EQ(ks_cen_rad_sph_thru_pts(pts.get(), U, &r, type), 1);
        EXPECT_EQ(U[0], 7.0);
        EXPECT_EQ(r, 7.0);
    }
}

TEST(SphereThroughPoints, TwoPointsWithRadius)
{
    Pts pts({{-1, 0, 0}, {1, 0, 0}});
    // r below half the chord: the midpoint and half the chord.
    double Q[3] = {0, 5, 0}, r = 0.5;
    // No sphere of radius 0.5 can reach two points that are 2 apart. The radius is raised to 1 and
    // the hint plays no part, its y of 5 being replaced by the midpoint's 0.
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(pts.get(), Q, &r, 4), 0);
    EXPECT_EQ(Q[0], 0.0);
    EXPECT_EQ(Q[1], 0.0);
    EXPECT_EQ(r, 1.0);
    // Larger r: a centre on the hint's side, at r from both points.
    double H[3] = {0.7, 2, 2}; // its offset along the chord does not count
    r = 3;
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(pts.get(), H, &r, 4), 0);
    EXPECT_EQ(r, 3.0);
    EXPECT_NEAR(dist(H, pts.v[0].data()), 3.0, 1e-14);
    EXPECT_NEAR(dist(H, pts.v[1].data()), 3.0, 1e-14);
    EXPECT_NEAR(H[0], 0.0, 1e-15);
    EXPECT_NEAR(H[1], H[2], 1e-14);
    EXPECT_GT(H[1], 0.0);
    // A hint on the chord's line, or a chord of no length: refused.
    double L[3] = {5, 0, 0};
    r = 3;
    // A hint on the chord's own line has nothing left once the part along the chord is taken off,
    // so no side can be chosen.
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(pts.get(), L, &r, 4), 1);
    EXPECT_EQ(L[0], 5.0);
    Pts same({{1, 1, 1}, {1, 1, 1}});
    double Z[3] = {0, 0, 0};
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(same.get(), Z, &r, 4), 1);
    EXPECT_EQ(Z[0], 0.0);
}

// Three points of a known circle in space.
struct KnownCircle {
    double C[3], n[3], rc;
    // Pts has no default constructor, so it starts from an empty list until the constructor body
    // fills it.
    Pts pts{{}};
    KnownCircle()
    {
        const double c[3] = {1, -2, 0.5};
        double m[3] = {1, 2, 2}, E1[3], E2[3];
        unitize(m);
        frame(m, E1, E2);
        rc = 1.5;
        std::vector<V> v;
        // The angles are uneven on purpose for the test: no two chords match, so a result that
        // relied on symmetry would show.
        for (double a : {0.3, 1.9, 4.0})
            v.push_back({c[0] + rc * (std::cos(a) * E1[0] + std::sin(a) * E2[0]),
                         c[1] + rc * (std::cos(a) * E1[1] + std::sin(a) * E2[1]),
                         c[2] + rc * (std::cos(a) * E1[2] + std::sin(a) * E2[2])});
        // This is a move from a temporary, so the coordinate buffers change owner without being
        // copied and the pointers stored in p stay valid.
        pts = Pts(v);
        for (int i = 0; i < 3; ++i) {
            C[i] = c[i];
            n[i] = m[i];
        }
    }
};

TEST(SphereThroughPoints, ThreePoints)
{
    KnownCircle k;
    double Q[3], r = 0;
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(k.pts.get(), Q, &r, 5), 0);
    EXPECT_NEAR(dist(Q, k.C), 0.0, 1e-12);
    EXPECT_NEAR(r, k.rc, 1e-12);

    // Type 6: a larger radius lifts the centre off the plane towards the
    // hint's side; a smaller one gives the circle itself.
    for (double side : {1.0, -1.0}) {
        // The hint sits one unit off the circle's plane, on the side chosen by the sign.
        double H[3] = {k.C[0] + side * k.n[0], k.C[1] + side * k.n[1], k.C[2] + side * k.n[2]};
        r = 2.5;
        EXPECT_EQ(ks_cen_rad_sph_thru_pts(k.pts.get(), H, &r, 6), 0);
        EXPECT_EQ(r, 2.5);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(dist(H, k.pts.v[i].data()), 2.5, 1e-12);
        const double D[3] = {H[0] - k.C[0], H[1] - k.C[1], H[2] - k.C[2]};
        // The centre must lift by sqrt(2.5^2 - 1.5^2) = 2 along the normal, with the sign of the
        // hint's side.
        EXPECT_NEAR(dot3(D, k.n), side * 2.0, 1e-12);
    }
    double H[3] = {9, 9, 9};
    r = 1.0;
    // 1.0 is less than the circle's radius of 1.5, so no such sphere exists; the hint is ignored
    // and r is raised to 1.5.
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(k.pts.get(), H, &r, 6), 0);
    EXPECT_NEAR(dist(H, k.C), 0.0, 1e-12);
    EXPECT_NEAR(r, k.rc, 1e-12);

    // Type 7: the point of the axis nearest the hint.
    const double off[3] = {0.3, -0.2, 0.1};
    double A[3];
    for (int i = 0; i < 3; ++i)
        A[i] = k.C[i] + 0.8 * k.n[i] + off[i] - dot3(off, k.n) * k.n[i];
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(k.pts.get(), A, &r, 7), 0);
    const double D[3] = {A[0] - k.C[0], A[1] - k.C[1], A[2] - k.C[2]};
    EXPECT_NEAR(std::fabs(dot3(D, k.n)), 0.8, 1e-12);
    EXPECT_NEAR(dist(A, k.C), 0.8, 1e-12);
    // The radius follows from the height and the circle: sqrt(0.8^2 + 1.5^2) = 1.7.
    EXPECT_NEAR(r, std::sqrt(0.64 + k.rc * k.rc), 1e-12);

    // Collinear points: 3 from the circle for type 5, 1 for types 6 and 7.
    Pts line({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}});
    double Z[3] = {7, 7, 7};
    r = 4;
    // The failure codes differ by type, and so does the effect on r: type 5 sets it to 0, while
    // type 6 leaves it at the value given. The centre is left alone in each case.
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(line.get(), Z, &r, 5), 3);
    EXPECT_EQ(r, 0.0);
    EXPECT_EQ(Z[0], 7.0);
    r = 4;
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(line.get(), Z, &r, 6), 1);
    EXPECT_EQ(r, 4.0);
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(line.get(), Z, &r, 7), 1);
    EXPECT_EQ(Z[0], 7.0);
}

TEST(SphereThroughPoints, FourPoints)
{
    std::mt19937 rng(5106);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int rep = 0; rep < 20; ++rep) {
        const double C[3] = {5 * u(rng), 5 * u(rng), 5 * u(rng)};
        // The radius falls between 0.5 and 2.5, so it stays well away from zero.
        const double R = 0.5 + u(rng) + 1;
        std::vector<V> v;
        for (int k = 0; k < 4; ++k) {
            double d[3] = {u(rng), u(rng), u(rng)};
            unitize(d);
            v.push_back({C[0] + R * d[0], C[1] + R * d[1], C[2] + R * d[2]});
        }
        Pts pts(v);
        double Q[3], r = 0;
        ASSERT_EQ(ks_cen_rad_sph_thru_pts(pts.get(), Q, &r, 8), 0);
        // Four random points can come close to lying in one plane, which magnifies rounding in the
        // centre; the bound allows for that.
        EXPECT_NEAR(dist(Q, C), 0.0, 1e-8 * (1 + R)) << rep;
        EXPECT_NEAR(r, R, 1e-8) << rep;
    }
    // Four points in one plane: no sphere.
    Pts flat({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    double Q[3] = {7, 7, 7}, r = 7;
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(flat.get(), Q, &r, 8), 1);
    EXPECT_EQ(Q[0], 7.0);
    EXPECT_EQ(r, 7.0);
}

// ------------------------------------------------------------- list reversal

TEST(PointListReversal, LinearRingAndEmptyLists)
{
    ks_cp_list *cpl = ks_bld_cpl(nullptr, nullptr, 4, 2);
    ASSERT_NE(cpl, nullptr);
    int k = 0;
    // The cell addresses are remembered in their original order. Comparing addresses shows that
    // reversal relinks the same cells and does not merely swap coordinates between them.
    std::vector<ks_cpoint *> cells;
    for (ks_cpoint *cp = cpl->cp1; cp; cp = cp->next, ++k) {
        cp->P[0] = k;
        cp->P[1] = -k;
        cells.push_back(cp);
    }
    ks_cpoint *first = ks_cpl_rev(cpl);
    EXPECT_EQ(first, cells[3]);
    EXPECT_EQ(cpl->cp1, cells[3]);
    EXPECT_EQ(cpl->cpn, cells[0]);
    EXPECT_EQ(cpl->cp1->prev, nullptr);
    EXPECT_EQ(cpl->cpn->next, nullptr);
    k = 3;
    for (ks_cpoint *cp = cpl->cp1; cp; cp = cp->next, --k) {
        EXPECT_EQ(cp->P[0], k);
        if (cp->next) {
            EXPECT_EQ(cp->next->prev, cp);
        }
    }
    // Counting down from 3 to -1 shows that the walk met exactly four cells, none lost and none
    // visited twice.
    EXPECT_EQ(k, -1);
    EXPECT_EQ(ks_check(cpl), 0) << "still a sound list";
    // Twice gives the original back.
    ks_cpl_rev(cpl);
    EXPECT_EQ(cpl->cp1, cells[0]);
    EXPECT_EQ(cpl->cp1->next, cells[1]);

    // A ring: the walk stops on coming back to cp1, every link turned once.
    cells[3]->next = cells[0];
    cells[0]->prev = cells[3];
    ks_cpl_rev(cpl);
    EXPECT_EQ(cpl->cp1, cells[3]);
    EXPECT_EQ(cells[0]->next, cells[3]);
    EXPECT_EQ(cells[3]->next, cells[2]);
    EXPECT_EQ(cells[2]->next, cells[1]);
    EXPECT_EQ(cells[1]->next, cells[0]);
    EXPECT_EQ(cells[3]->prev, cells[0]);
    // The ring is opened and all links are put back in the original order, so that ks_db_cpl
    // receives a null-ended chain like the one ks_bld_cpl made.
    cells[3]->next = nullptr;
    cells[0]->prev = nullptr;
    cpl->cp1 = cells[0];
    cpl->cpn = cells[3];
    for (int i = 0; i < 3; ++i) {
        cells[i]->next = cells[i + 1];
        cells[i + 1]->prev = cells[i];
    }
    ks_db_cpl(&cpl);

    ks_cp_list *empty = ks_bld_cpl(nullptr, nullptr, 0, 3);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(ks_cpl_rev(empty), nullptr);
    EXPECT_EQ(empty->cpn, nullptr);
    ks_db_cpl(&empty);
    EXPECT_EQ(ks_cpl_rev(nullptr), nullptr);
}

// ---------------------------------------------------------- planar helpers

TEST(PlanarHelpers, ArcCentreToMidpoint)
{
    const double P0[2] = {1, 0}, P1[2] = {0, 1};
    double Q[2] = {0, 0};
    // Q goes in as the centre and comes out as the midpoint of the arc. The direction is that of
    // the chord's midpoint seen from the centre, here 45 degrees, at the arc's radius of 1.
    EXPECT_EQ(ks_2d_arc_center_to_midpoint(P0, P1, Q), 0);
    EXPECT_NEAR(Q[0], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(Q[1], std::sqrt(0.5), 1e-15);
    // Shifted centre and radius 2.
    const double A[2] = {5, 3}, B[2] = {3, 5};
    double C[2] = {3, 3};
    EXPECT_EQ(ks_2d_arc_center_to_midpoint(A, B, C), 0);
    EXPECT_NEAR(C[0], 3 + std::sqrt(2.0), 1e-14);
    EXPECT_NEAR(C[1], 3 + std::sqrt(2.0), 1e-14);
    // A half circle: the chord's midpoint is the centre.
    const double D[2] = {-1, 0};
    double O[2] = {0, 0};
    // With the chord's midpoint on the centre there is no direction to follow, so -1 is returned
    // and the centre is kept.
    EXPECT_EQ(ks_2d_arc_center_to_midpoint(P0, D, O), -1);
    EXPECT_EQ(O[0], 0.0);
    EXPECT_EQ(O[1], 0.0);
}

TEST(PlanarHelpers, FootOnLine)
{
    const double A[2] = {1, 1}, B[2] = {3, 1}, P[2] = {6, -4};
    double t = 9;
    // The parameter is (P - A).(B - A) / |B - A|^2 = (5 * 2 + -5 * 0) / 4 = 2.5. It lies past B,
    // since the whole line counts and not only the segment.
    EXPECT_EQ(ks_2dx_cls_pt_line(A, B, P, &t), 0);
    EXPECT_DOUBLE_EQ(t, 2.5) << "not clamped";
    const double Pm[2] = {0, 8};
    EXPECT_EQ(ks_2dx_cls_pt_line(A, B, Pm, &t), 0);
    EXPECT_DOUBLE_EQ(t, -0.5);
    t = 9;
    // Two equal points define no line and would make the divisor zero, so the call returns -1 and
    // leaves t alone.
    EXPECT_EQ(ks_2dx_cls_pt_line(A, A, P, &t), -1);
    EXPECT_EQ(t, 9.0);
}

struct SegCase {
    const char *what;
    // Ends of segment A, ends of segment B and the distance tolerance, in the order the routine
    // takes them.
    double a0[2], a1[2], b0[2], b1[2], tol;
    int result;
    // Expected parameters, s along A and t along B. The first pair counts only when result is 1 or
    // 2 and the second only when it is 2; otherwise the zeros are fillers.
    double s0, t0, s1, t1;
};

TEST(PlanarHelpers, SegmentSegmentCases)
{
    const double tol = 1e-6;
    // For an overlap the two shared ends are listed in order along A, so s0 < s1 even when B runs
    // the other way and t falls. In the row "overlap" the shared part runs from x = 1 to x = 2,
    // giving s = 0.5 and 1 on A and t = 0 and 0.5 on B. A hit slightly past an end but within tol
    // is reported at the end itself, as exactly 1.
    const SegCase cases[] = {
        {"crossing", {0, 0}, {2, 0}, {1, -1}, {1, 1}, tol, 1, 0.5, 0.5, 0, 0},
        {"overlap", {0, 0}, {2, 0}, {1, 0}, {3, 0}, tol, 2, 0.5, 0, 1, 0.5},
        {"end to end", {0, 0}, {1, 0}, {1, 0}, {2, 0}, tol, 1, 1, 0, 0, 0},
        {"B end to A start", {1, 0}, {2, 0}, {0, 0}, {1, 0}, tol, 1, 0, 1, 0, 0},
        {"gap on a line", {0, 0}, {1, 0}, {1.5, 0}, {2, 0}, tol, 0, 0, 0, 0, 0},
        {"parallel apart", {0, 0}, {2, 0}, {0, 1}, {2, 1}, tol, 0, 0, 0, 0, 0},
        {"box apart in x", {0, 0}, {1, 1}, {2, 0}, {3, -1}, tol, 0, 0, 0, 0, 0},
        {"box apart in y", {0, 0}, {1, 1}, {0, 2}, {1, 3}, tol, 0, 0, 0, 0, 0},
        {"lines cross beyond B", {0, 0}, {2, 2}, {2, 0}, {1.5, 0.5}, tol, 0, 0, 0, 0, 0},
        {"crossing just past A's end, within tol", {0, 0}, {1, 0}, {1 + 5e-7, -1}, {1 + 5e-7, 1},
         tol, 1, 1, 0.5, 0, 0},
        {"crossing past A's end by more than tol", {0, 0}, {1, 0}, {1 + 2e-6, -1}, {1 + 2e-6, 1},
         tol, 0, 0, 0, 0, 0},
        {"the same segment", {0, 0}, {2, 0}, {0, 0}, {2, 0}, tol, 2, 0, 0, 1, 1},
        {"the same segment reversed", {0, 0}, {2, 0}, {2, 0}, {0, 0}, tol, 2, 0, 1, 1, 0},
        {"B inside A", {0, 0}, {4, 0}, {1, 0}, {3, 0}, tol, 2, 0.25, 0, 0.75, 1},
        {"B inside A reversed", {0, 0}, {4, 0}, {3, 0}, {1, 0}, tol, 2, 0.25, 1, 0.75, 0},
        {"A inside B", {1, 0}, {3, 0}, {0, 0}, {4, 0}, tol, 2, 0, 0.25, 1, 0.75},
        {"opposite overlap", {0, 0}, {2, 0}, {3, 0}, {1, 0}, tol, 2, 0.5, 1, 1, 0.5},
        {"opposite, starts meet", {0, 0}, {1, 0}, {0, 0}, {-1, 0}, tol, 1, 0, 0, 0, 0},
        {"opposite, ends meet", {0, 0}, {1, 0}, {2, 0}, {1, 0}, tol, 1, 1, 1, 0, 0},
        {"opposite, shared start", {0, 0}, {2, 0}, {1, 0}, {0, 0}, tol, 2, 0, 1, 0.5, 0},
        {"same start, B longer", {0, 0}, {1, 0}, {0, 0}, {2, 0}, tol, 2, 0, 0, 1, 0.5},
        {"nearly collinear within tol", {0, 0}, {2, 0}, {1, 2e-7}, {3, -2e-7}, tol, 2, 0.5, 0,
         1, 0.5},
        {"touching within tol on a line", {0, 0}, {1, 0}, {1 + 5e-7, 0}, {2, 0}, tol, 1, 1, 0, 0,
         0},
        {"negative tol counts as 0", {0, 0}, {1, 0}, {1 + 1e-12, -1}, {1 + 1e-12, 1}, -1, 0, 0, 0,
         0, 0},
    };
    for (const SegCase &c : cases) {
        double s0 = -9, t0 = -9, s1 = -9, t1 = -9;
        const int res =
            ks_2dx_segment_segment(c.a0, c.a1, c.b0, c.b1, c.tol, &s0, &t0, &s1, &t1);
        ASSERT_EQ(res, c.result) << c.what;
        // Parameters are compared only as far as the result defines them, so what the routine
        // leaves in the others is not tested.
        if (res >= 1) {
            EXPECT_NEAR(s0, c.s0, 1e-12) << c.what;
            EXPECT_NEAR(t0, c.t0, 1e-12) << c.what;
        }
        if (res == 2) {
            EXPECT_NEAR(s1, c.s1, 1e-12) << c.what;
            EXPECT_NEAR(t1, c.t1, 1e-12) << c.what;
        }
    }
}

// Random crossing segments: the two parameters give one point; segments
// whose lines meet outside one of them give 0.
TEST(PlanarHelpers, SegmentSegmentRandomCrossings)
{
    std::mt19937 rng(6106);
    std::uniform_real_distribution<double> u(-1, 1);
    int crossings = 0, misses = 0;
    for (int rep = 0; rep < 400; ++rep) {
        const double A0[2] = {u(rng), u(rng)}, A1[2] = {u(rng), u(rng)};
        const double B0[2] = {u(rng), u(rng)}, B1[2] = {u(rng), u(rng)};
        // Where the lines meet, solved independently by Cramer's rule.
        const double a[2] = {A1[0] - A0[0], A1[1] - A0[1]}, b[2] = {B1[0] - B0[0], B1[1] - B0[1]};
        const double w[2] = {B0[0] - A0[0], B0[1] - A0[1]};
        // Solves a * s - b * t = w for the meeting point of the two lines. For A from (0,0) to
        // (2,0) and B from (1,-1) to (1,1), det is -4 and both s and t come out as 0.5.
        const double det = -a[0] * b[1] + a[1] * b[0];
        // Nearly parallel lines are skipped, because their meeting point is too sensitive to
        // rounding to serve as a reference.
        if (std::fabs(det) < 1e-3)
            continue;
        const double s = (-w[0] * b[1] + w[1] * b[0]) / det;
        const double t = (a[0] * w[1] - a[1] * w[0]) / det;
        const double margin = 1e-3;
        const bool inside = s > margin && s < 1 - margin && t > margin && t < 1 - margin;
        // Parameters within the margin of 0 or 1 are neither inside nor outside and are not
        // judged. There the routine's own tolerance could decide either way.
        const bool outside = s < -margin || s > 1 + margin || t < -margin || t > 1 + margin;
        double s0, t0, s1, t1;
        const int res = ks_2dx_segment_segment(A0, A1, B0, B1, 1e-9, &s0, &t0, &s1, &t1);
        if (inside) {
            ++crossings;
            ASSERT_EQ(res, 1) << rep;
            const double PA[2] = {A0[0] + s0 * a[0], A0[1] + s0 * a[1]};
            const double PB[2] = {B0[0] + t0 * b[0], B0[1] + t0 * b[1]};
            // The point computed along A must be the point computed along B, so the two parameters
            // are checked against each other and not only against the reference.
            EXPECT_NEAR(dist(PA, PB, 2), 0.0, 1e-12) << rep;
            EXPECT_NEAR(s0, s, 1e-10);
            EXPECT_NEAR(t0, t, 1e-10);
        } else if (outside) {
            ++misses;
            EXPECT_EQ(res, 0) << rep;
        }
    }
    // Guards against an empty pass: without these counts the test would succeed even if nearly all
    // reps had been skipped.
    EXPECT_GT(crossings, 20);
    EXPECT_GT(misses, 20);
}

TEST(PlanarHelpers, SegmentSegmentDegenerateInput)
{
    double s0 = -9, t0 = -9, s1 = -9, t1 = -9;
    // A point on a segment.
    const double P[2] = {1, 0}, A0[2] = {0, 0}, A1[2] = {4, 0};
    // The same point is passed twice, so B has no length. Either 1 or 2 is accepted as the count,
    // and only the position on A, 1 of 4, is fixed.
    int res = ks_2dx_segment_segment(A0, A1, P, P, 1e-6, &s0, &t0, &s1, &t1);
    ASSERT_GE(res, 1);
    EXPECT_NEAR(s0, 0.25, 1e-15);
    res = ks_2dx_segment_segment(P, P, A0, A1, 1e-6, &s0, &t0, &s1, &t1);
    ASSERT_GE(res, 1);
    EXPECT_NEAR(t0, 0.25, 1e-15);
    // A point off a segment, and two points.
    const double Off[2] = {1, 1};
    EXPECT_EQ(ks_2dx_segment_segment(A0, A1, Off, Off, 1e-6, &s0, &t0, &s1, &t1), 0);
    EXPECT_EQ(ks_2dx_segment_segment(P, P, Off, Off, 1e-6, &s0, &t0, &s1, &t1), 0);
    // Two zero-length segments on one point count as an overlap, even with a tolerance of zero.
    EXPECT_EQ(ks_2dx_segment_segment(P, P, P, P, 0.0, &s0, &t0, &s1, &t1), 2);
    // Non-finite points or tolerance give no intersection and nothing
    // non-finite.
    const double N0[2] = {NAN, 0};
    s0 = t0 = -9;
    EXPECT_EQ(ks_2dx_segment_segment(A0, A1, N0, Off, 1e-6, &s0, &t0, &s1, &t1), 0);
    const double B0[2] = {1, -1}, B1[2] = {1, 1};
    // With a NaN tolerance the plain crossing is still found, at x = 1 on a segment of length 4,
    // so s0 is 0.25.
    EXPECT_EQ(ks_2dx_segment_segment(A0, A1, B0, B1, NAN, &s0, &t0, &s1, &t1), 1);
    EXPECT_DOUBLE_EQ(s0, 0.25);
}

// Nothing here allocates: every routine works with every allocation refused.
TEST(PointSetsMemory, NoAllocation)
{
    KsCountingMemory mem;
    // Refusal is switched on before the first call. Pts fills its vectors after this and the count
    // must still end at 0, so the check concerns the library's own allocations and not those of
    // std::vector.
    mem.refuse_allocations(true);
    Pts pts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    double Q[3], N[3], r = 0, T[3], w;
    int status, err;
    ks_plane_pts(4, pts.get(), Q, N, &status);
    // The spread about the centroid is 1 in two directions and 1/4 along (1,1,1), so the normal is
    // well determined and the status is 0.
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(pts.get(), Q, &r, 8), 0);
    EXPECT_EQ(ks_cen_rad_sph_thru_pts(pts.get(), Q, &r, 5), 0);
    ks_set_cub_dP_4pt(0, pts.p[0], pts.p[1], pts.p[2], pts.p[3], T, 3, &err);
    ks_pt_elp_vtx_3d(pts.p[1], pts.p[2], pts.p[0], T, &w, &err);
    EXPECT_EQ(err, 0);
    // Forty coordinates go far beyond the plane and space cases. A routine that needed working
    // storage in proportion to the dimension would have to ask for memory here.
    double big[3][40];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 40; ++c)
            big[i][c] = (i + 1) * (c % 3) + c;
    double Tb[40];
    ks_set_cir_tan_3pt(1, big[0], big[1], big[2], Tb, 40, &err);
    ks_set_cub_dP_4pt(1, big[0], big[1], big[2], big[0], Tb, 40, &err);
    // Refused requests are checked as well, so a routine that asked for memory, was denied and
    // carried on without it would still fail the test.
    EXPECT_EQ(mem.refusals(), 0);
    EXPECT_EQ(mem.allocations(), 0);
}

} // namespace
