// The surface interference test: surfaces apart, crossing, touching at an
// isolated point, and overlapping boxes without touching bispans, with and
// without the touching search; answers checked against the surfaces' own
// points and exact distances.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/ks_test.h"
#include "../support/surface_fixtures.h"
#include "eval/surface_eval.h"
#include "core/tolerance.h"
#include "surface_construction/quadric_constructors.h"
#include "surface_intersect/driver/interference_test.h"

namespace {

std::vector<double> at(ks_surface *s, const double *uv)
{
    std::vector<double> P(3);
    ks_eval_srf_0(uv[0], uv[1], s, P.data());
    return P;
}

bool inside(const ks_surface *s, const double *uv)
{
    const double t = 1e-12;
    return *s->node0->u - t <= uv[0] && uv[0] <= *s->noden->u + t && *s->node0->v - t <= uv[1] &&
           uv[1] <= *s->noden->v + t;
}

// The saddle z = x^2 - y^2 over [-1, 1]^2, x = 2u - 1, y = 2v - 1: it meets
// the plane z = 0 along both diagonals, with the same normal as the plane at
// the middle of both domains.
SurfacePtr saddle()
{
    const double a[3] = {1, -1, 1};
    const double c[3] = {-1, 0, 1};
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            pts.insert(pts.end(), {c[i], c[j], a[i] - a[j]});
    return srftest::surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
}

SurfacePtr square(double h)
{
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                            {-1, -1, h, 1, -1, h, -1, 1, h, 1, 1, h});
}

struct Answer {
    int result = -5, touched = -5, err = 0;
    double uvA[2] = {-9, -9}, uvB[2] = {-9, -9}, cnA[2] = {-9, -9}, cnB[2] = {-9, -9};
};

Answer ask(ks_surface *A, ks_surface *B, double tol, int search)
{
    Answer a;
    a.result = ks_xss_intf_chk(A, B, tol, search, &a.touched, a.uvA, a.uvB, a.cnA, a.cnB, &a.err);
    return a;
}

// Parallel planes one apart: 0 at once; with the search, the closest pair
// reached is one apart, the true distance.
TEST(InterferenceTest, BoxesApart)
{
    SurfacePtr A = srftest::unit_grid(2, 2);
    SurfacePtr B = srftest::unit_grid(2, 2, 1.0);
    Answer a = ask(A.get(), B.get(), 1e-3, 0);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.touched, 0);
    EXPECT_EQ(a.err, 0);
    Answer b = ask(A.get(), B.get(), 1e-3, 1);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.touched, 1);
    EXPECT_EQ(b.err, 0);
    EXPECT_TRUE(inside(A.get(), b.cnA));
    EXPECT_TRUE(inside(B.get(), b.cnB));
    EXPECT_NEAR(srftest::dist(at(A.get(), b.cnA), at(B.get(), b.cnB)), 1.0, 1e-9);
}

// Crossing pairs: 1, and the two parameter points name one 3-D point within
// tol, on the known intersection.  The saddle meets the plane where the
// iteration from the domain middles cannot start (parallel normals).
TEST(InterferenceTest, CrossingSurfaces)
{
    struct Case {
        const char *what;
        SurfacePtr A, B;
        int on; // 0: x = 0.7 on z = 0; 1: |x| = |y| on z = 0; 2: the unit circle z = 0.5
    };
    std::vector<Case> cases;
    cases.push_back({"tilted planes", srftest::unit_grid(2, 2), srftest::unit_grid(2, 2, -0.7, 0, 0, 1), 0});
    cases.push_back({"plane and saddle", square(0.0), saddle(), 1});
    cases.push_back({"saddle and plane", saddle(), square(0.0), 1});
    {
        const double w = std::sqrt(0.5);
        const double circle[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                                     {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
        std::vector<double> pts;
        for (int z = 0; z < 2; ++z)
            for (const auto &c : circle)
                pts.insert(pts.end(), {c[0], c[1], double(z), c[2]});
        cases.push_back({"cylinder and plane",
                         srftest::surface(3, 2, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1},
                                          {0, 1}, pts, 1, 0),
                         srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                          {-2, -2, 0.5, 2, -2, 0.5, -2, 2, 0.5, 2, 2, 0.5}),
                         2});
    }
    for (const Case &c : cases)
        for (int search : {0, 1})
            for (double tol : {1e-3, KS_tol_dist * 10}) {
                SCOPED_TRACE(testing::Message() << c.what << " search " << search << " tol " << tol);
                Answer a = ask(c.A.get(), c.B.get(), tol, search);
                ASSERT_EQ(a.result, 1);
                EXPECT_EQ(a.err, 0);
                EXPECT_TRUE(inside(c.A.get(), a.uvA));
                EXPECT_TRUE(inside(c.B.get(), a.uvB));
                const std::vector<double> PA = at(c.A.get(), a.uvA), PB = at(c.B.get(), a.uvB);
                EXPECT_LT(srftest::dist(PA, PB), tol);
                if (c.on == 0) {
                    EXPECT_NEAR(PA[0], 0.7, 1e-5);
                    EXPECT_NEAR(PA[2], 0.0, 1e-12);
                } else if (c.on == 1) {
                    EXPECT_NEAR(std::fabs(PA[0]), std::fabs(PA[1]), 1e-4);
                    EXPECT_NEAR(PA[2], 0.0, 1e-5);
                } else {
                    EXPECT_NEAR(std::hypot(PA[0], PA[1]), 1.0, 1e-5);
                    EXPECT_NEAR(PA[2], 0.5, 1e-5);
                }
                if (!search) {
                    EXPECT_EQ(a.touched, 0);
                }
            }
}

