// Cone/plane and cylinder/plane closed forms, the apex angles of a cone and
// the knot-line crossing points, checked against the geometry the surfaces
// are built from.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "curve/records/curve_records.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "quadric_fixtures.h"
#include "surface/knots/knot_insertion.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/analytic/knot_curve_crossings.h"
#include "surface_intersect/analytic/quadric_pairs.h"

namespace {

using namespace quadric_fixtures;

// -------------------------------------------------------------- apex angles

TEST(QuadricApexAngles, GeneratorsPerpendicularToVector)
{
    // Generator direction -D + f (cos t X + sin t Y) with the z axis as D:
    // perpendicular to V = (1, 0, 0) where cos t = 0.
    const double V[3] = {1, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, D[3] = {0, 0, 1};
    // Slots hold -7 and the count starts at 2, so the new angles must be appended at ang[2] and
    // ang[3] without disturbing the first two entries.
    double ang[8] = {-7, -7, -7, -7, -7, -7, -7, -7};
    int count = 2;
    double first = -1, second = -1;
    // Y is passed before X. With f = 1 the dot product of the generator with V reduces to cos t,
    // whose roots are pi/2 and 3 pi/2. The return value is the number added (2), while count
    // becomes the running total (2 + 2 = 4).
    EXPECT_EQ(ks_cne_theta_spec(V, 1.0, Y, X, D, ang, &count, &first, &second), 2);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(ang[0], -7.0); // what was there stays
    EXPECT_NEAR(ang[2], kPi / 2, 1e-12);
    EXPECT_NEAR(ang[3], 3 * kPi / 2, 1e-12);
    EXPECT_EQ(first, ang[2]);
    EXPECT_EQ(second, ang[3]);
}

// Builds random right-angled frames and puts each returned angle back into the generator equation,
// so no expected angles need to be stored.
TEST(QuadricApexAngles, RandomFramesSolveTheEquation)
{
    std::mt19937 rng(4711);
    std::uniform_real_distribution<double> u(-1, 1);
    for (int trial = 0; trial < 200; ++trial) {
        const V3 Dv = unit({u(rng), u(rng), u(rng)});
        // The cross product makes Xv perpendicular to Dv but not of unit length, hence the
        // scaling. Yv is then the product of two perpendicular unit vectors and needs none.
        V3 Xv = unit(cross(Dv, {u(rng), u(rng), u(rng)}));
        const V3 Yv = cross(Dv, Xv);
        const V3 Vv = {u(rng), u(rng), u(rng)};
        // Keeps f between 0.2 and 1.2, away from zero, where the angle would drop out of the
        // equation.
        const double f = 0.2 + std::fabs(u(rng));
        double ang[4];
        int count = 0;
        const int r = ks_cne_theta_spec(Vv.data(), f, Yv.data(), Xv.data(), Dv.data(), ang,
                                        &count, nullptr, nullptr);
        // Zero roots is a valid answer: the equation f (cos t X.V + sin t Y.V) = D.V has no
        // solution when V leans too far towards D. Only a negative result, which signals bad
        // input, is ruled out.
        ASSERT_GE(r, 0);
        ASSERT_EQ(count, r);
        for (int k = 0; k < r; ++k) {
            // The squared equation admits the mirror angle as well.
            auto g = [&](double t) {
                // The same generator as in the first test, -D + f (cos t X + sin t Y), written out
                // by component for an arbitrary frame.
                const V3 G = {-Dv[0] + f * (std::cos(t) * Xv[0] + std::sin(t) * Yv[0]),
                              -Dv[1] + f * (std::cos(t) * Xv[1] + std::sin(t) * Yv[1]),
                              -Dv[2] + f * (std::cos(t) * Xv[2] + std::sin(t) * Yv[2])};
                return dot(G, Vv);
            };
            // Squaring keeps cos t but loses the sign of sin t, so a returned angle may solve the
            // equation as t or as -t. One of the two must bring the dot product to zero.
            EXPECT_LT(std::min(std::fabs(g(ang[k])), std::fabs(g(-ang[k]))), 1e-7) << trial;
        }
    }
}

TEST(QuadricApexAngles, DegenerateAndBadInput)
{
    const double Z[3] = {0, 0, 0}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0}, D[3] = {0, 0, 1};
    double ang[4];
    int count = 0;
    // With V zero every angle would satisfy the equation, so this case has its own code, -1, apart
    // from the -2 given for a null pointer or a NaN component. In each case count must stay at 0.
    EXPECT_EQ(ks_cne_theta_spec(Z, 1.0, Y, X, D, ang, &count, nullptr, nullptr), -1);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ks_cne_theta_spec(nullptr, 1.0, Y, X, D, ang, &count, nullptr, nullptr), -2);
    const double Bad[3] = {NAN, 0, 0};
    EXPECT_EQ(ks_cne_theta_spec(Bad, 1.0, Y, X, D, ang, &count, nullptr, nullptr), -2);
    EXPECT_EQ(count, 0);
}

