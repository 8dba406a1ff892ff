// Shell booleans of free-form solids: prisms over closed cubic B-spline
// profiles and blocks capped by a bicubic patch, against spheres, boxes
// (upright and turned), cylinders, each other and identical copies.  Every
// answer is held to the exact volume of the operation: the solids' own
// volumes are exact (Green's theorem over the profile, quadrature of the
// patch's height), the common part comes from a closed form where there is
// one, else from summing the solids' chords along a dense grid of vertical
// lines.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "boolean/face_face/face_intersection_driver.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "freeform_solids.h"

namespace {

using namespace fftest;

// An egg-like profile of eight base points about (cx, cy), and a squarer
// one of six.
Profile egg(double cx, double cy, double s = 1.0, double phase = 0.0, bool periodic = false)
{
    return rounded_profile(cx, cy, 0.5 * s, 0.35 * s, 8, phase, {0.0, 0.08, -0.05, 0.12, 0.03, -0.04, 0.1, 0.0},
                           periodic);
}

Profile squarish(double cx, double cy, double s = 1.0, bool periodic = false)
{
    return rounded_profile(cx, cy, 0.4 * s, 0.4 * s, 6, 0.3, {0.15, -0.1}, periodic);
}

// Each table runs over both forms of profile, with the scene as built and
// turned as a whole (which changes no volume: the truth stays the same).
struct Variant {
    std::string name;
    bool periodic;
    Motion scene;
};

std::vector<Variant> variants()
{
    return {{"clamped", false, Motion()},
            {"periodic", true, Motion()},
            {"clamped turned", false, turned({1, 2, 3}, 0.8, {0.1, -0.2, 0.3})},
            {"periodic turned", true, turned({-2, 1, 0.5}, 1.9, {0.0, 0.3, -0.1})}};
}

CappedBlock dome(double x0, double y0, double z0, double x1, double y1, double H)
{
    CappedBlock cb;
    cb.x0 = x0;
    cb.y0 = y0;
    cb.z0 = z0;
    cb.x1 = x1;
    cb.y1 = y1;
    cb.H = H;
    cb.lift = {0.1, 0.2, 0.05, 0.15, 0.3, 0.1, 0.0, 0.12, -0.05};
    return cb;
}

// Each solid alone: a closed shell that passes the check, whose face
// integrals give the exact volume whatever the origin.
TEST(FreeformSolids, AloneAreSoundAndOfTheExactVolume)
{
    struct Case {
        const char *name;
        FfSolid s;
    };
    const Case cases[] = {
        {"egg prism", ff_prism(egg(0, 0), -0.5, 0.5)},
        {"squarish prism", ff_prism(squarish(0.3, -0.2, 1.5), 0.0, 2.0)},
        {"ten-point prism", ff_prism(rounded_profile(1, 1, 0.7, 0.3, 10, 0.1, {0.05, -0.05, 0.1}), 0.25, 0.75)},
        {"periodic egg prism", ff_prism(egg(0, 0, 1.0, 0.0, true), -0.5, 0.5)},
        {"periodic ten-point prism",
         ff_prism(rounded_profile(1, 1, 0.7, 0.3, 10, 0.1, {0.05, -0.05, 0.1}, true), 0.25, 0.75)},
        {"capped block", ff_capped(dome(0, 0, 0, 1, 1, 1))},
        {"flat capped block", ff_capped(dome(-1, 0, 0.5, 1, 2, 0.75))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ks_shell *s = c.s.make();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(ks_check(s), 0);
        EXPECT_EQ(ks_n_sh_null_twin(s, 0), 0);
        EXPECT_NEAR(ff_shell_volume(s, {0, 0, 0}), c.s.volume, 1e-8);
        EXPECT_NEAR(ff_shell_volume(s, {0.3, -2, 1.7}), c.s.volume, 1e-8);
        booltest::free_shell(s);
        // The chords agree with the exact volume.
        EXPECT_NEAR(ff_common_volume(c.s, c.s, 400), c.s.volume, 2e-3 * c.s.volume);
    }
    // The profile's area by Green's theorem against the dense polygon's.
    const Profile p = egg(0, 0);
    double a = 0;
    for (size_t i = 0, j = p.poly.size() - 1; i < p.poly.size(); j = i++)
        a += 0.5 * (p.poly[j][0] * p.poly[i][1] - p.poly[i][0] * p.poly[j][1]);
    EXPECT_NEAR(a, p.area, 1e-6);
    EXPECT_GT(p.area, 0.0);
}

// A prism's lateral face against the lateral face of a taller copy: they
// meet along the shorter one's whole bottom and top edges, each a closed
// curve from the seam round to it, and along its seam edge.  The run's p-curve on the taller face
// must go round that face's domain once (the crossings at the seam hold
// one of its two parameter values); one whose ends are both put on one side
// of the seam collapses to a point there.  Its ends reference the taller
// face's seam edges on the sides they lie on, the one at u = 0 and the one
// at u = 1: joined to the edge across the period, an end would be spliced
// into the loop on the wrong side of the seam.
TEST(FreeformRuns, RunsAlongAWholeClosedEdgeGoRoundTheOtherFace)
{
    for (bool periodic : {false, true}) {
        SCOPED_TRACE(periodic ? "periodic" : "clamped");
        const Profile p = egg(0, 0, 1.0, 0.0, periodic);
        ks_shell *A = prism_shell(p, -0.5, 0.5), *B = prism_shell(p, -1, 1);
        ks_face *fA = A->face0, *fB = B->face0; // the lateral faces
        KS_XFF_HEADER *h = ks_bld_ffxh(fA, fB, nullptr, nullptr, kFfTol);
        ASSERT_NE(h, nullptr);
        int err = 0;
        ks_xff_eps(h, 1, &err);
        EXPECT_EQ(err, 0);
        int rims = 0, seams = 0;
        if (KS_TEDL *r = h->nteBdp) {
            do {
                ks_curve *pc = r->te->pedge;
                double dom[4];
                ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(pc), dom), 0);
                double umin = HUGE_VAL, umax = -HUGE_VAL, zlo = HUGE_VAL, zhi = -HUGE_VAL;
                for (int k = 0; k <= 16; ++k) {
                    double uv[3] = {0, 0, 0}, P[3];
                    ks_eval_crv_0(dom[0] + (dom[1] - dom[0]) * k / 16, reinterpret_cast<ks_ob *>(pc), uv);
                    ks_eval_srf_0(uv[0], uv[1], fB->srf, P);
                    umin = std::min(umin, uv[0]);
                    umax = std::max(umax, uv[0]);
                    zlo = std::min(zlo, P[2]);
                    zhi = std::max(zhi, P[2]);
                }
                if (zhi - zlo > 0.5) {
                    // The shorter face's seam edge, on the taller one's seam.
                    EXPECT_NEAR(zhi - zlo, 1.0, 1e-6);
                    EXPECT_NEAR(umax - umin, 0.0, 1e-9);
                    ++seams;
                } else {
                    EXPECT_NEAR(umax - umin, 1.0, 1e-9) << "the p-curve does not go round";
                    EXPECT_NEAR(zhi - zlo, 0.0, 1e-6);
                    EXPECT_NEAR(std::fabs(zlo), 0.5, 1e-6);
                    // Each end references the seam edge on its own side of
                    // the seam: the one at u = 0 or the one at u = 1.
                    for (int end = 0; end < 2; ++end) {
                        SCOPED_TRACE(end == 0 ? "start" : "end");
                        double uv[3] = {0, 0, 0}, ouv[3] = {0, 0, 0}, odom[4];
                        ks_eval_crv_0(dom[end], reinterpret_cast<ks_ob *>(pc), uv);
                        ks_tedge *o = end == 0 ? r->ote0 : r->ote1;
                        ASSERT_NE(o, nullptr);
                        ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(o->pedge), odom), 0);
                        ks_eval_crv_0(0.5 * (odom[0] + odom[1]), reinterpret_cast<ks_ob *>(o->pedge), ouv);
                        EXPECT_NEAR(ouv[0], uv[0], 1e-9) << "the end is joined to the seam across the period";
                    }
                    ++rims;
                }
                r = r->next;
            } while (r && r != h->nteBdp);
        }
        EXPECT_EQ(rims, 2);
        EXPECT_EQ(seams, 1);
        ks_db_ffxh(&h);
        booltest::free_shell(A);
        booltest::free_shell(B);
    }
}

