// Union, intersection and difference of the unit cube and an eight-face
// sphere whose centre lies at a corner, on an edge or on a face of the
// cube.  The sphere's own edges then lie in the cube's face planes and its
// vertices on the cube's faces, edges or corners: the intersection runs
// along existing edges of the sphere.  The same cases with the centre moved
// a little off the cube's planes are the transversal neighbours.  Every
// result is checked for closure, the object check and its volume against a
// quadrature of the ball within the cube made without the kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "topology/classification/shell_containment.h"
#include "topology/records/topology_queries.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "object/model/generic.h"
#include "shell_boolean_solids.h"

namespace {

using booltest::box_shell;
using booltest::free_shell;
using booltest::volume;

constexpr double kTol = 1e-6;

// ---------------------------------------------------------------- quadrature

// Gauss-Legendre with 16 nodes on each of `panels` equal panels of [a, b].
template <class F> double gauss(F f, double a, double b, int panels)
{
    static const double x[8] = {0.0950125098376374, 0.2816035507792589, 0.4580167776572274, 0.6178762444026438,
                                0.7554044083550030, 0.8656312023878318, 0.9445750230732326, 0.9894009349916499};
    static const double w[8] = {0.1894506104550685, 0.1826034150449236, 0.1691565193950025, 0.1495959888165767,
                                0.1246289712555339, 0.0951585116824928, 0.0622535239386479, 0.0271524594117541};
    double sum = 0.0;
    const double h = (b - a) / panels;
    for (int p = 0; p < panels; ++p) {
        const double m = a + (p + 0.5) * h, r = 0.5 * h;
        for (int i = 0; i < 8; ++i)
            sum += w[i] * r * (f(m - r * x[i]) + f(m + r * x[i]));
    }
    return sum;
}

// The integral over [a, b] split at the cuts inside it.  Between cuts the
// integrand is smooth except for square-root behaviour at a piece's ends
// (where a slice first meets a plane), which the substitution
// x = lo + L (3 s^2 - 2 s^3) smooths out.
template <class F> double split_gauss(F f, double a, double b, std::vector<double> cuts)
{
    cuts.push_back(a);
    cuts.push_back(b);
    std::sort(cuts.begin(), cuts.end());
    double sum = 0.0;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        const double lo = std::max(a, cuts[i]), hi = std::min(b, cuts[i + 1]);
        if (!(hi > lo))
            continue;
        const double L = hi - lo;
        auto g = [&](double s) { return f(lo + L * s * s * (3.0 - 2.0 * s)) * L * 6.0 * s * (1.0 - s); };
        sum += gauss(g, 0.0, 1.0, 4);
    }
    return sum;
}

// The angle of a sine substitution for offset q (clamped to +-pi/2).
double angle(double q)
{
    return q <= -1.0 ? -M_PI / 2 : q >= 1.0 ? M_PI / 2 : std::asin(q);
}

// Both angles +-acos(d / rho) where the chord of a circle of radius rho
// reaches the offset d, when it does.
void add_cuts(std::vector<double> &cuts, double d, double rho)
{
    const double q = std::fabs(d) / rho;
    if (q < 1.0) {
        cuts.push_back(std::acos(q));
        cuts.push_back(-std::acos(q));
    }
}

// The volume of the ball (centre c, radius r) within [0, 1]^3: slices at x
// = c + r sin(phi) are discs, each integrated over y = c + rho sin(theta)
// with its chord in z clipped to the cube.  The integrands are smooth
// between the angles where a chord or a slice meets a face, an edge or a
// corner of the cube, which split the ranges.
double ball_in_cube(const double c[3], double r)
{
    auto chord = [&](double s) { return std::max(0.0, std::min(c[2] + s, 1.0) - std::max(c[2] - s, 0.0)); };
    auto slice = [&](double rho) {
        if (!(rho > 0.0))
            return 0.0;
        std::vector<double> cuts;
        add_cuts(cuts, 1.0 - c[2], rho);
        add_cuts(cuts, c[2], rho);
        auto g = [&](double th) { return rho * std::cos(th) * chord(rho * std::cos(th)); };
        return split_gauss(g, angle(-c[1] / rho), angle((1.0 - c[1]) / rho), cuts);
    };
    std::vector<double> cuts;
    const double dy[2] = {-c[1], 1.0 - c[1]}, dz[2] = {-c[2], 1.0 - c[2]};
    for (double d : dy)
        add_cuts(cuts, d, r);
    for (double d : dz)
        add_cuts(cuts, d, r);
    for (double a : dy)
        for (double b : dz)
            add_cuts(cuts, std::sqrt(a * a + b * b), r);
    auto h = [&](double ph) { return r * std::cos(ph) * slice(r * std::cos(ph)); };
    return split_gauss(h, angle(-c[0] / r), angle((1.0 - c[0]) / r), cuts);
}