// ------------------------------------------------------- knot-line points

// The point table with a guard beyond its room, to catch writes past it.
struct KnotPoints {
    // A point takes three doubles, so the guard is wide enough to show an overrun of up to four
    // points.
    static constexpr int kGuard = 12;
    double pts[3 * KS_KNT_CRVS_MAX_PTS + kGuard];
    KnotPoints()
    {
        // Fills the guard along with the table. No crossing in these tests can have a coordinate
        // of -7, as the cylinder has radius 1 and z from 0 to 2, so a stray point cannot pass for
        // the fill value.
        for (double &x : pts)
            x = -7.0;
    }
    // Compares exactly, which is sound because -7.0 is representable and an untouched slot keeps
    // the very value stored by the constructor.
    bool guard_intact() const
    {
        for (int i = 0; i < kGuard; ++i)
            if (pts[3 * KS_KNT_CRVS_MAX_PTS + i] != -7.0)
                return false;
        return true;
    }
};

TEST(QuadricKnotPoints, CylinderGeneratorsCrossPlane)
{
    const Cone cyl{{0, 0, 0}, {0, 0, 2}, 1, 1};
    const Plane pl{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2};
    SurfacePtr c = make_cone(cyl), p = make_plane(pl);
    KnotPoints kp;
    // Starts at a value that is not success, so the check for 0 proves that the call itself wrote
    // the code.
    int err = -1;
    const int n = ks_srf_srf_knt_crvs(c.get(), p.get(), kp.pts, &err);
    EXPECT_EQ(err, 0);
    EXPECT_GE(n, 3);
    ASSERT_LE(n, KS_KNT_CRVS_MAX_PTS);
    for (int k = 0; k < n; ++k) {
        const V3 P = {kp.pts[3 * k], kp.pts[3 * k + 1], kp.pts[3 * k + 2]};
        EXPECT_LT(cyl.off(P), 1e-9);
        EXPECT_LT(pl.off(P), 1e-9);
        // Compares the point with those before it, so each pair is tested once. A crossing
        // reported twice, for instance from two knot lines meeting on the curve, would fail here.
        for (int j = 0; j < k; ++j)
            EXPECT_GT(dist(P, {kp.pts[3 * j], kp.pts[3 * j + 1], kp.pts[3 * j + 2]}),
                      KS_tol_dist);
    }
}

TEST(QuadricKnotPoints, BadArguments)
{
    KnotPoints kp;
    int err = 0;
    EXPECT_EQ(ks_srf_srf_knt_crvs(nullptr, nullptr, kp.pts, &err), 0);
    EXPECT_EQ(err, 4);
    const Cone cyl{{0, 0, 0}, {0, 0, 2}, 1, 1};
    SurfacePtr c = make_cone(cyl);
    // Reset so that the 4 expected next must come from the second call and is not left over from
    // the first. Both surfaces are present this time, leaving the null table as the only bad
    // argument.
    err = 0;
    EXPECT_EQ(ks_srf_srf_knt_crvs(c.get(), c.get(), nullptr, &err), 0);
    EXPECT_EQ(err, 4) << "no table";
}