class FreeformBooleans : public ::testing::Test {
protected:
    FfTally tally;
    void TearDown() override { tally.print(::testing::UnitTest::GetInstance()->current_test_info()->name()); }
};

TEST_F(FreeformBooleans, PrismAgainstSpheres)
{
    for (const Variant &v : variants()) {
        const Profile p = egg(0, 0, 1.0, 0.0, v.periodic);
        const FfSolid P = ff_prism(p, -0.5, 0.5);
        const double r = 0.2, S = 4.0 / 3.0 * M_PI * r * r * r;
        ff_check_pair(v.name + " sphere resting on the top face", P, ff_sphere({0.05, 0.02, 0.5 + r}, r), 0.0, tally,
                      v.scene);
        ff_check_pair(v.name + " sphere hanging under the bottom face", P, ff_sphere({-0.1, 0.05, -0.5 - r}, r), 0.0,
                      tally, v.scene);
        // The cap's plane cuts the sphere at distance d from its centre: the
        // part on the far side is the cap of height r - d.
        const double d = 0.07, cap = M_PI * (r - d) * (r - d) * (3 * r - (r - d)) / 3;
        ff_check_pair(v.name + " sphere through the top face", P, ff_sphere({0.05, 0.02, 0.5 + d}, r), cap, tally,
                      v.scene);
        ff_check_pair(v.name + " sphere through the top face, centre below", P, ff_sphere({0.05, 0.02, 0.5 - d}, r),
                      S - cap, tally, v.scene);
        ff_check_pair(v.name + " sphere inside", P, ff_sphere({0.0, 0.0, 0.0}, r), S, tally, v.scene);
        ff_check_pair(v.name + " sphere through the lateral face", P, ff_sphere({0.5, 0.05, 0.1}, r), NAN, tally,
                      v.scene);
        ff_check_pair(v.name + " sphere over the rim", P, ff_sphere({0.45, 0.1, 0.45}, r), NAN, tally, v.scene);
    }
}