TEST(BallInCubeQuadrature, GivesTheExactPartsOfBallsCutByTheCubesPlanes)
{
    const double V = 4.0 * M_PI / 3.0;
    const double corner[3] = {0, 0, 0}, edge[3] = {0, 0, 0.5}, face[3] = {0.5, 0.5, 1}, mid[3] = {0.5, 0.5, 0.5},
                 inside[3] = {0.3, 0.4, 0.5}, off[3] = {0.5, 0.5, 0.2};
    EXPECT_NEAR(ball_in_cube(corner, 0.5), V * 0.125 / 8, 1e-14);
    EXPECT_NEAR(ball_in_cube(edge, 0.5), V * 0.125 / 4, 1e-14);
    EXPECT_NEAR(ball_in_cube(face, 0.3), V * 0.027 / 2, 1e-14);
    EXPECT_NEAR(ball_in_cube(inside, 0.2), V * 0.008, 1e-14);
    // Six caps of height 0.1 cut off a ball of radius 0.6.
    const double cap = M_PI * 0.01 * (3 * 0.6 - 0.1) / 3;
    EXPECT_NEAR(ball_in_cube(mid, 0.6), V * 0.216 - 6 * cap, 1e-14);
    // One cap of height 0.1 below z = 0.
    const double low = M_PI * 0.01 * (3 * 0.3 - 0.1) / 3;
    EXPECT_NEAR(ball_in_cube(off, 0.3), V * 0.027 - low, 1e-14);
}

// ------------------------------------------------------------------ booleans

struct SphereBoxCase {
    const char *name;
    double c[3];
    double r;
    // Allowed volume error: relative where the intersection runs along the
    // sphere's own exact edges, absolute where it is traced (within a few
    // times the fitting tolerance over a boundary of length about 3).
    double rel, abs;
};

enum class Op { Union, Intersection, Difference };

struct SphereBoxRun {
    SphereBoxCase cs;
    Op op;
};

std::string op_name(Op op)
{
    return op == Op::Union ? "Union" : op == Op::Intersection ? "Intersection" : "Difference";
}

void PrintTo(const SphereBoxRun &r, std::ostream *os)
{
    *os << r.cs.name << " " << op_name(r.op);
}

class SphereOnCube : public ::testing::TestWithParam<SphereBoxRun> {
};

ks_shell *run_op(Op op, ks_shell *A, ks_shell *B, int *err)
{
    return op == Op::Union          ? ks_sh_union(A, B, kTol, err)
           : op == Op::Intersection ? ks_sh_intsect(A, B, kTol, err)
                                    : ks_sh_diff(A, B, kTol, err);
}

// The exact volume of the operation on the unit cube and the ball about c
// of radius r.
double want_volume(Op op, const double c[3], double r)
{
    const double inside = ball_in_cube(c, r);
    const double ball = 4.0 * M_PI / 3.0 * r * r * r;
    return op == Op::Union ? 1.0 + ball - inside : op == Op::Intersection ? inside : 1.0 - inside;
}

void check_run(const SphereBoxRun &run)
{
    const SphereBoxCase &cs = run.cs;
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1);
    int err = 0;
    double centre[3] = {cs.c[0], cs.c[1], cs.c[2]};
    ks_shell *B = ks_sh_sph_wop(centre, cs.r, kTol, &err);
    ASSERT_EQ(err, 0);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);

    ks_shell *R = run_op(run.op, A, B, &err);
    EXPECT_EQ(err, 0);
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(ks_n_sh_null_twin(R, 0), 0);
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(R)), 0);

    const double want = want_volume(run.op, cs.c, cs.r);
    const double allowed = std::max(cs.rel * want, cs.abs);
    const double v = volume(R, std::max(1e-10, 1e-3 * allowed));
    EXPECT_NEAR(v, want, allowed);

    free_shell(R);
    free_shell(A);
    free_shell(B);
}

