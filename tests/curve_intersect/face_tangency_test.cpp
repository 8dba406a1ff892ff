// Face tangency codes, the definition code of a trimming edge and the
// continuity of the two faces along an edge.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/classification/edge_continuity.h"
#include "curve_intersect/curve_surface/face_tangency.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "ks_test.h"
#include "topology_fixtures.h"
#include "surface_intersect/overlap/overlap_point_test.h"
#include "topology/records/topology_builders.h"
#include "eval/surface_normals.h"
#include "surface_construction/quadric_constructors.h"

namespace {

const double kPi = 3.14159265358979323846;

// A planar face: the square [0, a] x [0, a] on z = 0, normal +z (-z when
// flipped); its box diagonal is a sqrt(2).
ks_face *square_of_diagonal(double diag, int flipnorm = 0)
{
    const double a = diag / std::sqrt(2.0);
    return topotest::efx_planar_face({{0, 0}, {a, 0}, {a, a}, {0, a}}, 0, a, 0, a, flipnorm);
}

struct PlanarPair : ::testing::Test {
    ks_face *fa = nullptr, *fb = nullptr, *big = nullptr;
    void SetUp() override
    {
        fa = square_of_diagonal(10);
        fb = square_of_diagonal(10);
        big = square_of_diagonal(100);
        ASSERT_TRUE(fa && fb && big);
    }
    void TearDown() override
    {
        topotest::free_hand_face(fa);
        topotest::free_hand_face(fb);
        topotest::free_hand_face(big);
    }
};

const double uv[2] = {0.5, 0.5};
const double up[3] = {0, 0, 1};
const double down[3] = {0, 0, -1};

// The unit normal turned from +z by angle about the y axis.
std::vector<double> tilted(double angle) { return {std::sin(angle), 0, std::cos(angle)}; }

TEST_F(PlanarPair, PresentedNormalsDecideTheSignOfCoincidence)
{
    struct Case {
        int flipA, flipB;
        const double *nA, *nB;
        int expected;
    } cases[] = {
        {0, 0, up, up, 2},    {1, 0, up, up, -2},  {0, 1, up, up, -2},    {1, 1, up, up, 2},
        {0, 0, up, down, -2}, {1, 0, up, down, 2}, {1, 1, down, up, -2},
    };
    for (const Case &c : cases) {
        fa->flipnorm = c.flipA;
        fb->flipnorm = c.flipB;
        EXPECT_EQ(ks_ff_tan(fa, uv, c.nA, fb, uv, c.nB), c.expected)
            << "flips " << c.flipA << c.flipB << " nA.z " << c.nA[2] << " nB.z " << c.nB[2];
    }
}

TEST_F(PlanarPair, NormalsOneDegreeApartAreTransversal)
{
    std::vector<double> n = tilted(kPi / 180.0);
    EXPECT_EQ(ks_ff_tan(fa, uv, up, fb, uv, n.data()), 0);
    std::vector<double> m = tilted(kPi + kPi / 180.0);
    EXPECT_EQ(ks_ff_tan(fa, uv, up, fb, uv, m.data()), 0) << "nearly opposite is not parallel either";
}

// The normals count as parallel while the sine of their angle is at most
// KS_tol_dist over the smaller of the two box diagonals.
TEST_F(PlanarPair, AngularToleranceScalesWithTheSmallerFace)
{
    std::vector<double> inside = tilted(std::asin(0.5 * KS_tol_dist / 10.0));
    std::vector<double> outside = tilted(std::asin(2.0 * KS_tol_dist / 10.0));
    EXPECT_EQ(ks_ff_tan(fa, uv, up, fb, uv, inside.data()), 2);
    EXPECT_EQ(ks_ff_tan(fa, uv, up, fb, uv, outside.data()), 0);
    // Between the two faces' limits: parallel by the smaller face's.
    std::vector<double> mid = tilted(std::asin(KS_tol_dist / 50.0));
    EXPECT_EQ(ks_ff_tan(fa, uv, up, big, uv, mid.data()), 2);
    EXPECT_EQ(ks_ff_tan(big, uv, up, fa, uv, mid.data()), 2);
    EXPECT_EQ(ks_ff_tan(big, uv, up, big, uv, mid.data()), 0) << "two big faces ask for more";
}

TEST_F(PlanarPair, MissingFaceOrNormalGivesZero)
{
    EXPECT_EQ(ks_ff_tan(nullptr, uv, up, fb, uv, up), 0);
    EXPECT_EQ(ks_ff_tan(fa, uv, up, nullptr, uv, up), 0);
    EXPECT_EQ(ks_ff_tan(fa, uv, nullptr, fb, uv, up), 0);
    EXPECT_EQ(ks_ff_tan(fa, uv, up, fb, uv, nullptr), 0);
    const double nan3[3] = {NAN, NAN, NAN};
    EXPECT_EQ(ks_ff_tan(fa, uv, nan3, fb, uv, up), 0) << "a NaN normal is never parallel";
}

// A curved face touching a plane at the top of its bump, not overlapping it:
// tangent, with the sign of the presented normals.
TEST(FaceTangency, CurvedFaceTouchingAPlaneIsTangent)
{
    ks_face *bump = topotest::efx_bump_face(0.25);
    ks_face *flat = topotest::efx_square_face();
    ASSERT_TRUE(bump && flat);
    const double top[2] = {0.5, 0.5};
    EXPECT_EQ(ks_ff_tan(bump, top, up, flat, uv, up), 1);
    EXPECT_EQ(ks_ff_tan(flat, uv, up, bump, top, up), 1);
    EXPECT_EQ(ks_ff_tan(bump, top, up, flat, uv, down), -1);
    bump->flipnorm = 1;
    EXPECT_EQ(ks_ff_tan(bump, top, up, flat, uv, up), -1);
    std::vector<double> n = tilted(0.1);
    EXPECT_EQ(ks_ff_tan(bump, top, up, flat, uv, n.data()), 0);
    topotest::free_hand_face(bump);
    topotest::free_hand_face(flat);
}

TEST(FaceTangency, OverlapTestOfAFaceWithItselfAgreesToSecondOrder)
{
    ks_face *bump = topotest::efx_bump_face(0.25);
    ASSERT_NE(bump, nullptr);
    int err = 0;
    EXPECT_EQ(ks_xss_q_ov_pt(uv, bump->srf, uv, bump->srf, 1e-6, &err), -1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_xss_q_ov_pt(uv, bump->srf, uv, bump->srf, 1e-6, nullptr), -1);
    topotest::free_hand_face(bump);
}

// Two faces on one cylinder (two surfaces built alike) coincide: the
// tangency code is 2 with equal presented normals, -2 with opposite ones.
TEST(FaceTangency, CoincidentCylinderFacesOverlap)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 2};
    int e = 0;
    ks_face *fa = topotest::hand_face(ks_srf_cyl(P0, P1, 1.0, &e), 0, nullptr);
    ks_face *fb = topotest::hand_face(ks_srf_cyl(P0, P1, 1.0, &e), 0, nullptr);
    ASSERT_TRUE(fa && fb && fa->srf && fb->srf);
    const double at[2] = {0.3, 0.4};
    double P[3], N[3];
    ASSERT_EQ(ks_eval_srf_0_n(at[0], at[1], fa->srf, P, N), 0);
    const double M[3] = {-N[0], -N[1], -N[2]};
    EXPECT_EQ(ks_ff_tan(fa, at, N, fb, at, N), 2);
    EXPECT_EQ(ks_ff_tan(fa, at, N, fb, at, M), -2);
    int err = 0;
    EXPECT_EQ(ks_xss_q_ov_pt(at, fa->srf, at, fb->srf, KS_tol_dist, &err), 1);
    EXPECT_EQ(err, 0);
    topotest::free_hand_face(fa);
    topotest::free_hand_face(fb);
}