TEST_F(FreeformBooleans, PrismAgainstCylinders)
{
    for (const Variant &v : variants()) {
        const Profile p = egg(0, 0, 1.0, 0.0, v.periodic);
        const FfSolid P = ff_prism(p, -0.5, 0.5);
        const double r = 0.15, disc = M_PI * r * r;
        ff_check_pair(v.name + " cylinder standing inside, ends on the caps", P, ff_cylinder(0.02, 0.01, r, -0.5, 0.5),
                      disc, tally, v.scene);
        ff_check_pair(v.name + " cylinder standing inside, wholly", P, ff_cylinder(0.02, 0.01, r, -0.25, 0.25),
                      disc * 0.5, tally, v.scene);
        ff_check_pair(v.name + " cylinder standing across the lateral face", P, ff_cylinder(0.5, 0.0, r, -1, 1), NAN,
                      tally, v.scene);
        ff_check_pair(v.name + " cylinder standing across the lateral face, on the top", P,
                      ff_cylinder(-0.45, 0.1, r, 0.5, 1.0), 0.0, tally, v.scene);
        ff_check_pair(v.name + " cylinder around the prism", P, ff_cylinder(0, 0, 0.8, -0.25, 0.25), p.area * 0.5,
                      tally, v.scene);
    }
}