TEST_P(SphereOnCube, ClosedCheckedResultOfTheBallsVolume)
{
    check_run(GetParam());
}

std::vector<SphereBoxCase> sphere_box_cases()
{
    const double d = 1e-3;
    // Centres on the cube: the sphere's edges lie in the cube's planes.
    const double exact = 1e-6;
    // Centres moved off the planes: the intersection is traced.
    const double traced = 5e-6;
    return {
        {"CornerAtOrigin", {0, 0, 0}, 0.5, exact, 0},
        {"CornerFar", {1, 1, 1}, 0.5, exact, 0},
        {"CornerMixed", {1, 0, 1}, 0.5, exact, 0},
        {"EdgeAlongZ", {0, 0, 0.5}, 0.5, exact, 0},
        {"EdgeAlongX", {0.5, 0, 0}, 0.5, exact, 0},
        {"EdgeAlongYFar", {1, 0.5, 1}, 0.5, exact, 0},
        {"FaceTop", {0.5, 0.5, 1}, 0.3, exact, 0},
        {"FaceLeft", {0, 0.5, 0.5}, 0.3, exact, 0},
        {"FaceBack", {0.5, 1, 0.5}, 0.3, exact, 0},
        // The cube's planes cut sphere edges a few 1e-3 from their ends.
        {"CornerMoved", {d, 0.7 * d, 1.3 * d}, 0.5, 0, traced},
        // Radius 0.49: with 0.5 the poles would touch the top and bottom.
        {"EdgeMoved", {d, 0.7 * d, 0.5}, 0.49, 0, traced},
        {"FaceMovedOut", {0.5, 0.5, 1 + d}, 0.3, 0, traced},
        {"FaceMovedIn", {0.5, 0.5, 1 - d}, 0.3, 0, traced},
    };
}

std::vector<SphereBoxRun> sphere_box_runs()
{
    std::vector<SphereBoxRun> runs;
    for (const SphereBoxCase &c : sphere_box_cases())
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
            runs.push_back({c, op});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Centres, SphereOnCube, ::testing::ValuesIn(sphere_box_runs()),
                         [](const ::testing::TestParamInfo<SphereBoxRun> &info) {
                             return std::string(info.param.cs.name) + op_name(info.param.op);
                         });

// ------------------------------------------------------- poles on the faces

// The sphere's vertices (where the edges of its eight faces meet, two of
// them its poles on the z axis) on the cube's faces or a hair off them,
// with the rest of the sphere crossing other faces of the cube.  A sphere
// touching a face at a vertex leaves a single point of contact there; with
// the centre within about sqrt(2 r tol) of a side face the circles the
// sphere cuts from the side faces pass within the tolerance of the cube's
// top and bottom edges too, so that the intersection curves touch the
// faces' boundary edges there.  None of these contacts may break a loop:
// each result is closed, passes the check and holds the volume of the ball
// within the cube up to the tolerance over the boundary.  A turn of the
// sphere about its centre moves its vertices off the contact points while
// the ball, and so the volumes, stay the same.

struct PoleCase {
    const char *name;
    double c[3];
    double r;
    double turn;     // radians about axis, through the centre
    double axis[3];
};

struct PoleRun {
    PoleCase cs;
    Op op;
};

void PrintTo(const PoleRun &r, std::ostream *os)
{
    *os << r.cs.name << " " << op_name(r.op);
}

// The sphere of the case, turned about its centre.
ks_shell *pole_sphere(const PoleCase &cs)
{
    double centre[3] = {cs.c[0], cs.c[1], cs.c[2]};
    int err = 0;
    ks_shell *B = ks_sh_sph_wop(centre, cs.r, kTol, &err);
    if (!B || err != 0 || cs.turn == 0.0)
        return B;
    const double n = std::sqrt(cs.axis[0] * cs.axis[0] + cs.axis[1] * cs.axis[1] + cs.axis[2] * cs.axis[2]);
    const double a[3] = {cs.axis[0] / n, cs.axis[1] / n, cs.axis[2] / n};
    const double co = std::cos(cs.turn), si = std::sin(cs.turn), k = 1.0 - co;
    const double R[3][3] = {{co + a[0] * a[0] * k, a[0] * a[1] * k - a[2] * si, a[0] * a[2] * k + a[1] * si},
                            {a[1] * a[0] * k + a[2] * si, co + a[1] * a[1] * k, a[1] * a[2] * k - a[0] * si},
                            {a[2] * a[0] * k - a[1] * si, a[2] * a[1] * k + a[0] * si, co + a[2] * a[2] * k}};
    double t[3];
    for (int i = 0; i < 3; ++i)
        t[i] = cs.c[i] - (R[i][0] * cs.c[0] + R[i][1] * cs.c[1] + R[i][2] * cs.c[2]);
    const double H[16] = {R[0][0], R[0][1], R[0][2], t[0], R[1][0], R[1][1], R[1][2], t[1],
                          R[2][0], R[2][1], R[2][2], t[2], 0,       0,       0,       1};
    ks_transform_4x4(B, H);
    ks_boxdel(B);
    return B;
}