// A plane patch with many knot lines through a cylinder: as many crossing
// points as asked for, every one on both surfaces.
SurfacePtr knotted_plane(const Plane &pl, int lines)
{
    SurfacePtr p = make_plane(pl);
    for (int k = 0; k < lines; ++k) {
        // Spreads the knots evenly from -0.95 to 0.95; five lines give -0.95, -0.475, 0, 0.475 and
        // 0.95. At least two lines are needed, since one would divide zero by zero.
        const double x = -0.95 + 1.9 * k / (lines - 1);
        // EXPECT is used because a fatal ASSERT returns from a void function and will not compile
        // in one that returns a surface.
        EXPECT_GE(ks_srf_add_uknot(x, 1, p.get(), KS_tol_knot), 0);
        // The shift of 0.013 keeps the v knots from repeating the u values.
        EXPECT_GE(ks_srf_add_vknot(x + 0.013, 1, p.get(), KS_tol_knot), 0);
    }
    return p;
}

// A table filled near its room holds every crossing on both surfaces; more
// distinct crossings than it holds fail without writing past it.
TEST(QuadricKnotPoints, TableRoomIsNeverExceeded)
{
    const Cone cyl{{0, 0, 0}, {0, 0, 2}, 1, 1};
    const Plane pl{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2};
    SurfacePtr c = make_cone(cyl);
    {
        SurfacePtr p = knotted_plane(pl, 8);
        KnotPoints kp;
        int err = -1;
        const int n = ks_srf_srf_knt_crvs(c.get(), p.get(), kp.pts, &err);
        EXPECT_EQ(err, 0);
        EXPECT_GT(n, 30);
        ASSERT_LE(n, KS_KNT_CRVS_MAX_PTS);
        for (int k = 0; k < n; ++k) {
            const V3 P = {kp.pts[3 * k], kp.pts[3 * k + 1], kp.pts[3 * k + 2]};
            EXPECT_LT(cyl.off(P), 1e-8);
            EXPECT_LT(pl.off(P), 1e-8);
        }
        EXPECT_TRUE(kp.guard_intact());
    }
    {
        // With 35 lines each way the crossings outnumber the table. The call must then return 0
        // with code 5 and not a truncated list, and the guard must be unchanged.
        SurfacePtr p = knotted_plane(pl, 35);
        KnotPoints kp;
        int err = 0;
        EXPECT_EQ(ks_srf_srf_knt_crvs(c.get(), p.get(), kp.pts, &err), 0);
        EXPECT_EQ(err, 5);
        EXPECT_TRUE(kp.guard_intact());
    }
}

// ---------------------------------------------------------- plane members

