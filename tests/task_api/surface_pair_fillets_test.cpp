// Circular fillets between two planes at right angles, whose rolling-ball
// fillet is a quarter cylinder of known axis, and the side tests on the
// faces of the unit cube.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface_fixtures.h"
#include "task_api/fillets/surface_pair_fillets.h"
#include "topology_fixtures.h"

namespace {

using SurfaceFillets = BalancedMemoryTest;

void free_ob(void *p)
{
    ks_ob *o = p;
    ks_delete(&o);
}

// The plane z = 0 over [0, 4]^2, its point at (u, v) being (u, v, 0) and its
// normal +z.
ks_surface *floor_plane() { return topotest::plane(0, 4, 0, 4); }

// The plane x = 0 with point (0, u, v) over [0, 4] x [-4, 4]; normal +x.
ks_surface *wall_plane()
{
    return srftest::make_surface(3, 1, 1, {0, 4}, {-4, 4}, {0, 0, -4, 0, 4, -4, 0, 0, 4, 0, 4, 4});
}

// Largest deviation of the curve (sampled) from the parameter-space line
// where coordinate c equals value, and the covered range of the other
// coordinate.
struct RailCheck {
    double dev = 0, lo = INFINITY, hi = -INFINITY;
};
RailCheck rail_on(ks_curve *crv, int c, double value)
{
    RailCheck r;
    ks_spline *s = crv->bs0;
    for (int k = 0; k < crv->nbs; ++k, s = s->next) {
        double d[2];
        EXPECT_EQ(ks_domain(s, d), 0);
        for (int i = 0; i <= 20; ++i) {
            double uv[2];
            EXPECT_GE(ks_eval1_0(d[0] + (d[1] - d[0]) * i / 20, s, uv), 0);
            r.dev = std::max(r.dev, std::fabs(uv[c] - value));
            r.lo = std::min(r.lo, uv[1 - c]);
            r.hi = std::max(r.hi, uv[1 - c]);
        }
    }
    return r;
}

// Largest deviation of the surface (sampled) from the cylinder of radius r
// about the line x = cx, z = cz (parallel to y).
double cylinder_deviation(ks_surface *s, double cx, double cz, double r)
{
    double d[4];
    EXPECT_EQ(ks_domain(s, d), 0);
    double worst = 0;
    for (int i = 0; i <= 10; ++i)
        for (int k = 0; k <= 10; ++k) {
            double P[3];
            EXPECT_GE(ks_eval2_0(d[0] + (d[2] - d[0]) * i / 10, d[1] + (d[3] - d[1]) * k / 10, s, P), 0);
            worst = std::max(worst, std::fabs(std::hypot(P[0] - cx, P[2] - cz) - r));
        }
    return worst;
}

TEST_F(SurfaceFillets, PerpendicularPlanesGiveAQuarterCylinder)
{
    ks_surface *A = floor_plane(), *B = wall_plane();
    const struct {
        double rA, rB;
        double cz; // the axis height: below the floor for a negative radius on it
    } cases[] = {{1, 1, 1}, {1, 1.00005, 1}, {-1, 1, -1}};
    for (auto c : cases) {
        ks_srfs_list *srfs = nullptr;
        ks_curve *railA = nullptr, *railB = nullptr;
        ASSERT_EQ(KSI_createCircularSurfaceFillet(A, B, c.rA, c.rB, 0, 1e-3, 1e-2, 0, &srfs, &railA, &railB), 0)
            << c.rA << " " << c.rB;
        ASSERT_NE(srfs, nullptr);
        EXPECT_EQ(srfs->n, 1);
        EXPECT_LT(cylinder_deviation(srfs->srfs0->srf, 1, c.cz, 1), 2e-3);
        // Rail on the floor: x = 1, in the floor's own (u, v) = (x, y); rail
        // on the wall: z = cz, its (u, v) = (y, z).
        ASSERT_NE(railA, nullptr);
        ASSERT_NE(railB, nullptr);
        const RailCheck a = rail_on(railA, 0, 1.0), b = rail_on(railB, 1, c.cz);
        EXPECT_LT(a.dev, 2e-3);
        EXPECT_LT(b.dev, 2e-3);
        EXPECT_NEAR(a.lo, 0, 2e-3);
        EXPECT_NEAR(a.hi, 4, 2e-3);
        EXPECT_NEAR(b.lo, 0, 2e-3);
        EXPECT_NEAR(b.hi, 4, 2e-3);
        // The caller's surfaces come back untouched: the floor's point at
        // (1, 2) is (1, 2, 0) again.
        double P[3];
        ASSERT_GE(ks_eval2_0(1, 2, A, P), 0);
        EXPECT_NEAR(P[0], 1, 1e-15);
        EXPECT_NEAR(P[1], 2, 1e-15);
        ks_db_srfl(&srfs);
        free_ob(railA);
        free_ob(railB);
        // The rails alone are the same lines.
        ASSERT_EQ(KSI_computeTrimCurves(A, B, c.rA, c.rB, 1e-3, 1e-2, 0, &railA, &railB), 0);
        EXPECT_LT(rail_on(railA, 0, 1.0).dev, 2e-3);
        EXPECT_LT(rail_on(railB, 1, c.cz).dev, 2e-3);
        free_ob(railA);
        free_ob(railB);
    }
    free_ob(A);
    free_ob(B);
}

TEST_F(SurfaceFillets, DifferentRadiiGoThroughTheOffsets)
{
    // Offsets z = 1 and x = 1.5 meet on the line (1.5, y, 1): the rails are
    // x = 1.5 on the floor and z = 1 on the wall.
    ks_surface *A = floor_plane(), *B = wall_plane();
    ks_srfs_list *srfs = nullptr;
    ks_curve *railA = nullptr, *railB = nullptr;
    const int r = KSI_createCircularSurfaceFillet(A, B, 1, 1.5, 0, 1e-3, 1e-2, 0, &srfs, &railA, &railB);
    ASSERT_EQ(r, 0);
    ASSERT_NE(railA, nullptr);
    ASSERT_NE(railB, nullptr);
    EXPECT_LT(rail_on(railA, 0, 1.5).dev, 2e-3);
    EXPECT_LT(rail_on(railB, 1, 1.0).dev, 2e-3);
    ASSERT_NE(srfs, nullptr);
    EXPECT_GE(srfs->n, 1);
    ks_db_srfl(&srfs);
    free_ob(railA);
    free_ob(railB);
    ASSERT_EQ(KSI_computeTrimCurves(A, B, 1, 1.5, 1e-3, 1e-2, 0, &railA, &railB), 0);
    ASSERT_NE(railA, nullptr);
    EXPECT_LT(rail_on(railA, 0, 1.5).dev, 2e-3);
    EXPECT_LT(rail_on(railB, 1, 1.0).dev, 2e-3);
    free_ob(railA);
    free_ob(railB);
    free_ob(A);
    free_ob(B);
}

// A tolerance above a tenth of the radius is brought down to that tenth:
// with radius 2, tol 0.5 builds exactly what tol 0.2 builds, within 0.2 of
// the exact cylinder.
TEST_F(SurfaceFillets, ToleranceCappedAtATenthOfTheRadius)
{
    ks_surface *A = floor_plane(), *B = wall_plane();
    ks_srfs_list *srfs[2] = {nullptr, nullptr};
    const double tols[2] = {0.5, 0.2};
    for (int i = 0; i < 2; ++i) {
        ks_curve *railA = nullptr, *railB = nullptr;
        ASSERT_EQ(KSI_createCircularSurfaceFillet(A, B, 2, 2, 0, tols[i], 0.5, 0, &srfs[i], &railA, &railB), 0);
        ASSERT_NE(srfs[i], nullptr);
        ASSERT_EQ(srfs[i]->n, 1);
        EXPECT_LT(cylinder_deviation(srfs[i]->srfs0->srf, 2, 2, 2), 0.2);
        free_ob(railA);
        free_ob(railB);
    }
    EXPECT_EQ(ks_compare(srfs[0]->srfs0->srf, srfs[1]->srfs0->srf), 0);
    ks_db_srfl(&srfs[0]);
    ks_db_srfl(&srfs[1]);
    free_ob(A);
    free_ob(B);
}

TEST_F(SurfaceFillets, CoincidingOrMissingSurfacesBuildNothing)
{
    ks_surface *A = floor_plane();
    ks_surface *B = static_cast<ks_surface *>(ks_copy(A));
    ks_srfs_list *srfs = reinterpret_cast<ks_srfs_list *>(1);
    ks_curve *railA = reinterpret_cast<ks_curve *>(1), *railB = railA;
    EXPECT_EQ(KSI_createCircularSurfaceFillet(A, B, 1, 1, 0, 1e-3, 1e-3, 0, &srfs, &railA, &railB), 1);
    EXPECT_EQ(srfs, nullptr);
    EXPECT_EQ(railA, nullptr);
    EXPECT_EQ(railB, nullptr);
    EXPECT_EQ(KSI_createCircularSurfaceFillet(nullptr, B, 1, 1, 0, 1e-3, 1e-3, 0, &srfs, &railA, &railB), 1);
    EXPECT_EQ(KSI_computeTrimCurves(A, nullptr, 1, 1, 1e-3, 1e-3, 0, &railA, &railB), 1);
    free_ob(A);
    free_ob(B);
}

// The balls, offsets and rails are 3-D: a plane held with two coordinates
// per point is refused like a missing surface, by both entries, with every
// output null; the side test answers 0 for it.  The fillet of the two 2-D
// planes is what the old code read past a block for (a fault
// AddressSanitizer reports in the test build).
TEST_F(SurfaceFillets, SurfacesThatAreNotThreeDimensionalAreRefused)
{
    ks_surface *flat2 = srftest::make_surface(2, 1, 1, {0, 4}, {0, 4}, {0, 0, 4, 0, 0, 4, 4, 4});
    ks_surface *flat2b = srftest::make_surface(2, 1, 1, {0, 4}, {0, 4}, {1, 0, 5, 0, 1, 4, 5, 4});
    ks_surface *floor = floor_plane(), *wall = wall_plane();
    struct Case {
        const char *what;
        ks_surface *A, *B;
    };
    const Case cases[] = {
        {"both 2-D", flat2, flat2b},
        {"first 2-D", flat2, wall},
        {"second 2-D", floor, flat2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_srfs_list *srfs = reinterpret_cast<ks_srfs_list *>(1);
        ks_curve *railA = reinterpret_cast<ks_curve *>(1), *railB = railA;
        EXPECT_EQ(KSI_createCircularSurfaceFillet(c.A, c.B, 1, 1, 0, 1e-3, 1e-3, 0, &srfs, &railA, &railB), 1);
        EXPECT_EQ(srfs, nullptr);
        EXPECT_EQ(railA, nullptr);
        EXPECT_EQ(railB, nullptr);
        railA = railB = reinterpret_cast<ks_curve *>(1);
        EXPECT_EQ(KSI_computeTrimCurves(c.A, c.B, 1, 2, 1e-3, 1e-3, 0, &railA, &railB), 1);
        EXPECT_EQ(railA, nullptr);
        EXPECT_EQ(railB, nullptr);
        double uvA[2] = {1, 1}, uvB[2] = {1, 1};
        int ra = -1, rb = -1;
        EXPECT_EQ(KSI_determineSurfaceOrientation(c.A, c.B, uvA, uvB, 0.1, &ra, &rb), 0);
        EXPECT_EQ(ra, 0);
        EXPECT_EQ(rb, 0);
    }
    for (ks_surface *S : {flat2, flat2b, floor, wall})
        free_ob(S);
}

TEST_F(SurfaceFillets, CubeFacesSeeEachOtherOnTheirInnerSide)
{
    topotest::CubeShell cube;
    ks_face *bottom = cube.faces[0]; // z = 0, S = (v, u, 0), outward -z
    ks_face *left = cube.faces[4];   // x = 0, S = (0, v, u), outward -x
    double uvA[2] = {0.5, 0.05}, uvB[2] = {0.05, 0.5};
    int ra = -1, rb = -1;
    EXPECT_EQ(KSI_determineSurfaceOrientation(bottom, left, uvA, uvB, 0.1, &ra, &rb), 1);
    EXPECT_EQ(ra, 1);
    EXPECT_EQ(rb, 1);
    EXPECT_EQ(KSI_determineSurfaceOrientation(bottom->srf, left->srf, uvA, uvB, 0.1, &ra, &rb), 1);
    EXPECT_EQ(ra, 1);
    EXPECT_EQ(rb, 1);
    EXPECT_EQ(KSI_determineSurfaceOrientation(nullptr, left, uvA, uvB, 0.1, &ra, &rb), 0);
    EXPECT_EQ(ra, 0);
    EXPECT_EQ(rb, 0);
}

} // namespace

namespace {

// Refused allocations, sampled across the whole run: a refusal either
// still gives the right rails or reports failure with nothing handed out,
// and nothing stays allocated.
TEST(SurfaceFilletsRefused, ReportedOrRight)
{
    ks_surface *A = floor_plane(), *B = wall_plane();
    long total = 0;
    {
        KsCountingMemory mem;
        ks_srfs_list *srfs = nullptr;
        ks_curve *ra = nullptr, *rb = nullptr;
        ASSERT_EQ(KSI_createCircularSurfaceFillet(A, B, -1, 1, 0, 1e-3, 1e-2, 0, &srfs, &ra, &rb), 0);
        total = mem.allocations();
        ks_db_srfl(&srfs);
        free_ob(ra);
        free_ob(rb);
    }
    const long step = std::max(1L, total / 150);
    for (long k = 0; k < total; k += step) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_srfs_list *srfs = nullptr;
        ks_curve *ra = nullptr, *rb = nullptr;
        const int r = KSI_createCircularSurfaceFillet(A, B, -1, 1, 0, 1e-3, 1e-2, 0, &srfs, &ra, &rb);
        if (r == 0) {
            ASSERT_NE(ra, nullptr) << k;
            EXPECT_LT(rail_on(ra, 0, 1.0).dev, 2e-3) << k;
        } else {
            EXPECT_EQ(srfs, nullptr) << k;
            EXPECT_EQ(ra, nullptr) << k;
            EXPECT_EQ(rb, nullptr) << k;
        }
        ks_db_srfl(&srfs);
        free_ob(ra);
        free_ob(rb);
        EXPECT_EQ(mem.live(), 0u) << k;
        double P[3];
        ASSERT_GE(ks_eval2_0(1, 2, A, P), 0);
        EXPECT_EQ(P[2], 0.0) << "the floor is given back in its own order";
        EXPECT_EQ(P[0], 1.0) << k;
    }
    free_ob(A);
    free_ob(B);
}

} // namespace