class SpherePolesOnCube : public ::testing::TestWithParam<PoleRun> {
};

TEST_P(SpherePolesOnCube, ClosedCheckedResultOfTheBallsVolume)
{
    const PoleRun &run = GetParam();
    const PoleCase &cs = run.cs;
    ks_shell *A = box_shell(0, 0, 0, 1, 1, 1);
    ks_shell *B = pole_sphere(cs);
    ASSERT_NE(A, nullptr);
    ASSERT_NE(B, nullptr);
    int err = 0;
    ks_shell *R = run_op(run.op, A, B, &err);
    EXPECT_EQ(err, 0);
    ASSERT_NE(R, nullptr);
    EXPECT_EQ(ks_n_sh_null_twin(R, 0), 0);
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(R)), 0);

    const double want = want_volume(run.op, cs.c, cs.r);
    // Faces within the tolerance of the true ones: the tolerance over the
    // area of both shells.
    const double slack = kTol * (6.0 + 4.0 * M_PI * cs.r * cs.r);
    EXPECT_NEAR(volume(R, std::max(1e-10, 1e-3 * slack)), want, slack);

    // Points of a grid classified against the result as the solids'
    // equations place them; points near the cube's faces or the sphere
    // say nothing.  The sphere's poles touch the cube's faces, where a
    // segment aimed at the face beside a pole meets the cube's face too.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            for (int k = 0; k < 5; ++k) {
                const double P[3] = {-0.1 + 0.26 * i + 0.013, -0.1 + 0.26 * j + 0.031, -0.1 + 0.26 * k + 0.057};
                double near = HUGE_VAL, d2 = 0.0;
                bool in_cube = true;
                for (int a = 0; a < 3; ++a) {
                    near = std::min({near, std::fabs(P[a]), std::fabs(P[a] - 1.0)});
                    in_cube = in_cube && P[a] > 0.0 && P[a] < 1.0;
                    d2 += (P[a] - cs.c[a]) * (P[a] - cs.c[a]);
                }
                near = std::min(near, std::fabs(std::sqrt(d2) - cs.r));
                if (near < 1e-3)
                    continue;
                const bool in_ball = std::sqrt(d2) < cs.r;
                const bool want_in = run.op == Op::Union          ? in_cube || in_ball
                                     : run.op == Op::Intersection ? in_cube && in_ball
                                                                  : in_cube && !in_ball;
                EXPECT_EQ(ks_q_pt_in_sh(P, R, kTol), want_in ? 1 : 0) << P[0] << " " << P[1] << " " << P[2];
            }

    free_shell(R);
    free_shell(A);
    free_shell(B);
}