// A cylinder standing inside the prism and passing through a cap: the
// circle cut from the cap, untyped planar patch against untyped cylinder,
// goes through the general surface/surface route.  Its pieces must hold the
// boolean's tolerance, not the piece fitter's working floor of 100 distance
// tolerances: a hole straying from the circle by that much (some 4e-5)
// misses the volumes by more than tol x area.
TEST_F(FreeformBooleans, CylinderStandingInsideThroughTheCaps)
{
    for (const Variant &v : variants()) {
        const Profile p = egg(0, 0, 1.0, 0.0, v.periodic);
        const FfSolid P = ff_prism(p, -0.5, 0.5);
        const double r = 0.15, disc = M_PI * r * r;
        ff_check_pair(v.name + " cylinder standing inside through both caps", P, ff_cylinder(0.02, 0.01, r, -1, 1),
                      disc, tally, v.scene);
        ff_check_pair(v.name + " cylinder standing inside, through the top", P, ff_cylinder(0.02, 0.01, r, 0, 1),
                      disc * 0.5, tally, v.scene);
    }
}

TEST_F(FreeformBooleans, PrismAgainstBoxes)
{
    for (const Variant &v : variants()) {
        const Profile p = egg(0, 0, 1.0, 0.0, v.periodic);
        const FfSolid P = ff_prism(p, -0.5, 0.5);
        ff_check_pair(v.name + " box through the lateral face", P, ff_box({0.2, -0.1, -0.3}, {0.9, 0.15, 0.3}), NAN,
                      tally, v.scene);
        ff_check_pair(v.name + " box through the top and the lateral face", P,
                      ff_box({0.2, -0.1, 0.3}, {0.9, 0.15, 0.9}), NAN, tally, v.scene);
        ff_check_pair(v.name + " box through the prism", P, ff_box({-1, -0.1, -0.2}, {1, 0.1, 0.2}), NAN, tally,
                      v.scene);
        ff_check_pair(v.name + " box through both caps", P, ff_box({-0.1, -0.1, -1}, {0.1, 0.1, 1}), 0.04, tally,
                      v.scene);
        ff_check_pair(v.name + " box on the top face", P, ff_box({-0.1, -0.1, 0.5}, {0.1, 0.1, 1}), 0.0, tally,
                      v.scene);
        ff_check_pair(v.name + " box around", P, ff_box({-1, -1, -0.25}, {1, 1, 0.25}), p.area * 0.5, tally, v.scene);
        ff_check_pair(v.name + " box sharing the caps' planes", P, ff_box({0.1, -0.8, -0.5}, {0.8, 0.8, 0.5}), NAN,
                      tally, v.scene);
        ff_check_pair(v.name + " box turned across", P,
                      ff_box({-0.8, -0.1, -0.1}, {0.8, 0.1, 0.1}, turned({0, 1, 0}, 0.6, {0.05, 0.02, 0.1})), NAN,
                      tally, v.scene);
        ff_check_pair(v.name + " box turned across, askew", P,
                      ff_box({-0.8, -0.12, -0.12}, {0.8, 0.12, 0.12}, turned({1, 2, 0.5}, 0.9, {0.0, 0.05, 0.2})), NAN,
                      tally, v.scene);
        ff_check_pair(v.name + " box turned about z, through the lateral face", P,
                      ff_box({-0.2, -0.2, -0.3}, {0.2, 0.2, 0.3}, turned({0, 0, 1}, 0.5, {0.5, 0.1, 0})), NAN, tally,
                      v.scene);
    }
}