// Two faces hinged along x = 1, y in [0, 1]: A is the unit square on z = 0,
// B is turned up from z = 0 by angle about the hinge, its point (u, v) at
// (1 + u cos(angle), v, u sin(angle)).  A's edge holds the 3-D line and runs
// up; B's edge is reversed against it and runs down over [-1, 0].
struct Hinge {
    ks_face *fa = nullptr, *fb = nullptr;
    ks_tedge *a = nullptr, *b = nullptr;
    Hinge(double angle, double e_tol, double pe_tol)
    {
        const double c = std::cos(angle), s = std::sin(angle);
        a = topotest::tedge(topotest::line({1, 0}, {1, 1}), topotest::line({1, 0, 0}, {1, 1, 0}), 0, -1, e_tol,
                            pe_tol);
        b = topotest::tedge(topotest::line({0, 1}, {0, 0}, -1.0, 0.0), nullptr, 1, -1, 0.0, pe_tol, a);
        fa = topotest::hand_face(topotest::plane(0, 1, 0, 1), 0, a);
        ks_surface *sb = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                               {1, 0, 0, 1 + c, 0, s, 1, 1, 0, 1 + c, 1, s});
        fb = topotest::hand_face(sb, 0, b);
    }
    ~Hinge()
    {
        topotest::free_hand_face(fa);
        topotest::free_hand_face(fb);
    }
    bool ok() const { return fa && fb && a && b && a->twin == b && b->twin == a; }
    Hinge(const Hinge &) = delete;
    Hinge &operator=(const Hinge &) = delete;
};