std::vector<PoleRun> pole_runs()
{
    const double h9 = 1e-9, h7 = 1e-7;
    const PoleCase cases[] = {
        // Centre 1e-3 and 7e-4 off the cube's edge along z: the sphere cuts
        // the faces x = 0 and y = 0 in circles that pass within 1e-6 and
        // 4.9e-7 of the cube's top and bottom edges.
        {"PolesOnFacesCentreByAnEdge", {1e-3, 7e-4, 0.5}, 0.5, 0, {0, 0, 1}},
        // Centre 1e-2 off the edge: only the poles touch.
        {"PolesOnFaces", {1e-2, 7e-3, 0.5}, 0.5, 0, {0, 0, 1}},
        {"PolesThroughBy1e-9", {1e-2, 7e-3, 0.5}, 0.5 + h9, 0, {0, 0, 1}},
        {"PolesShortBy1e-9", {1e-2, 7e-3, 0.5}, 0.5 - h9, 0, {0, 0, 1}},
        {"PolesThroughBy1e-7", {1e-2, 7e-3, 0.5}, 0.5 + h7, 0, {0, 0, 1}},
        {"PolesShortBy1e-7", {1e-2, 7e-3, 0.5}, 0.5 - h7, 0, {0, 0, 1}},
        {"TopPoleUp1e-9", {1e-2, 7e-3, 0.5 + h9}, 0.5, 0, {0, 0, 1}},
        {"TopPoleDown1e-7", {1e-2, 7e-3, 0.5 - h7}, 0.5, 0, {0, 0, 1}},
        // Poles on the faces x = 0 and x = 1, the far edge along z.
        {"PolesOnSideFaces", {0.5, 1e-2, 7e-3}, 0.5, 0, {0, 0, 1}},
        {"PolesOnFacesByTheFarEdge", {0.99, 0.993, 0.5}, 0.5, 0, {0, 0, 1}},
        // Centre by a face's centre: four vertices on four faces; with the
        // centre on the face, the sphere's edges lie in its plane and the
        // vertices on the cube's edges.
        {"FourVerticesOnFaces", {1e-2, 0.5, 0.5}, 0.5, 0, {0, 0, 1}},
        {"CentreOnAFace", {0, 0.5, 0.5}, 0.5, 0, {0, 0, 1}},
        // Turned: the top and bottom faces touch the sphere at points that
        // are no vertices of it.
        {"TurnedTouchingInsideFaces", {1e-2, 7e-3, 0.5}, 0.5, 0.3, {1, 2, 3}},
        {"TurnedCentreByAnEdge", {1e-3, 7e-4, 0.5}, 0.5, 0.3, {1, 2, 3}},
        // The corners of the cube's edge along z 7.4e-7 off the sphere: its
        // circles on x = 0 and y = 0 graze the bottom and top edges from
        // those corners on, within the tolerance all the way.
        {"CornersWithinTheTolerance", {7e-4, 5e-4, 0.5}, 0.5, 0, {0, 0, 1}},
    };
    std::vector<PoleRun> runs;
    for (const PoleCase &c : cases)
        for (Op op : {Op::Union, Op::Intersection, Op::Difference})
            runs.push_back({c, op});
    return runs;
}

INSTANTIATE_TEST_SUITE_P(Poles, SpherePolesOnCube, ::testing::ValuesIn(pole_runs()),
                         [](const ::testing::TestParamInfo<PoleRun> &info) {
                             std::string n = std::string(info.param.cs.name) + op_name(info.param.op);
                             std::replace(n.begin(), n.end(), '-', 'm');
                             return n;
                         });

// ------------------------------------------------- circles by the edges

// Spheres of radius 1/2 about z = 1/2 (poles on the cube's top and bottom
// faces, or a hair through or short of them) whose circles on the side
// faces x = 0 and y = 0 pass the cube's top and bottom edges at gaps from
// 1e-2 down to below the tolerance, and whose centres lie near the cube's
// edge along z at several offsets.  The ball's volume within the cube is
// the exact quadrature above.  Every operation must answer with a closed,
// checked result of that volume.  The last placements put the corners of
// the cube's edge along z within the tolerance of the sphere, whose
// circles on both side faces graze the top and bottom edges from those
// corners to beside them: the arcs must still run from corner to corner.

struct EdgeCircleCase {
    const char *name;
    double c[3];
    double r;
};

// The centre's offset from the face whose circle passes the cube's top and
// bottom edges at the gap g, for a sphere of radius r about z = 1/2.
double offset_for_gap(double g, double r) { return std::sqrt(r * r - (r - g) * (r - g)); }

