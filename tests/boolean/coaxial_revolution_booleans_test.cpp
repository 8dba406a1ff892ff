// Union, intersection and difference of two solids of revolution on one
// axis: cone frustums, cylinders, balls centred on the axis and solids of
// free-form profiles.  Their surfaces meet in circles (where the meridian
// sections' boundaries meet) or lie on each other.  Every run ends in one of
// three ways, each checked against the sections' exact common volume:
// - a result: a closed shell that passes the check, whose faces close and
//   whose volume matches within tol x area;
// - no result with *err 0: both operands as they were, and containment
//   settles the answer;
// - a reported failure (*err set): allowed, counted and listed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "topology/classification/shell_containment.h"
#include "topology/records/topology_queries.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "object/model/generic.h"
#include "boolean_pair_check.h"
#include "revolved_solids.h"

namespace {

using booltest::Profile;
using booltest::RZ;
constexpr double kTol = 1e-6;

// A solid of revolution on the upright axis through (cx, cy): how to build
// it and its meridian section.
struct Revolved {
    std::function<ks_shell *()> make;
    std::vector<RZ> section;
    double volume = 0, area = 0;
};

Revolved revolved(std::function<ks_shell *()> make, std::vector<RZ> section)
{
    Revolved s;
    s.make = std::move(make);
    s.section = std::move(section);
    s.volume = booltest::section_volume(s.section);
    s.area = booltest::section_area(s.section);
    return s;
}

struct Axis {
    double cx = 0, cy = 0;
};

Revolved cylinder_on(Axis a, double r, double z0, double z1)
{
    return revolved([=] { return booltest::cylinder_shell(a.cx, a.cy, r, z0, z1); },
                    booltest::section_of_cylinder(r, z0, z1));
}

Revolved frustum_on(Axis a, double r0, double r1, double z0, double z1)
{
    return revolved([=] { return booltest::frustum_shell(a.cx, a.cy, r0, r1, z0, z1); },
                    booltest::section_of_frustum(r0, r1, z0, z1));
}

Revolved ball_on(Axis a, double cz, double R)
{
    return revolved(
        [=] {
            double C[3] = {a.cx, a.cy, cz};
            int err = 0;
            return ks_sh_sph_wop(C, R, 1e-6, &err);
        },
        booltest::section_of_ball(cz, R));
}

Revolved vase_on(Axis a, const Profile &pr)
{
    return revolved([=] { return booltest::vase_shell(a.cx, a.cy, pr); }, booltest::section_of_vase(pr));
}

Revolved ring_on(Axis a, const Profile &pr)
{
    return revolved([=] { return booltest::ring_shell(a.cx, a.cy, pr); }, booltest::section_of_ring(pr));
}

// A bulging vase from radius 0.5 at z = 0 to 0.4 at z = 1.2 and a closed
// blob from r = 0.7 to 1.5, both in units of the scale s.
Profile vase_profile(double s = 1.0, double dz = 0.0)
{
    return booltest::shifted(booltest::open_profile({{0.5 * s, 0.0},
                                                     {0.9 * s, 0.3 * s},
                                                     {0.7 * s, 0.6 * s},
                                                     {0.2 * s, 0.8 * s},
                                                     {0.4 * s, 1.2 * s}}),
                             dz);
}

Profile ring_profile(double dz = 0.0)
{
    return booltest::shifted(
        booltest::closed_profile({{1.0, -0.4}, {1.4, -0.3}, {1.5, 0.2}, {1.2, 0.5}, {0.8, 0.3}, {0.7, -0.2}}), dz);
}

// ------------------------------------------------------------------ checks

TEST(CoaxialRevolutionTruth, SectionsGiveTheClosedForms)
{
    // Volumes and areas of the sections against the solids' formulas.
    EXPECT_NEAR(booltest::section_volume(booltest::section_of_frustum(0.5, 0.1, 0, 1)),
                M_PI * (0.25 + 0.05 + 0.01) / 3, 1e-15);
    EXPECT_NEAR(booltest::section_area(booltest::section_of_frustum(0.5, 0.1, 0, 1)),
                M_PI * 0.6 * std::hypot(0.4, 1.0) + M_PI * (0.25 + 0.01), 1e-14);
    EXPECT_NEAR(booltest::section_volume(booltest::section_of_ball(0.3, 0.7)), 4.0 / 3 * M_PI * 0.343, 1e-7);
    // Common parts: nested cylinders, a cone cut by a cylinder, a lens.
    EXPECT_NEAR(booltest::common_section_volume(booltest::section_of_cylinder(0.5, 0, 1),
                                                booltest::section_of_cylinder(0.3, 0.25, 2)),
                M_PI * 0.09 * 0.75, 1e-14);
    // Cone of radius 0.5 - 0.4 z over [0, 1] inside the cylinder r = 0.3:
    // the cylinder's part below z = 0.5, the cone's above.
    const double cone_top = M_PI * 0.5 * (0.09 + 0.03 + 0.01) / 3;
    EXPECT_NEAR(booltest::common_section_volume(booltest::section_of_frustum(0.5, 0.1, 0, 1),
                                                booltest::section_of_cylinder(0.3, -0.5, 1.5)),
                M_PI * 0.09 * 0.5 + cone_top, 1e-14);
    // Two balls of radii 0.6 and 0.5 with centres 0.7 apart.
    const double r1 = 0.6, r2 = 0.5, d = 0.7;
    const double lens = M_PI * (r1 + r2 - d) * (r1 + r2 - d) *
                        (d * d + 2 * d * r2 - 3 * r2 * r2 + 2 * d * r1 + 6 * r1 * r2 - 3 * r1 * r1) / (12 * d);
    EXPECT_NEAR(booltest::common_section_volume(booltest::section_of_ball(0, r1), booltest::section_of_ball(d, r2)),
                lens, 1e-7);
    // A ring is a solid with a hole: a cylinder through the hole misses it.
    const Profile ring = ring_profile();
    EXPECT_EQ(booltest::common_section_volume(booltest::section_of_ring(ring), booltest::section_of_cylinder(0.6, -1, 1)),
              0.0);
    EXPECT_NEAR(booltest::common_section_volume(booltest::section_of_ring(ring), booltest::section_of_cylinder(2, -1, 1)),
                booltest::section_volume(booltest::section_of_ring(ring)), 1e-12);
}

TEST(CoaxialRevolutionTruth, FreeFormSolidsAreClosedAndOfTheirSectionsVolume)
{
    for (const Revolved &s : {vase_on({0.3, -0.2}, vase_profile()), ring_on({0, 0}, ring_profile())}) {
        ks_shell *S = s.make();
        ASSERT_NE(S, nullptr);
        EXPECT_EQ(ks_check(S), 0);
        EXPECT_EQ(ks_n_sh_null_twin(S, 0), 0);
        EXPECT_NEAR(booltest::volume(S), s.volume, 1e-6 * s.volume);
        booltest::free_shell(S);
    }
}

using Tally = booltest::PairTally;

// The run of two coaxial solids, held to the exact volumes of their
// meridian sections.
booltest::PairRun coaxial_run(const std::string &what, const Revolved &SA, const Revolved &SB)
{
    const double I = booltest::common_section_volume(SA.section, SB.section);
    booltest::PairRun p = booltest::pair_of(what, SA, SB, I, kTol);
    p.separator = ", ";
    p.slack = p.closing = kTol * (SA.area + SB.area) + 1e-12;
    p.sum_slack = 2 * p.slack;
    return p;
}

// One pair under the three operations.
void run_coaxial_pair(const std::string &what, const Revolved &SA, const Revolved &SB, Tally &tally)
{
    booltest::check_three(coaxial_run(what, SA, SB), tally);
}

void print_tally(const char *family, const Tally &t) { t.print(family); }

using CoaxialRevolution = ::testing::Test;

struct Case {
    const char *name;
    std::function<Revolved()> a, b;
};

void run_cases(const char *family, const std::vector<Case> &cases)
{
    Tally t;
    for (const Case &c : cases) {
        const Revolved A = c.a(), B = c.b();
        run_coaxial_pair(c.name, A, B, t);
        run_coaxial_pair(std::string(c.name) + " (swapped)", B, A, t);
    }
    print_tally(family, t);
}

const Axis kOrigin{0, 0}, kOff{0.3, -0.2};

TEST_F(CoaxialRevolution, FrustumAndCylinder)
{
    run_cases("frustum/cylinder",
              {
                  {"crossing in a circle", [] { return frustum_on(kOrigin, 0.5, 0.1, 0, 1); },
                   [] { return cylinder_on(kOrigin, 0.3, -0.5, 1.5); }},
                  {"crossing in a circle, widening, cut by the cylinder's end",
                   [] { return frustum_on(kOff, 0.2, 0.8, 0, 1); }, [] { return cylinder_on(kOff, 0.5, 0.3, 2); }},
                  {"base rim on the cylinder's end circle, inside", [] { return frustum_on(kOrigin, 0.5, 0.2, 0, 1); },
                   [] { return cylinder_on(kOrigin, 0.5, 0, 1.5); }},
                  {"base rim on the cylinder's end circle, beyond its top",
                   [] { return frustum_on(kOff, 0.5, 0.2, 0, 1); }, [] { return cylinder_on(kOff, 0.5, 0, 0.5); }},
                  {"top rim on the cylinder's end circle, widening", [] { return frustum_on(kOrigin, 0.2, 0.5, 0, 1); },
                   [] { return cylinder_on(kOrigin, 0.5, 1, 2); }},
                  {"touching along the base circle", [] { return frustum_on(kOrigin, 0.5, 0.2, 0, 1); },
                   [] { return cylinder_on(kOrigin, 0.5, -1, 0); }},
                  {"inside, apart from the cylinder's surface", [] { return frustum_on(kOrigin, 0.3, 0.1, 0.2, 0.8); },
                   [] { return cylinder_on(kOrigin, 0.5, 0, 1); }},
                  {"apart along the axis", [] { return frustum_on(kOrigin, 0.3, 0.1, 2, 3); },
                   [] { return cylinder_on(kOrigin, 0.5, 0, 1); }},
                  {"cylinder through the frustum's ends", [] { return frustum_on(kOff, 0.6, 0.4, 0, 1); },
                   [] { return cylinder_on(kOff, 0.25, -1, 2); }},
              });
}

TEST_F(CoaxialRevolution, FrustumAndBall)
{
    // Cone radius 0.5 - 0.3 z over [-1, 1] and the ball of radius 0.6 at the
    // origin cross in two circles.
    run_cases("frustum/ball",
              {
                  {"crossing in two circles", [] { return frustum_on(kOrigin, 0.8, 0.2, -1, 1); },
                   [] { return ball_on(kOrigin, 0, 0.6); }},
                  {"crossing in one circle", [] { return frustum_on(kOff, 0.3, 0.1, 0, 1); },
                   [] { return ball_on(kOff, 0, 0.5); }},
                  {"both rims on the sphere", [] { return frustum_on(kOrigin, 0.4, 0.3, -0.3, 0.4); },
                   [] { return ball_on(kOrigin, 0, 0.5); }},
                  {"ball inside the frustum", [] { return frustum_on(kOrigin, 1.0, 0.8, -1, 1); },
                   [] { return ball_on(kOrigin, 0, 0.5); }},
              });
}

TEST_F(CoaxialRevolution, FrustumAndFrustum)
{
    run_cases("frustum/frustum",
              {
                  {"opposite slopes", [] { return frustum_on(kOrigin, 0.5, 0.1, 0, 1); },
                   [] { return frustum_on(kOrigin, 0.1, 0.5, 0, 1); }},
                  {"opposite slopes, shifted", [] { return frustum_on(kOff, 0.5, 0.1, 0, 1); },
                   [] { return frustum_on(kOff, 0.1, 0.5, 0.25, 1.5); }},
                  {"same apex, different slopes", [] { return frustum_on(kOrigin, 0.5, 0.25, 0, 0.5); },
                   [] { return frustum_on(kOrigin, 0.3, 0.15, 0, 0.5); }},
                  {"stacked on a shared disc", [] { return frustum_on(kOrigin, 0.5, 0.3, 0, 1); },
                   [] { return frustum_on(kOrigin, 0.3, 0.6, 1, 2); }},
              });
}

// Pairs that meet only along a rim or on a shared stretch of one surface.
// Where the boolean finds no curve for one of them, the containment query
// would settle it wrongly: the check of the null answer sees the sample
// points contradict it and reports the failure instead.
TEST_F(CoaxialRevolution, RimOnTheSphereAndConesOnOneSurface)
{
    run_cases("rims and shared surfaces",
              {
                  {"base rim on the sphere", [] { return frustum_on(kOrigin, 0.4, 0.1, 0.3, 1); },
                   [] { return ball_on(kOrigin, 0, 0.5); }},
                  {"same slope, shifted along the axis", [] { return frustum_on(kOrigin, 0.5, 0.1, 0, 1); },
                   [] { return frustum_on(kOrigin, 0.45, 0.05, 0.125, 1.125); }},
              });
}

// Two frustums on one cone surface, shifted along it: the walls lie on
// each other over the common stretch, the lower frustum's top rim on the
// upper one's wall and the upper one's bottom rim on the lower one's wall.
// The rims are the curves of the cap/wall pairs; every operation, in
// either order, must cut both solids along them and answer the frustum of
// the exact common or joint stretch -- neither a failure nor a settlement.
// Narrowing and widening cones, shifts by an eighth, a quarter and a half
// of the height.
TEST_F(CoaxialRevolution, FrustumsShiftedAlongOneConeAreCutAlongTheRims)
{
    struct Slope {
        double r0, r1; // the radius at z = 0 and z = 1
    };
    for (const Slope c : {Slope{0.6, 0.3}, Slope{0.15, 0.55}}) {
        for (const double shift : {0.125, 0.25, 0.5}) {
            const auto radius = [&](double z) { return c.r0 + (c.r1 - c.r0) * z; };
            const Revolved A = frustum_on(kOff, c.r0, c.r1, 0, 1);
            const Revolved B = frustum_on(kOff, radius(shift), radius(1 + shift), shift, 1 + shift);
            const std::string what = "radii " + std::to_string(c.r0) + " to " + std::to_string(c.r1) + ", shifted by " +
                                     std::to_string(shift);
            Tally t;
            run_coaxial_pair(what, A, B, t);
            run_coaxial_pair(what + " (swapped)", B, A, t);
            EXPECT_EQ(t.failed, 0) << what;
            EXPECT_EQ(t.settled, 0) << what << ": the walls were not cut";
            EXPECT_EQ(t.results, 6) << what;
        }
    }
}

TEST_F(CoaxialRevolution, FreeFormProfiles)
{
    run_cases("free-form profiles",
              {
                  {"vase and cylinder", [] { return vase_on(kOrigin, vase_profile()); },
                   [] { return cylinder_on(kOrigin, 0.55, -0.3, 1.5); }},
                  {"vase and cylinder sharing the bottom disc", [] { return vase_on(kOff, vase_profile()); },
                   [] { return cylinder_on(kOff, 0.5, 0, 0.7); }},
                  {"vase and ball", [] { return vase_on(kOrigin, vase_profile()); },
                   [] { return ball_on(kOrigin, 0.6, 0.6); }},
                  {"vase and its copy shifted up", [] { return vase_on(kOrigin, vase_profile()); },
                   [] { return vase_on(kOrigin, vase_profile(1.0, 0.3)); }},
                  {"ring and cylinder", [] { return ring_on(kOrigin, ring_profile()); },
                   [] { return cylinder_on(kOrigin, 1.1, -1, 1); }},
                  {"ring and ball", [] { return ring_on(kOrigin, ring_profile()); },
                   [] { return ball_on(kOrigin, 0, 1.2); }},
                  {"ring and its copy shifted up", [] { return ring_on(kOff, ring_profile()); },
                   [] { return ring_on(kOff, ring_profile(0.25)); }},
              });
}

// Solids whose surfaces meet only along a shared closed rim, each under the
// operation that once came back as a reported failure, must be answered
// with the exact volume.  Where a face of one solid lies on a face of the
// other beside the rim (the two end discs on one plane), the faces on
// either side of the rim only touch along loops they both have; where
// neither does (the cone and the ball), the rim cuts the ball's faces and
// the run along it must go the way the two faces' crossing curve goes.
// The differences keep a run along the rim between two lateral faces that
// become neighbours across it.
TEST(CoaxialRevolutionRims, SolidsMeetingAlongARimAreAnsweredExactly)
{
    struct RimCase {
        const char *name;
        std::function<Revolved()> a, b;
        int op; // 0 union, 1 intersection, 2 difference
    };
    const std::vector<RimCase> cases = {
        {"frustum on a cylinder's bottom disc, inside it", [] { return frustum_on(kOrigin, 0.5, 0.2, 0, 1); },
         [] { return cylinder_on(kOrigin, 0.5, 0, 1.5); }, 0},
        {"frustum on a cylinder's bottom disc, beyond its top", [] { return frustum_on(kOff, 0.5, 0.2, 0, 1); },
         [] { return cylinder_on(kOff, 0.5, 0, 0.5); }, 0},
        {"cylinder on a vase's bottom disc", [] { return cylinder_on(kOff, 0.5, 0, 0.7); },
         [] { return vase_on(kOff, vase_profile()); }, 0},
        {"ball with a frustum's base rim on it", [] { return ball_on(kOrigin, 0, 0.5); },
         [] { return frustum_on(kOrigin, 0.4, 0.1, 0.3, 1); }, 1},
        {"ball with a frustum's base rim on it", [] { return ball_on(kOrigin, 0, 0.5); },
         [] { return frustum_on(kOrigin, 0.4, 0.1, 0.3, 1); }, 0},
        {"cylinder less a frustum on its bottom disc", [] { return cylinder_on(kOff, 0.5, 0, 0.5); },
         [] { return frustum_on(kOff, 0.5, 0.2, 0, 1); }, 2},
        {"vase less a cylinder on its bottom disc", [] { return vase_on(kOff, vase_profile()); },
         [] { return cylinder_on(kOff, 0.5, 0, 0.7); }, 2},
    };
    Tally tally;
    for (const RimCase &c : cases) {
        const booltest::OpOutcome got = booltest::check_one(coaxial_run(c.name, c.a(), c.b()), c.op, tally);
        EXPECT_EQ(got.err, 0) << c.name << ", " << booltest::op_name(c.op);
        EXPECT_FALSE(std::isnan(got.volume)) << c.name << ", " << booltest::op_name(c.op);
    }
    tally.print("solids meeting along a rim");
}

// Random coaxial pairs over radii, heights and shifts on a grid of 1/16, so
// that rims and ends meet now and then.
TEST_F(CoaxialRevolution, RandomSweep)
{
    std::mt19937 rng(131);
    std::uniform_int_distribution<int> g(1, 16);
    auto x = [&] { return g(rng) / 16.0; };
    auto solid = [&](int kind) -> Revolved {
        const Axis a = kOff;
        // One draw per line: the order of the draws is fixed.
        const double d0 = x(), d1 = x(), d2 = x();
        switch (kind) {
        case 0:
            return cylinder_on(a, 0.25 + 0.5 * d0, d1 - 0.5, d1 - 0.25 + d2);
        case 1: {
            const double d3 = x();
            return frustum_on(a, 0.1 + 0.6 * d0, 0.1 + 0.6 * d3, d1 - 0.5, d1 - 0.25 + d2);
        }
        case 2:
            return ball_on(a, d1 - 0.5, 0.25 + 0.5 * d0);
        default:
            return vase_on(a, vase_profile(0.5 + 0.5 * d0, d1 - 0.5));
        }
    };
    Tally t;
    for (int n = 0; n < 16; ++n) {
        const int ka = g(rng) % 4, kb = g(rng) % 4;
        const Revolved A = solid(ka), B = solid(kb);
        run_coaxial_pair("random pair " + std::to_string(n) + " (kinds " + std::to_string(ka) + ", " +
                             std::to_string(kb) + ")",
                         A, B, t);
    }
    print_tally("random coaxial pairs", t);
}

} // namespace