TEST_F(FreeformBooleans, PrismPairs)
{
    for (const Variant &v : variants()) {
        const Profile p = egg(0, 0, 1.0, 0.0, v.periodic), q = squarish(0.35, 0.1, 1.0, v.periodic);
        ff_check_pair(v.name + " prisms crossing", ff_prism(p, -0.5, 0.5), ff_prism(q, -0.3, 0.8), NAN, tally, v.scene);
        ff_check_pair(v.name + " prisms crossing, same height", ff_prism(p, -0.5, 0.5), ff_prism(q, -0.5, 0.5), NAN,
                      tally, v.scene);
        ff_check_pair(v.name + " prisms stacked", ff_prism(p, -0.5, 0.5), ff_prism(q, 0.5, 1.0), 0.0, tally, v.scene);
        ff_check_pair(v.name + " prism turned in another", ff_prism(egg(0, 0, 1.0, 0.0, v.periodic), -0.5, 0.5),
                      ff_prism(egg(0.02, 0, 0.6, 0.7, v.periodic), -1, 1), NAN, tally, v.scene);
        ff_check_pair(v.name + " identical prisms", ff_prism(p, -0.5, 0.5), ff_prism(p, -0.5, 0.5), p.area, tally,
                      v.scene);
        ff_check_pair(v.name + " prism inside a taller copy", ff_prism(p, -0.5, 0.5), ff_prism(p, -1, 1), p.area, tally,
                      v.scene);
        // The same lateral surface, the rims at other heights: one copy's
        // rims on the other's wall, or on its cap's plane.
        ff_check_pair(v.name + " prism inside a taller copy, shifted", ff_prism(p, -0.3, 0.7), ff_prism(p, -1, 1),
                      p.area, tally, v.scene);
        ff_check_pair(v.name + " prism on a taller copy's bottom plane", ff_prism(p, -0.5, 0.5), ff_prism(p, -0.5, 1),
                      p.area, tally, v.scene);
        ff_check_pair(v.name + " prism and a copy raised by half its height", ff_prism(p, -0.5, 0.5),
                      ff_prism(p, 0, 1), 0.5 * p.area, tally, v.scene);
    }
}

// Identical copies of a prism, turned as a whole by several rigid
// motions.  The lateral faces coincide everywhere, yet at the vertices of
// the seam each is met on both sides of the other's seam, where the two
// parameterisations run apart and one of the two hits finds the surfaces
// only tangent.  Such a hit must not be taken for a crossing (which side of
// an equal surface the other lies on is rounding): no face is cut, and
// every operation answers with the solid's own volume.
TEST(FreeformIdenticalCopies, TurnedPrismsAnswerEveryOperation)
{
    const Motion turns[] = {turned({1, 2, 3}, 0.8, {0.1, -0.2, 0.3}), turned({-2, 1, 0.5}, 1.9, {0.0, 0.3, -0.1}),
                            turned({3, -1, 2}, 1.1, {0.2, 0.1, 0}), turned({0, 1, 1}, 2.5), turned({1, 0, 0}, 0.3)};
    for (bool periodic : {false, true}) {
        const Profile p = egg(0, 0, 1.0, 0.0, periodic);
        for (size_t k = 0; k < sizeof(turns) / sizeof(turns[0]); ++k) {
            const std::string what = std::string(periodic ? "periodic" : "clamped") + " turn " + std::to_string(k);
            FfTally tally;
            ff_check_pair(what, ff_prism(p, -0.5, 0.5), ff_prism(p, -0.5, 0.5), p.area, tally, turns[k]);
            EXPECT_EQ(tally.failed, 0) << what;
        }
    }
}

// A prism and a copy of it moved along its walls: the lateral faces lie on
// each other over the common height, and every crossing is on them or on
// the rims -- the lower prism's top rim on the upper one's wall, the upper
// prism's bottom rim on the lower one's wall.  Each operation must cut
// both (a rim on the other wall is a curve of the cap/wall pair, to be
// found whichever operand is turned inside out) and answer a prism of the
// exact height; neither a reported failure nor a settlement will do.
// Profiles closed with one tangent (clamped) and with their curvature
// (periodic), upright and turned, copies raised by a quarter and by a half
// of the height, in both orders.
TEST(FreeformShiftedCopies, PrismsOnOneWallAreCutAlongTheRims)
{
    for (const Variant &v : variants()) {
        const Profile p = egg(0, 0, 1.0, 0.0, v.periodic);
        for (const double lift : {0.25, 0.5}) {
            const FfSolid low = ff_prism(p, -0.5, 0.5), high = ff_prism(p, -0.5 + lift, 0.5 + lift);
            const double common = p.area * (1.0 - lift);
            const std::string what = v.name + " prism and a copy raised by " + std::to_string(lift);
            FfTally t;
            ff_check_pair(what, low, high, common, t, v.scene);
            ff_check_pair(what + " (swapped)", high, low, common, t, v.scene);
            EXPECT_EQ(t.failed, 0) << what << (t.reported.empty() ? "" : ": " + t.reported.front());
            EXPECT_EQ(t.settled, 0) << what << ": the walls were not cut";
            EXPECT_EQ(t.results, 6) << what;
        }
    }
}