std::vector<EdgeCircleCase> edge_circle_cases()
{
    const double r = 0.5;
    std::vector<EdgeCircleCase> cases;
    // The circle on x = 0 passes the edges at the gap; y = 0 is far.
    const struct {
        const char *name;
        double gap;
    } gaps[] = {{"Gap1em2", 1e-2}, {"Gap1em3", 1e-3}, {"Gap1em4", 1e-4}, {"Gap1em5", 1e-5}, {"Gap2em6", 2e-6}};
    for (const auto &g : gaps)
        cases.push_back({g.name, {offset_for_gap(g.gap, r), 0.3, 0.5}, r});
    // Centres by the edge along z: both circles pass the top and bottom
    // edges, at the squares of the offsets.
    const EdgeCircleCase by_edge[] = {
        {"ByEdge1em2", {1e-2, 7e-3, 0.5}, r},
        {"ByEdge3em3", {3e-3, 2.1e-3, 0.5}, r},
        {"ByEdgeGaps1em6And4p9em7", {1e-3, 7e-4, 0.5}, r},
        {"ByEdgeGaps4p9em7And1p44em6", {7e-4, 1.2e-3, 0.5}, r},
        {"ByEdgeGaps1p44em6And4p9em7", {1.2e-3, 7e-4, 0.5}, r},
        // One pole 3e-4 through the top face, the other 3e-4 short of the
        // bottom face; and both poles 1e-5 short.
        {"ByEdgePoleThrough", {7e-4, 1.2e-3, 0.5 + 3e-4}, r},
        {"ByEdgePolesShort", {7e-4, 1.2e-3, 0.5}, r - 1e-5},
        // The corners within the tolerance of the sphere (7.4e-7, 7.4e-7
        // and 1.3e-7 off it).
        {"CornersOn", {7e-4, 5e-4, 0.5}, r},
        {"CornersOnSwapped", {5e-4, 7e-4, 0.5}, r},
        {"CornersDeepOn", {3e-4, 2e-4, 0.5}, r},
    };
    for (const EdgeCircleCase &c : by_edge)
        cases.push_back(c);
    return cases;
}

TEST(SphereCirclesByCubeEdges, ClosedCheckedResultsOfTheBallsVolume)
{
    std::vector<std::string> refused;
    for (const EdgeCircleCase &cs : edge_circle_cases()) {
        const double want_in = ball_in_cube(cs.c, cs.r);
        const double ball = 4.0 * M_PI / 3.0 * cs.r * cs.r * cs.r;
        const double slack = kTol * (6.0 + 4.0 * M_PI * cs.r * cs.r);
        double got[3] = {NAN, NAN, NAN};
        for (Op op : {Op::Union, Op::Intersection, Op::Difference}) {
            const std::string label = std::string(cs.name) + " " + op_name(op);
            SCOPED_TRACE(label);
            ks_shell *A = box_shell(0, 0, 0, 1, 1, 1);
            double centre[3] = {cs.c[0], cs.c[1], cs.c[2]};
            int err = 0;
            ks_shell *B = ks_sh_sph_wop(centre, cs.r, kTol, &err);
            ASSERT_EQ(err, 0);
            ASSERT_NE(A, nullptr);
            ASSERT_NE(B, nullptr);
            const std::vector<unsigned char> a0 = booltest::bytes_of(A), b0 = booltest::bytes_of(B);
            ks_shell *R = run_op(op, A, B, &err);
            if (err != 0) {
                refused.push_back(label);
                ADD_FAILURE() << "refused";
                EXPECT_EQ(R, nullptr);
                EXPECT_TRUE(booltest::bytes_of(A) == a0) << "operand A changed";
                EXPECT_TRUE(booltest::bytes_of(B) == b0) << "operand B changed";
            } else {
                ASSERT_NE(R, nullptr);
                EXPECT_EQ(ks_n_sh_null_twin(R, 0), 0);
                EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(R)), 0);
                const double want = op == Op::Union ? 1.0 + ball - want_in
                                    : op == Op::Intersection ? want_in
                                                             : 1.0 - want_in;
                got[static_cast<int>(op)] = volume(R, std::max(1e-10, 1e-3 * slack));
                EXPECT_NEAR(got[static_cast<int>(op)], want, slack);
            }
            free_shell(R);
            free_shell(A);
            free_shell(B);
        }
        // The answers given hold each other to the operands' volumes.
        if (!std::isnan(got[0]) && !std::isnan(got[1])) {
            EXPECT_NEAR(got[0] + got[1], 1.0 + ball, 2 * slack) << cs.name;
        }
        if (!std::isnan(got[2]) && !std::isnan(got[1])) {
            EXPECT_NEAR(got[2] + got[1], 1.0, 2 * slack) << cs.name;
        }
    }
    for (const std::string &s : refused)
        std::printf("refused: %s\n", s.c_str());
}

} // namespace
