// Sphere/cone: the touching sphere centred on the cone's axis, declines and
// refused memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "analytic_face_pair_fixtures.h"
#include "boolean/closed_forms/sphere_cone_pair.h"
#include "ks_test.h"

namespace {

using namespace cfpair;

// The pair builder gets this as its tolerance, and the touching pieces must carry exactly this
// value as pe_tol on both faces.
const double kFtol = 1e-5;

// The cone about z from z = 0 (radius 0.5) to z = 2 (radius 1.5), apex at
// z = -1, half angle atan(1/2).
ks_surface *cone()
{
    int err = 0;
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 2};
    ks_surface *s = ks_srf_cne(P0, P1, 0.5, 1.5, &err);
    EXPECT_NE(s, nullptr);
    return s;
}

// Distance from X to the cone's surface: the radial gap at X's height, times the cosine of the
// half angle, 1/sqrt(1.25). For (1, 0, 0) the cone's radius is 0.5, so the gap of 0.5 gives about
// 0.447.
double cone_off(const V3 &X)
{
    const double r = 0.5 + 0.5 * X[2];
    return std::fabs(std::hypot(X[0], X[1]) - r) / std::sqrt(1.25);
}

ks_surface *sphere(const V3 &c, double r)
{
    int err = 0;
    ks_surface *s = ks_srf_sph(c.data(), r, &err);
    EXPECT_NE(s, nullptr);
    return s;
}

// The sphere about (0, 0, 1) touching the cone: radius sin(alpha) * 2, the
// circle of contact at z = 0.6 with radius 0.8.
const double kTouch = 2.0 * 0.5 / std::sqrt(1.25);

TEST(SphereConePairs, OtherConfigurationsAreDeclined)
{
    // The touching radius at this centre is about 0.894, so 0.3 stays clear of the cone and 1.2
    // cuts it twice. The last case keeps the touching radius and moves only the centre, so the
    // offset alone must cause the decline.
    struct Case {
        V3 c;
        double r;
        const char *what;
    } cases[] = {
        {{0, 0, 1}, 0.3, "on the axis, inside, not touching"},
        {{0, 0, 1}, 1.2, "on the axis, two circles"},
        {{0.1, 0, 1}, kTouch, "off the axis"},
    };
    for (const Case &cs : cases) {
        FacePair fp(sphere(cs.c, cs.r), 0, cone(), 0);
        // The counter starts away from zero so that a reset would show as well as an increment.
        int V_count = 4, err = 0;
        EXPECT_EQ(ks_te_sph_cne(&V_count, fp.pair, kFtol, &fp.ringA, &fp.ringB, &err), 0)
            << cs.what;
        EXPECT_EQ(err, 0) << cs.what;
        EXPECT_EQ(V_count, 4) << cs.what;
        EXPECT_EQ(fp.ringA, nullptr) << cs.what;
    }
}

TEST(SphereConePairs, TouchingSphereGivesTangentPiecesAroundTheCircle)
{
    FacePair fp(sphere({0, 0, 1}, kTouch), 0, cone(), 0);
    int V_count = 10, err = 0;
    EXPECT_EQ(ks_te_sph_cne(&V_count, fp.pair, kFtol, &fp.ringA, &fp.ringB, &err), 1);
    EXPECT_EQ(err, 0);
    const int n = ring_size(fp.ringA);
    ASSERT_GE(n, 1);
    EXPECT_GT(V_count, 10) << "the pieces' ends get new vertices";
    double len = 0.0;
    KS_TEDL *a = fp.ringA, *b = fp.ringB;
    std::vector<int> starts, ends;
    for (int k = 0; k < n; ++k, a = a->next, b = b->next) {
        // Tangent contact is marked by gcon 1, zero sides and ff_tan of size 1; the sign of ff_tan
        // is left open.
        EXPECT_EQ(a->te->gcon, 1) << k;
        EXPECT_EQ(a->lhs, 0) << k;
        EXPECT_EQ(a->rhs, 0) << k;
        EXPECT_EQ(std::abs(a->ff_tan0), 1) << k;
        EXPECT_EQ(std::abs(a->ff_tan1), 1) << k;
        EXPECT_EQ(a->te->pe_tol, kFtol);
        EXPECT_EQ(b->te->pe_tol, kFtol);
        starts.push_back(a->V_id0);
        ends.push_back(a->V_id1);
        const std::vector<double> d = domain_of(a->te->edge);
        V3 prev = point_of(a->te->edge, d[0]);
        // Summed chords fall short of the arc, but with 4000 per piece the loss is below 1e-6,
        // well under the 1e-4 allowed. Covering the circle twice would give about 10.05 instead of
        // 5.03.
        for (int i = 1; i <= 4000; ++i) {
            const V3 P = point_of(a->te->edge, d[0] + (d[1] - d[0]) * i / 4000.0);
            len += norm(sub(P, prev));
            prev = P;
        }
    }
    EXPECT_NEAR(len, 2.0 * kPi * 0.8, 1e-4) << "the pieces cover the circle once";
    // Consecutive pieces share their vertices: every end id is a start id.
    for (int e : ends)
        EXPECT_NE(std::find(starts.begin(), starts.end(), e), starts.end()) << e;
    expect_edges_on(
        fp.ringA, fp.ringB, fp.fA->srf, fp.fB->srf,
        [&](const V3 &P) { return std::fabs(norm(sub(P, {0, 0, 1})) - kTouch); },
        [&](const V3 &P) { return cone_off(P); },
        [&](const V3 &P) { return off_circle(P, {0, 0, 0.6}, {0, 0, 1}, 0.8); }, 1.1 * kFtol,
        "touching circle");
}

TEST(SphereConePairs, RefusedMemoryFailsWithNothingLeft)
{
    FacePair fp(sphere({0, 0, 1}, kTouch), 0, cone(), 0);
    int full = 0;
    {
        // An undisturbed run sets the piece count that later runs must match. It comes before any
        // counting, so whatever the surfaces keep from a first call is not counted as live below.
        int V_count = 0, err = 0;
        ASSERT_EQ(ks_te_sph_cne(&V_count, fp.pair, kFtol, &fp.ringA, &fp.ringB, &err), 1);
        full = ring_size(fp.ringA);
        fp.clear_rings();
    }
    for (long k = 0;; k += 1) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int V_count = 0, err = 0;
        const int r = ks_te_sph_cne(&V_count, fp.pair, kFtol, &fp.ringA, &fp.ringB, &err);
        const long refused = mem.refusals();
        const int n = ring_size(fp.ringA);
        // A refusal that leaves err at 0 must have been absorbed, so the full ring is still due.
        if (refused == 0 || err == 0) {
            EXPECT_EQ(r, 1) << k;
            EXPECT_EQ(n, full) << k;
        } else {
            EXPECT_EQ(r, 0) << k;
            EXPECT_EQ(n, 0) << k;
            EXPECT_EQ(fp.ringB, nullptr) << k;
        }
        // The rings must go before live() is read, or their own blocks would count as leaks.
        fp.clear_rings();
        EXPECT_EQ(mem.live(), 0u) << k;
        // A run without a refusal means k has passed the last allocation; this is the loop's only
        // exit.
        if (refused == 0)
            break;
    }
}

} // namespace