// Two spheres touching at one point: no intersection curve, the contact
// found as a touching point: 1 with touched 1, the parameters naming the
// contact point (the middle of the centres).
TEST(InterferenceTest, IsolatedTouchingPoint)
{
    int err = 0;
    const double ca[3] = {0, 0, 0}, cb[3] = {1.2, 1.6, 0};
    SurfacePtr A(ks_srf_sph(ca, 1.0, &err));
    SurfacePtr B(ks_srf_sph(cb, 1.0, &err));
    ASSERT_EQ(err, 0);
    const std::vector<double> touch = {0.6, 0.8, 0.0};
    for (int search : {0, 1}) {
        SCOPED_TRACE(search);
        Answer a = ask(A.get(), B.get(), 1e-3, search);
        EXPECT_EQ(a.result, 1);
        EXPECT_EQ(a.touched, 1);
        EXPECT_EQ(a.err, 0);
        EXPECT_LT(srftest::dist(at(A.get(), a.uvA), touch), 1e-5);
        EXPECT_LT(srftest::dist(at(B.get(), a.uvB), touch), 1e-5);
        if (search) {
            EXPECT_LT(srftest::dist(at(A.get(), a.cnA), touch), 1e-5);
            EXPECT_LT(srftest::dist(at(B.get(), a.cnB), touch), 1e-5);
        }
    }
}

// Boxes that overlap as wholes while no bispan of one comes near a bispan
// of the other: the plane z = 0 over [0, 2]^2 and a strip that drops to z = 0
// only beyond x = -1 (x from -2 to -1 rising to z = 1, then flat at z = 1 to
// x = 3).  The nearest points are 1 apart (over the plane at z = 1).
TEST(InterferenceTest, NoTouchingLeafPair)
{
    SurfacePtr A = srftest::unit_grid(2, 2);
    SurfacePtr B = srftest::surface(3, 1, 1, {0, 1, 2}, {0, 1},
                                    {-2, 0, 0, -1, 0, 1, 3, 0, 1, -2, 1, 0, -1, 1, 1, 3, 1, 1});
    Answer a = ask(A.get(), B.get(), 1e-3, 0);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.touched, 0);
    EXPECT_EQ(a.err, 0);
    Answer b = ask(A.get(), B.get(), 1e-3, 1);
    EXPECT_EQ(b.result, 0);
    EXPECT_EQ(b.touched, 1);
    EXPECT_EQ(b.err, 0);
    EXPECT_TRUE(inside(A.get(), b.cnA));
    EXPECT_TRUE(inside(B.get(), b.cnB));
    EXPECT_GE(srftest::dist(at(A.get(), b.cnA), at(B.get(), b.cnB)), 1.0 - 1e-9);
}

TEST(InterferenceTest, BadArgumentsAreRefused)
{
    SurfacePtr A = srftest::unit_grid(2, 2);
    SurfacePtr B = srftest::unit_grid(2, 2, -0.7, 0, 0, 1);
    for (double tol : {std::nan(""), HUGE_VAL, -1.0}) {
        Answer a = ask(A.get(), B.get(), tol, 0);
        EXPECT_EQ(a.result, -1);
        EXPECT_EQ(a.err, 1);
        EXPECT_EQ(a.touched, 0);
    }
    Answer a = ask(nullptr, B.get(), 1e-3, 0);
    EXPECT_EQ(a.result, -1);
    EXPECT_EQ(a.err, 1);
    int touched = 5, err = 0;
    double uv[2];
    EXPECT_EQ(ks_xss_intf_chk(A.get(), B.get(), 1e-3, 1, &touched, uv, uv, nullptr, nullptr, &err),
              -1);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_xss_intf_chk(A.get(), B.get(), 1e-3, 0, &touched, uv, uv, nullptr, nullptr,
                              nullptr),
              -1);
}

// Each allocation refused in turn: the answer is -1 with the flag set, or
// (a refusal a stage can do without) the full answer; nothing stays
// allocated.
TEST(InterferenceTest, RefusedAllocations)
{
    int err = 0;
    const double ca[3] = {0, 0, 0}, cb[3] = {1.2, 1.6, 0};
    SurfacePtr S1(ks_srf_sph(ca, 1.0, &err));
    SurfacePtr S2(ks_srf_sph(cb, 1.0, &err));
    SurfacePtr P = square(0.0), Q = saddle();
    struct Pair {
        ks_surface *A, *B;
    };
    for (Pair p : {Pair{P.get(), Q.get()}, Pair{S1.get(), S2.get()}})
        for (int search : {0, 1}) {
            SCOPED_TRACE(search);
            const Answer want = ask(p.A, p.B, 1e-3, search); // fills lasting caches
            ASSERT_EQ(want.result, 1);
            bool passed = false;
            for (long k = 0; !passed; ++k) {
                KsCountingMemory mem;
                mem.fail_once(k);
                Answer a = ask(p.A, p.B, 1e-3, search);
                if (mem.refusals() == 0)
                    passed = true;
                if (a.result == -1) {
                    EXPECT_NE(a.err, 0) << k;
                    EXPECT_EQ(a.touched, 0) << k;
                } else {
                    EXPECT_EQ(a.result, want.result) << k;
                    EXPECT_EQ(a.touched, want.touched) << k;
                    EXPECT_EQ(a.err, 0) << k;
                }
                EXPECT_EQ(mem.live(), 0u) << k;
                EXPECT_EQ(mem.wrong_sizes(), 0) << k;
            }
        }
}

} // namespace