TEST_F(FreeformBooleans, CappedBlocks)
{
    const Variant scenes[] = {{"upright", false, Motion()}, {"turned", false, turned({3, -1, 2}, 1.1, {0.2, 0.1, 0})}};
    for (const Variant &v : scenes) {
        const CappedBlock cb = dome(0, 0, 0, 1, 1, 1);
        const FfSolid C = ff_capped(cb);
        ff_check_pair(v.name + " identical capped blocks", C, ff_capped(cb), C.volume, tally, v.scene);
        const CappedBlock wide = dome(-0.5, -0.25, -0.25, 1.5, 1.25, 0.8);
        ff_check_pair(v.name + " identical capped blocks, wider", ff_capped(wide), ff_capped(wide),
                      ff_capped(wide).volume, tally, v.scene);
        ff_check_pair(v.name + " capped block and box below the patch", C,
                      ff_box({0.25, 0.25, -0.5}, {0.75, 0.75, 0.5}), 0.125, tally, v.scene);
        ff_check_pair(v.name + " capped block and box through the patch", C, ff_box({0.25, 0.25, 0.5}, {0.75, 0.75, 2}),
                      NAN, tally, v.scene);
        ff_check_pair(v.name + " capped block and box across", C, ff_box({-0.5, 0.3, 0.2}, {1.5, 0.6, 1.5}), NAN, tally,
                      v.scene);
        ff_check_pair(v.name + " capped block and the box under it", C, ff_box({0, 0, -1}, {1, 1, 0}), 0.0, tally,
                      v.scene);
        ff_check_pair(v.name + " capped block and sphere through the patch", C, ff_sphere({0.5, 0.5, 1.2}, 0.3), NAN,
                      tally, v.scene);
        ff_check_pair(v.name + " capped block and prism", C, ff_prism(egg(0.5, 0.5, 0.8), 0.5, 2), NAN, tally, v.scene);
    }
}

// Random placements with fixed seeds: the other solid near the prism's
// caps, lateral face or rim.
TEST_F(FreeformBooleans, RandomSweep)
{
    std::mt19937 rng(13131);
    std::uniform_real_distribution<double> U(-1, 1), bump(-0.12, 0.12);
    std::uniform_int_distribution<int> count(6, 10), kind(0, 3);
    for (int k = 0; k < 16; ++k) {
        const int n = count(rng);
        std::vector<double> b;
        for (int i = 0; i < n; ++i)
            b.push_back(bump(rng));
        const bool periodic = k % 2 == 1;
        const Profile p = rounded_profile(0, 0, 0.5 + 0.1 * U(rng), 0.4 + 0.1 * U(rng), n, U(rng), b, periodic);
        const Motion scene = k % 4 < 2 ? Motion() : turned({U(rng), U(rng), U(rng)}, 3 * U(rng), {U(rng), 0, 0});
        const FfSolid P = ff_prism(p, -0.5, 0.5);
        const V3 c{0.5 * U(rng), 0.4 * U(rng), 0.6 * U(rng)};
        const int which = kind(rng);
        const std::string name = "sweep " + std::to_string(k) + (periodic ? " periodic" : " clamped");
        if (which == 0)
            ff_check_pair(name + " sphere", P, ff_sphere(c, 0.15 + 0.1 * std::fabs(U(rng))), NAN, tally, scene);
        else if (which == 1)
            ff_check_pair(name + " cylinder", P, ff_cylinder(c[0], c[1], 0.15, c[2] - 0.4, c[2] + 0.4), NAN, tally,
                          scene);
        else if (which == 2)
            ff_check_pair(name + " box", P,
                          ff_box({-0.3, -0.15, -0.15}, {0.3, 0.15, 0.15}, turned({U(rng), U(rng), 1}, U(rng), c)), NAN,
                          tally, scene);
        else
            ff_check_pair(name + " prism", P, ff_prism(squarish(c[0], c[1], 0.8, !periodic), c[2] - 0.5, c[2] + 0.3),
                          NAN, tally, scene);
    }
}

} // namespace