// Continuity along the hinge by its angle, both through point inversion
// (exact 3-D curve) and through the p-curves (a toleranced one).
TEST(EdgeContinuity, HingeAngleDecidesTangentOrCrease)
{
    struct Case {
        double angle;
        int expected;
    } cases[] = {{0.0, 1}, {1e-5, 1}, {0.01, 0}, {kPi / 2, 0}, {kPi - 1e-5, 1}, {kPi / 4, 0}};
    for (double e_tol : {0.0, 1e-6})
        for (const Case &c : cases) {
            Hinge h(c.angle, e_tol, 1e-6);
            ASSERT_TRUE(h.ok());
            int err = 7;
            EXPECT_EQ(ks_gcon_of_te(h.a, &err), c.expected) << "angle " << c.angle << " e_tol " << e_tol;
            EXPECT_EQ(err, 0);
            EXPECT_EQ(h.a->gcon, c.expected) << "cached on the edge";
            EXPECT_EQ(h.b->gcon, c.expected) << "and on its twin";
            EXPECT_EQ(ks_gcon_of_te(h.b, &err), c.expected);
        }
}

TEST(EdgeContinuity, KnownCodesAreAnsweredWithoutComputing)
{
    Hinge h(kPi / 2, 1e-6, 1e-6);
    ASSERT_TRUE(h.ok());
    int err = 7;
    h.a->gcon = -2;
    EXPECT_EQ(ks_gcon_of_te(h.a, &err), -2) << "a slot stays a slot";
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h.b->gcon, -1);
    h.a->gcon = 1;
    EXPECT_EQ(ks_gcon_of_te(h.a, &err), 1) << "a cached code is not recomputed";
}

TEST(EdgeContinuity, EdgeWithoutTwinStaysUndetermined)
{
    ks_tedge *te = topotest::tedge(topotest::line({0, 0}, {1, 0}), topotest::line({0, 0, 0}, {1, 0, 0}));
    ks_face *f = topotest::hand_face(topotest::plane(), 0, te);
    ASSERT_NE(f, nullptr);
    int err = 7;
    EXPECT_EQ(ks_gcon_of_te(te, &err), -1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(te->gcon, -1);
    EXPECT_EQ(ks_gcon_of_te(nullptr, &err), -1);
    topotest::free_hand_face(f);
}

TEST(EdgeContinuity, TwinOutsideAFaceIsUndetermined)
{
    ks_tedge *a = topotest::tedge(topotest::line({1, 0}, {1, 1}), topotest::line({1, 0, 0}, {1, 1, 0}), 0, -1,
                                  1e-6, 1e-6);
    ks_tedge *b = topotest::tedge(topotest::line({0, 1}, {0, 0}, -1.0, 0.0), nullptr, 1, -1, 0.0, 1e-6, a);
    ks_face *fa = topotest::hand_face(topotest::plane(), 0, a);
    ASSERT_TRUE(fa && b);
    int err = 0;
    EXPECT_EQ(ks_gcon_of_te(a, &err), -1);
    EXPECT_EQ(a->gcon, -1);
    EXPECT_EQ(b->gcon, -1);
    topotest::free_hand_face(fa);
    topotest::efx_free_tedge(b);
}

// Definition codes by the rules in their order of precedence.
TEST(EdgeDefinition, ExactRepresentationsComeFirst)
{
    // Exact 3-D curve: 1 whatever the p-curve.
    ks_tedge *te = topotest::tedge(topotest::line({0, 0}, {1, 0}), topotest::line({0, 0, 0}, {1, 0, 0}), 0, -1,
                                   0.0, 1e-3);
    EXPECT_EQ(ks_def_tedge(te), 1);
    te->e_tol = 1e-6;
    EXPECT_EQ(ks_def_tedge(te), 4) << "no exact representation, no twin";
    te->pe_tol = 0.0;
    EXPECT_EQ(ks_def_tedge(te), 2) << "exact p-curve";
    topotest::efx_free_tedge(te);
    EXPECT_EQ(ks_def_tedge(nullptr), 0);
}

TEST(EdgeDefinition, TwinHoldingTheExactCurveGivesOne)
{
    Hinge h(kPi / 2, 0.0, 1e-6);
    ASSERT_TRUE(h.ok());
    EXPECT_EQ(ks_def_tedge(h.b), 1) << "the twin's curve is exact";
    h.a->e_tol = 1e-6;
    h.a->pe_tol = 0.0;
    EXPECT_EQ(ks_def_tedge(h.b), 3) << "the twin's p-curve is exact";
    EXPECT_EQ(ks_def_tedge(h.a), 2);
}

TEST(EdgeDefinition, JoinWithTheTwinDecidesBetweenFourAndSix)
{
    {
        Hinge crease(kPi / 2, 1e-6, 1e-6);
        ASSERT_TRUE(crease.ok());
        EXPECT_EQ(ks_def_tedge(crease.a), 6);
        EXPECT_EQ(ks_def_tedge(crease.b), 6);
    }
    {
        Hinge smooth(0.0, 1e-6, 1e-6);
        ASSERT_TRUE(smooth.ok());
        EXPECT_EQ(ks_def_tedge(smooth.a), 4);
    }
}

TEST(EdgeDefinition, FreeEdgeOfAFaceGivesFour)
{
    ks_tedge *te = topotest::tedge(topotest::line({0, 0}, {1, 0}), topotest::line({0, 0, 0}, {1, 0, 0}), 0, -1,
                                   1e-6, 1e-6);
    ks_face *f = topotest::hand_face(topotest::plane(), 0, te);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ks_def_tedge(te), 4);
    topotest::free_hand_face(f);
}