TEST(QuadricPlanePairs, CylinderCutAcrossGivesCircle)
{
    const Cone cyl{{0, 0, 0}, {0, 0, 2}, 1, 1};
    const Plane pl{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2};
    SurfacePtr c = make_cone(cyl), p = make_plane(pl);
    // Runs the pair in both orders. The second argument of ks_x_cyl_pln tells which place in the
    // header holds the cylinder: 0 for the first, 1 for the second.
    for (int swap = 0; swap < 2; ++swap) {
        Header h(swap ? p.get() : c.get(), swap ? c.get() : p.get());
        int err = -1;
        EXPECT_EQ(ks_x_cyl_pln(h.h, swap, &err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_NE(h.crvs(), nullptr);
        EXPECT_EQ(h.crvs()->n, 1);
        EXPECT_EQ(h.crvs()->crvs0->crv->form, -1);
        EXPECT_EQ(h.pts(), nullptr);
        expect_on_both(h, cyl, pl, 1e-6, "circle");
        // The pieces go once round: their sampled angles cover the circle.
        std::vector<int> hit(36, 0);
        // Maps the angle to one of 36 bins of ten degrees. The point (-1, 0) has angle pi and
        // yields 36, which the remainder folds back to bin 0; without it the write would fall past
        // the end of the vector.
        for (const V3 &P : samples(h.crvs(), 200))
            hit[(int)((std::atan2(P[1], P[0]) + kPi) / (2 * kPi) * 36) % 36] = 1;
        for (int k = 0; k < 36; ++k)
            EXPECT_EQ(hit[k], 1) << k;
    }
}

TEST(QuadricPlanePairs, CylinderParallelPlaneGivesRulingLines)
{
    const Cone cyl{{0, 0, 0}, {0, 0, 2}, 1, 1};
    // The plane x = 0.5, reaching past both ends of the cylinder.
    const Plane pl{{0.5, 0, 1}, {0, 1, 0}, {0, 0, 1}, 3};
    SurfacePtr c = make_cone(cyl), p = make_plane(pl);
    Header h(c.get(), p.get());
    int err = -1;
    EXPECT_EQ(ks_x_cyl_pln(h.h, 0, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_NE(h.crvs(), nullptr);
    EXPECT_EQ(nbs_total(h.crvs()), 2);
    // On the unit circle x = 0.5 leaves y = +-sqrt(1 - 0.25), about 0.866, so the two rulings are
    // mirror images in y.
    const double y = std::sqrt(0.75);
    const std::vector<V3> s = samples(h.crvs(), 100);
    for (const V3 &P : s) {
        EXPECT_NEAR(P[0], 0.5, 1e-9);
        EXPECT_NEAR(std::fabs(P[1]), y, 1e-9);
        EXPECT_GE(P[2], -1e-9);
        EXPECT_LE(P[2], 2 + 1e-9);
    }
    // Both lines run the whole length.
    double zmin = 9, zmax = -9;
    for (const V3 &P : s)
        zmin = std::min(zmin, P[2]), zmax = std::max(zmax, P[2]);
    // 100 samples over both lines: the ends are met to within a step.
    EXPECT_NEAR(zmin, 0, 0.025);
    EXPECT_NEAR(zmax, 2, 0.025);
}

TEST(QuadricPlanePairs, ConeCutAcrossGivesCircle)
{
    // The radius grows from 0.25 at z = 0 to 1 at z = 1, so the cut at z = 0.5 has radius (0.25 +
    // 1) / 2 = 0.625, the value checked below.
    const Cone cn{{0, 0, 0}, {0, 0, 1}, 0.25, 1};
    const Plane pl{{0, 0, 0.5}, {1, 0, 0}, {0, 1, 0}, 2};
    SurfacePtr c = make_cone(cn), p = make_plane(pl);
    ASSERT_EQ(ks_get_srf_type(c.get()), 3);
    // The plane comes first here, so the call below passes 1 to say that the cone is in second
    // place.
    Header h(p.get(), c.get());
    int err = -1;
    EXPECT_EQ(ks_x_cne_pln(h.h, 1, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_NE(h.crvs(), nullptr);
    for (const V3 &P : samples(h.crvs(), 100))
        EXPECT_NEAR(std::hypot(P[0], P[1]), 0.625, 1e-7);
    expect_on_both(h, cn, pl, 1e-6, "cone circle");
}

TEST(QuadricPlanePairs, PlaneThroughApexGivesTwoSegmentsEndingAtApex)
{
    // Cone with its apex at the origin; a plane through the apex and the
    // axis, turned off the knot generators: crossing points apex, and the
    // two generators' ends on the large circle.
    const Cone cn{{0, 0, 0}, {0, 0, 1}, 0, 1};
    const double a = 0.3;
    const Plane pl{{0, 0, 0.5}, {std::cos(a), -std::sin(a), 0}, {0, 0, 1}, 2};
    SurfacePtr c = make_cone(cn), p = make_plane(pl);
    ASSERT_EQ(ks_get_srf_type(c.get()), 3);
    Header h(c.get(), p.get());
    int err = -1;
    ASSERT_EQ(ks_x_cne_pln(h.h, 0, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_NE(h.crvs(), nullptr);
    ASSERT_EQ(nbs_total(h.crvs()), 2);
    EXPECT_EQ(h.pts(), nullptr);
    // Ends of the two generators on the unit circle at z = 1. As the apex is the origin, they also
    // serve as the direction vectors of the lines.
    const V3 E1 = {std::cos(a), -std::sin(a), 1}, E2 = {-std::cos(a), std::sin(a), 1};
    int apex_ends = 0, e1 = 0, e2 = 0;
    // Sample the whole curve: both segments lie on the two generators.
    for (const V3 &P : samples(h.crvs(), 101)) {
        // The cross product of P with a direction vanishes just when P lies on that line through
        // the origin, so the smaller of the two tells whether P is on either generator.
        EXPECT_LT(std::min(norm(cross(P, E1)), norm(cross(P, E2))), 1e-9);
        if (norm(P) < 1e-9)
            ++apex_ends;
        if (dist(P, E1) < 1e-9)
            ++e1;
        if (dist(P, E2) < 1e-9)
            ++e2;
    }
    // The apex may be sampled once or twice, as both segments meet there, whereas each outer end
    // belongs to one segment and must appear exactly once.
    EXPECT_GE(apex_ends, 1);
    EXPECT_EQ(e1, 1);
    EXPECT_EQ(e2, 1);
    expect_on_both(h, cn, pl, 1e-9, "apex lines");
}

TEST(QuadricPlanePairs, ApexTouchingOnlyIsDeclined)
{
    // Plane through the apex, perpendicular to the axis: one crossing point
    // (the apex), no pairing: left to the general method, header untouched.
    const Cone cn{{0, 0, 0}, {0, 0, 1}, 0, 1};
    const Plane pl{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2};
    SurfacePtr c = make_cone(cn), p = make_plane(pl);
    Header h(c.get(), p.get());
    int err = -1;
    // A return of 0 with err 0 means declined, not failed, so a caller can tell this case from an
    // error.
    EXPECT_EQ(ks_x_cne_pln(h.h, 0, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(h.crvs(), nullptr);
    EXPECT_EQ(h.pts(), nullptr);
}

TEST(QuadricPlanePairs, WrongPairsAreDeclined)
{
    const Cone cyl{{0, 0, 0}, {0, 0, 2}, 1, 1};
    const Cone cn{{0, 0, 0}, {0, 0, 1}, 0.25, 1};
    const Plane pl{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2};
    SurfacePtr y = make_cone(cyl), c = make_cone(cn), p = make_plane(pl);
    int err = -1;
    // A null header is also answered with 0, the same result as for a pair of the wrong kind.
    EXPECT_EQ(ks_x_cyl_pln(nullptr, 0, &err), 0);
    EXPECT_EQ(ks_x_cne_pln(nullptr, 0, &err), 0);
    Header h1(y.get(), p.get());
    EXPECT_EQ(ks_x_cyl_pln(h1.h, 1, &err), 0); // order given the wrong way
    EXPECT_EQ(ks_x_cne_pln(h1.h, 0, &err), 0); // a cylinder is no cone
    Header h2(c.get(), y.get());
    EXPECT_EQ(ks_x_cne_pln(h2.h, 0, &err), 0);
    EXPECT_EQ(h1.crvs(), nullptr);
    EXPECT_EQ(h2.crvs(), nullptr);
    // A planar quadrilateral (type 21) is not taken.
    const double A[3] = {-2, -2, 1}, B[3] = {2, -2, 1}, C[3] = {2, 2, 1}, D[3] = {-2, 2, 1};
    SurfacePtr q(ks_srf_4pt(A, B, C, D));
    ASSERT_NE(q, nullptr);
    ASSERT_EQ(ks_get_srf_type(q.get()), 21);
    Header h3(y.get(), q.get());
    EXPECT_EQ(ks_x_cyl_pln(h3.h, 0, &err), 0);
    EXPECT_EQ(h3.crvs(), nullptr);
}

TEST(QuadricPlanePairs, ResultsAppendToExistingLists)
{
    const Cone cyl{{0, 0, 0}, {0, 0, 2}, 1, 1};
    const Plane pl{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2};
    SurfacePtr c = make_cone(cyl), p = make_plane(pl);
    Header h(c.get(), p.get());
    int err = 0;
    ASSERT_EQ(ks_x_cyl_pln(h.h, 0, &err), 1);
    // The second call on the same header must add its circle after the first one and not replace
    // it, which gives two entries.
    ASSERT_EQ(ks_x_cyl_pln(h.h, 0, &err), 1);
    EXPECT_EQ(h.crvs()->n, 2);
}

// Seeded random pairs: every returned curve lies on both bounded surfaces.
TEST(QuadricPlanePairs, RandomPairsLieOnBothSurfaces)
{
    // A fixed seed repeats the same 40 pairs on each run with a given library, so the trial number
    // printed on failure identifies the case.
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<double> u(-1, 1);
    int settled = 0, traced = 0;
    for (int trial = 0; trial < 40; ++trial) {
        const bool cone = trial % 2 == 1;
        const V3 P0 = {u(rng), u(rng), u(rng)};
        const V3 ax = unit({u(rng), u(rng), u(rng)});
        const double len = 1.5 + u(rng);
        const double r1 = 0.8 + 0.3 * u(rng);
        // For a cone the small radius lies between 0 and 0.3 r1, so it stays well below r1 and the
        // shape cannot turn into a cylinder. A cylinder takes r1 at both ends.
        const double r0 = cone ? 0.3 * (1 + u(rng)) * r1 * 0.5 : r1;
        const Cone cn{P0, add(P0, ax, len), r0, r1};
        // A point on the axis between 20% and 80% of the length. The plane passes through it, and
        // so through the inside of the shape, whatever its normal.
        const V3 mid = add(P0, ax, len * (0.5 + 0.3 * u(rng)));
        const V3 N = unit({u(rng), u(rng), u(rng)});
        V3 X = unit(cross(N, {u(rng), u(rng), u(rng)}));
        const V3 Y = cross(N, X);
        // The origin slides along X, which lies in the plane, so the patch moves but the plane
        // itself stays the same.
        const Plane pl{add(mid, X, 0.2 * u(rng)), X, Y, 4};
        SurfacePtr c = make_cone(cn), p = make_plane(pl);
        Header h(c.get(), p.get());
        int err = -1;
        const int r = cone ? ks_x_cne_pln(h.h, 0, &err) : ks_x_cyl_pln(h.h, 0, &err);
        EXPECT_EQ(err, 0) << trial;
        // A declined pair is skipped, but only after err has been checked: declining must not
        // report an error.
        if (r != 1)
            continue;
        ++settled;
        // Counted apart from settled, because a result of 1 does not by itself show that a curve
        // list was made.
        if (h.crvs())
            ++traced;
        expect_on_both(h, cn, pl, 1e-6, cone ? "random cone" : "random cylinder");
    }
    // Without these floors the test would pass even if nearly every pair were declined and no
    // curve were ever checked.
    EXPECT_GE(settled, 30);
    EXPECT_GE(traced, 30);
}

// ------------------------------------------------------- refused memory

struct QuadricPlaneMemory : BalancedMemoryTest {};

TEST_F(QuadricPlaneMemory, CylinderPlaneRefusedInTurn)
{
    const Cone cyl{{0, 0, 0}, {0, 0, 2}, 1, 1};
    const Plane pl{{0, 0, 1}, {1, 0.2, 0}, {-0.2, 1, 0}, 2};
    Plane tilted = pl;
    // Replaces both directions, so only the centre and size of pl remain. The plane climbs 0.3 per
    // unit of x, hence z runs from 0.7 to 1.3 over the cylinder, clear of both ends, and the cut
    // is a closed ellipse.
    tilted.X = unit({1, 0, 0.3});
    tilted.Y = {0, 1, 0};
    SurfacePtr c = make_cone(cyl), p = make_plane(tilted);
    Header base(c.get(), p.get());
    int err = 0;
    ASSERT_EQ(ks_x_cyl_pln(base.h, 0, &err), 1);
    // The piece count is taken from an undisturbed run, as the number of pieces for the ellipse is
    // not fixed by this test.
    const int want = nbs_total(base.crvs());
    ASSERT_GT(want, 0);
    sweep(mem, c.get(), p.get(),
          [](KS_XSS_3D_HEADER *h, int *e) { return ks_x_cyl_pln(h, 0, e); }, want);
}

TEST_F(QuadricPlaneMemory, ConePlaneApexLinesRefusedInTurn)
{
    const Cone cn{{0, 0, 0}, {0, 0, 1}, 0, 1};
    const double a = 0.3;
    const Plane pl{{0, 0, 0.5}, {std::cos(a), -std::sin(a), 0}, {0, 0, 1}, 2};
    SurfacePtr c = make_cone(cn), p = make_plane(pl);
    // Property records are made on first request and kept by the surfaces.
    ASSERT_EQ(ks_get_srf_type(c.get()), 3);
    // Requesting both types first means that their records already exist when the sweep starts, so
    // its refusals fall on the intersection's own work.
    ASSERT_EQ(ks_get_srf_type(p.get()), 1);
    sweep(mem, c.get(), p.get(),
          [](KS_XSS_3D_HEADER *h, int *e) { return ks_x_cne_pln(h, 0, e); }, 2);
}

TEST_F(QuadricPlaneMemory, KnotPointsRefusedInTurn)
{
    const Cone cyl{{0, 0, 0}, {0, 0, 2}, 1, 1};
    const Plane pl{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 2};
    SurfacePtr c = make_cone(cyl), p = knotted_plane(pl, 5);
    KnotPoints base;
    int err = 0;
    const long before_all = mem.allocations();
    const int want = ks_srf_srf_knt_crvs(c.get(), p.get(), base.pts, &err);
    ASSERT_GT(want, 16);
    // Every allocation near the start and the growth steps, then a spread
    // over the rest (the crossing driver makes many small ones).
    const long total = mem.allocations() - before_all;
    // With 1000 allocations the stride is 5, so k takes 0 to 50 one by one, then 55, 60 and so on.
    // Up to 400 allocations, each one is tried.
    const long stride = total > 400 ? total / 200 : 1;
    // The loop has no condition of its own: it ends at the first k that lies past the last
    // allocation, when the call completes with nothing refused.
    for (long k = 0;; k += (k < 50 ? 1 : stride)) {
        KnotPoints kp;
        mem.fail_once(k);
        const long before = mem.refusals();
        const int n = ks_srf_srf_knt_crvs(c.get(), p.get(), kp.pts, &err);
        const bool refused = mem.refusals() > before;
        // Disarms the refusal, which may still be pending if k was never reached, before the
        // checks below run.
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(n, want);
            break;
        }
        // A refusal may be absorbed, giving the full count, or reported, giving 0 with an error
        // code. A partial count is not accepted, nor is 0 without an error.
        EXPECT_TRUE(n == want || (n == 0 && err != 0)) << k;
        // Stops the test if refusals never cease, which would otherwise loop forever.
        ASSERT_LT(k, 100000);
    }
}

} // namespace