TEST(EdgeDefinition, LooseBoundaryEdgeTwinnedInAFaceGivesFive)
{
    ks_tedge *a = topotest::tedge(topotest::line({1, 0}, {1, 1}), topotest::line({1, 0, 0}, {1, 1, 0}), 0, -1,
                                  1e-6, 1e-6);
    ks_tedge *b = topotest::tedge(topotest::line({1, 1}, {1, 0}, -1.0, 0.0), nullptr, 1, -1, 0.0, 1e-6, a);
    ks_boundary *loose = ks_bld_bnd(nullptr, nullptr, nullptr, 0, a);
    ks_face *fb = topotest::hand_face(topotest::plane(1, 2, 0, 1), 0, b);
    ASSERT_TRUE(loose && fb);
    EXPECT_EQ(ks_def_tedge(a), 5);
    EXPECT_EQ(ks_def_tedge(b), 4) << "seen from the face: the twin lies in no face";
    ks_ob *ob = loose;
    ks_delete(&ob);
    topotest::free_hand_face(fb);
}

} // namespace

namespace {

// Refused memory (boxes and type records are made on first use) never turns
// into a made-up code: the answer is the right one or 0, and nothing built
// is lost.
TEST(FaceTangencyMemory, RefusedAllocationsGiveZeroOrTheRightCode)
{
    for (long k = 0;; ++k) {
        ks_face *fa = square_of_diagonal(10), *fb = square_of_diagonal(10, 1);
        ASSERT_TRUE(fa && fb);
        long refused = 0;
        int code = 99;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            code = ks_ff_tan(fa, uv, up, fb, uv, up);
            refused = mem.refusals();
        }
        topotest::free_hand_face(fa);
        topotest::free_hand_face(fb);
        if (refused == 0) {
            EXPECT_EQ(code, -2);
            break;
        }
        EXPECT_TRUE(code == 0 || code == -2) << "refusal " << k << " gave " << code;
    }
}

// The continuity code under refused memory: the right code, or -1 on both
// edges (left to be computed again), never a wrong code.
TEST(EdgeContinuityMemory, RefusedAllocationsLeaveTheCodeUndetermined)
{
    for (double e_tol : {0.0, 1e-6})
        for (long k = 0;; ++k) {
            Hinge h(kPi / 2, e_tol, 1e-6);
            ASSERT_TRUE(h.ok());
            long refused = 0;
            int code = 99, err = 7;
            {
                KsCountingMemory mem;
                mem.fail_once(k);
                code = ks_gcon_of_te(h.a, &err);
                refused = mem.refusals();
            }
            EXPECT_EQ(err, 0);
            if (refused == 0) {
                EXPECT_EQ(code, 0);
                break;
            }
            EXPECT_TRUE(code == 0 || code == -1) << "refusal " << k;
            EXPECT_EQ(h.a->gcon, code);
            EXPECT_EQ(h.b->gcon, code);
            EXPECT_EQ(ks_gcon_of_te(h.a, &err), 0) << "computed again with memory";
        }
}

} // namespace

namespace {

// Every edge of a cube is a crease, whichever way its faces' points are
// found (exact curves by inversion, toleranced ones through the p-curves).
TEST(EdgeContinuity, CubeEdgesAreCreases)
{
    for (double e_tol : {0.0, 1e-6}) {
        topotest::CubeShell cube;
        std::vector<ks_tedge *> edges = cube.edges();
        ASSERT_EQ(edges.size(), 24u);
        for (ks_tedge *e : edges)
            e->e_tol = e_tol;
        for (ks_tedge *e : edges) {
            int err = 7;
            EXPECT_EQ(ks_gcon_of_te(e, &err), 0) << "e_tol " << e_tol;
            EXPECT_EQ(err, 0);
            ASSERT_NE(e->twin, nullptr);
            EXPECT_EQ(e->twin->gcon, 0);
        }
        if (e_tol > 0.0) {
            edges[0]->pe_tol = edges[0]->twin->pe_tol = 1e-6;
            EXPECT_EQ(ks_def_tedge(edges[0]), 6) << "a crease";
        }
    }
}

} // namespace
