// Variable-radius fillet end sections and extension pieces between the
// floor z = 0 and the wall x = 0 along the y axis, where the ball of radius
// r sits at (r, y, r) touching the floor at (r, y, 0): a floor cut short at
// y = 8 stops the end section exactly where the contact reaches its edge.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <array>
#include <initializer_list>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "fillet/variable_radius/variable_radius_ends.h"
#include "fillet/variable_radius/variable_radius_records.h"
#include "fillet/variable_radius/variable_radius_sections.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_fillet_bench_set.h"

namespace {

ks_surface *floor_plane(double y1)
{
    const double P0[3] = {-1, -1, 0}, P1[3] = {5, -1, 0}, P2[3] = {-1, y1, 0};
    return ks_srf_pln(P0, P1, P2);
}

ks_surface *wall_plane()
{
    const double P0[3] = {0, -1, -1}, P1[3] = {0, 11, -1}, P2[3] = {0, -1, 5};
    return ks_srf_pln(P0, P1, P2);
}

ks_curve *const_law(double r)
{
    const double a[1] = {r};
    ks_spline *bs = ks_bs_line_t2pt(-100, 100, a, a, 1);
    return bs ? ks_crv_bs(bs) : nullptr;
}

ks_curve *spine_y(double t0, double t1)
{
    const double P[3] = {0, t0, 0}, Q[3] = {0, t1, 0};
    return ks_crv_line_t2pt(t0, t1, P, Q, 3);
}

struct FloorWall {
    SurfacePtr floor, wall;
    CurvePtr law;
    as_vfi_ve *h = nullptr;
    FloorWall(double floor_end, double spine_end)
        : floor(floor_plane(floor_end)), wall(wall_plane()), law(const_law(1.0))
    {
        h = as_vfi_ve_bld(nullptr, floor.get(), wall.get(), 1, 1, spine_y(0, spine_end), nullptr,
                          nullptr);
    }
    ~FloorWall() { as_vfi_db_ve_loop(&h, 0); }
};

} // namespace

TEST(VfiEnds, EndSectionsAtTheEndsOrWhereTheFloorStops)
{
    struct Case {
        double floor_end, spine_end;
        int end, beyond;
        double factor;
        double u;
        int nearA, nearB;
    } cases[] = {
        {11, 10, 0, 0, 1.0, 0.0, 0, 0},  // both ends reachable: exactly there
        {11, 10, 1, 0, 1.0, 10.0, 0, 0},
        {11, 10, 1, 1, 0.5, 10.5, 0, 0}, // half a radius beyond the end
        {11, 10, 0, 1, 1.0, -1.0, 1, 1}, // one radius before: on both supports' edges
        {8, 10, 1, 0, 1.0, 8.0, 1, 0},   // the floor ends at y = 8
    };
    for (const Case &k : cases) {
        FloorWall s(k.floor_end, k.spine_end);
        ASSERT_TRUE(s.h && s.law);
        double u = -99;
        int nA = -1, nB = -1, ok = -1;
        as_vfi_xse *x = as_vfi_end_xse(nullptr, k.beyond, k.factor, k.end, s.h, s.law.get(), 1e-3,
                                       &u, &nA, &nB, &ok);
        ASSERT_NE(x, nullptr) << k.floor_end << " " << k.end;
        EXPECT_EQ(ok, 1);
        EXPECT_EQ(x->next, x);
        EXPECT_NEAR(u, k.u, 1e-6) << k.floor_end << " " << k.end;
        EXPECT_EQ(x->u, u);
        EXPECT_NEAR(x->PA[1], k.u, 1e-6);
        EXPECT_NEAR(x->cen[0], 1.0, 1e-7);
        EXPECT_EQ(nA, k.nearA) << k.u;
        EXPECT_EQ(nB, k.nearB) << k.u;
        as_vfi_db_xse_loop(&x);
    }
}

TEST(VfiEnds, NoSectionAnywhereReportsNotOk)
{
    // A floor far away from the spine's y range: no ball touches it.
    const double P0[3] = {-1, 50, 0}, P1[3] = {5, 50, 0}, P2[3] = {-1, 60, 0};
    SurfacePtr floor(ks_srf_pln(P0, P1, P2)), wall(wall_plane());
    CurvePtr law(const_law(1.0));
    as_vfi_ve *h = as_vfi_ve_bld(nullptr, floor.get(), wall.get(), 1, 1, spine_y(0, 10), nullptr, nullptr);
    double u = 0;
    int nA = 0, nB = 0, ok = 1;
    EXPECT_EQ(as_vfi_end_xse(nullptr, 0, 1.0, 1, h, law.get(), 1e-3, &u, &nA, &nB, &ok), nullptr);
    EXPECT_EQ(ok, 0);
    as_vfi_db_ve_loop(&h, 0);
}

// The chain stops where the floor does; an extension on side A runs over a
// plane ahead of the floor's edge, side B keeps the wall, and the fillet
// continues on it exactly.
TEST(VfiEnds, ExtensionOverAnAuxiliaryPlane)
{
    FloorWall s(8, 8);
    ASSERT_TRUE(s.h);
    int ok = 0, nA = 0, nB = 0;
    double u = 0;
    as_vfi_xse *x = as_vfi_end_xse(nullptr, 0, 1.0, 1, s.h, s.law.get(), 1e-3, &u, &nA, &nB, &ok);
    ASSERT_TRUE(x);
    EXPECT_EQ(nA, 1);
    EXPECT_EQ(nB, 0);
    int mA = -1, mB = -1;
    EXPECT_EQ(as_vfi_end_ve(1, 0, 0, s.h, s.law.get(), x, &mA, &mB), 0); // nothing asked
    EXPECT_EQ(s.h->next, s.h);
    ASSERT_EQ(as_vfi_end_ve(1, nA, nB, s.h, s.law.get(), x, &mA, &mB), 1);
    EXPECT_EQ(mA, 1);
    EXPECT_EQ(mB, 0);
    as_vfi_ve *ext = s.h->prev;
    ASSERT_NE(ext, s.h);
    EXPECT_EQ(ext->objB, s.wall.get());
    EXPECT_EQ(ks_id_object(ext->objA), KS_SURFACE_ID);
    EXPECT_EQ(ext->pcrvB, nullptr);
    ASSERT_TRUE(ext->pcrvA);
    double d[2];
    ASSERT_EQ(ks_domain(ext->crv, d), 0);
    EXPECT_NEAR(d[0], 8.0, 1e-12);
    EXPECT_NEAR(d[1], 10.5, 1e-12);
    double P[3];
    ASSERT_GE(ks_eval1_0(10.5, ext->crv, P), 0);
    EXPECT_NEAR(P[1], 10.5, 1e-12);
    // The plane lies in z = 0 with the fillet side up, and its line through
    // the contact runs along y at x = 1.
    for (double t : {8.0, 9.0, 10.5}) {
        double uv[2], Q[3], N[3];
        ASSERT_GE(ks_eval1_0(t, ext->pcrvA, uv), 0);
        ASSERT_EQ(as_obj_nrm_eval(ext->objA, ext->sideA, uv[0], uv[1], Q, nullptr, nullptr, N, nullptr, nullptr), 0);
        EXPECT_NEAR(Q[0], 1.0, 1e-9);
        EXPECT_NEAR(Q[2], 0.0, 1e-12);
        EXPECT_NEAR(N[2], 1.0, 1e-12);
    }
    as_vfi_xse sec;
    std::memset(&sec, 0, sizeof sec);
    ASSERT_EQ(as_vfi_xse_calc_u(s.h, s.law.get(), 10.0, &sec), 1);
    EXPECT_EQ(sec.objA, ext->objA);
    EXPECT_NEAR(sec.cen[0], 1, 1e-7);
    EXPECT_NEAR(sec.cen[1], 10, 1e-7);
    EXPECT_NEAR(sec.cen[2], 1, 1e-7);
    // The driver's clean-up: the piece and its plane go, the chain is back.
    ks_ob *plane = ext->objA;
    as_vfi_db_ve(&s.h, &ext, 0);
    ks_delete(&plane);
    EXPECT_EQ(s.h->next, s.h);
    as_vfi_db_xse_loop(&x);
}

struct VfiEndsMemory : BalancedMemoryTest {};

TEST_F(VfiEndsMemory, RefusedAllocationsLeaveTheChainUnchanged)
{
    {
        FloorWall s(8, 8);
        int ok = 0, nA = 0, nB = 0;
        double u = 0;
        as_vfi_xse *x = as_vfi_end_xse(nullptr, 0, 1.0, 1, s.h, s.law.get(), 1e-3, &u, &nA, &nB, &ok);
        ASSERT_TRUE(x);
        for (long k = 0;; ++k) {
            const size_t live = mem.live();
            mem.fail_once(k);
            int mA = 0, mB = 0;
            const int rc = as_vfi_end_ve(1, 1, 1, s.h, s.law.get(), x, &mA, &mB);
            const long refused = mem.refusals();
            mem.fail_once(-1);
            if (refused == 0) {
                ASSERT_EQ(rc, 1);
                as_vfi_ve *ext = s.h->prev;
                ks_ob *pa = mA ? ext->objA : nullptr, *pb = mB ? ext->objB : nullptr;
                as_vfi_db_ve(&s.h, &ext, 0);
                if (pa)
                    ks_delete(&pa);
                if (pb)
                    ks_delete(&pb);
                EXPECT_EQ(mem.live(), live);
                break;
            }
            if (rc == 1) {
                // A refused plane on one side still leaves the other.
                as_vfi_ve *ext = s.h->prev;
                ks_ob *pa = mA ? ext->objA : nullptr, *pb = mB ? ext->objB : nullptr;
                as_vfi_db_ve(&s.h, &ext, 0);
                if (pa)
                    ks_delete(&pa);
                if (pb)
                    ks_delete(&pb);
            }
            EXPECT_EQ(s.h->next, s.h) << k;
            EXPECT_EQ(mem.live(), live) << k;
        }
        as_vfi_db_xse_loop(&x);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// Whether a contact lies within tol of its support's boundary, against the
// closed forms: on the square [0, 2]^2 at z = 2 (one bilinear patch) the
// distance from the nearest of its four sides, on the cylinder of radius
// 0.5 about x = y = 1 from z = -0.5 to 2.5 the nearest of its end circles
// and its seam line.  Points inside, next to a side, next to a corner, just
// off the plane, and just beyond the tolerance.
TEST(VfiEnds, ContactNearTheSupportBoundary)
{
    SurfacePtr plane = sfil_bench::top_face(), cyl = sfil_bench::cylinder();
    ASSERT_TRUE(plane && cyl);
    double dom[4], S0[3], S1[3];
    ASSERT_EQ(ks_domain(cyl.get(), dom), 0);
    ASSERT_GE(ks_eval2_0(dom[0], dom[1], cyl.get(), S0), 0);
    ASSERT_GE(ks_eval2_0(dom[0], dom[3], cyl.get(), S1), 0);
    // The seam's angle about the axis.
    const double seam = std::atan2(S0[1] - 1, S0[0] - 1);
    ASSERT_NEAR(std::atan2(S1[1] - 1, S1[0] - 1), seam, 1e-12);
    auto on_cylinder = [&](double from_seam, double z) {
        const double a = seam + from_seam;
        return std::array<double, 3>{1 + 0.5 * std::cos(a), 1 + 0.5 * std::sin(a), z};
    };
    auto plane_truth = [](const std::array<double, 3> &P) {
        const double in = std::fmin(std::fmin(P[0], 2 - P[0]), std::fmin(P[1], 2 - P[1]));
        return std::hypot(in, P[2] - 2);
    };
    auto cylinder_truth = [&](const std::array<double, 3> &P) {
        const double ends = std::fmin(std::fabs(P[2] + 0.5), std::fabs(P[2] - 2.5));
        return std::fmin(ends, std::hypot(P[0] - S0[0], P[1] - S0[1]));
    };
    struct Case {
        const char *name;
        ks_surface *srf;
        std::array<double, 3> P;
        double tol;
    };
    const Case cases[] = {
        {"plane, middle", plane.get(), {1, 1, 2}, 1e-3},
        {"plane, next to x = 0", plane.get(), {4e-4, 1.3, 2}, 1e-3},
        {"plane, beyond tol from y = 2", plane.get(), {0.7, 2 - 2e-3, 2}, 1e-3},
        {"plane, next to a corner", plane.get(), {2 - 6e-4, 2 - 6e-4, 2}, 1e-3},
        {"plane, off the plane by a little", plane.get(), {1.2, 5e-4, 2 + 5e-4}, 1e-3},
        {"plane, off the plane by more", plane.get(), {1.2, 5e-4, 2 + 2e-3}, 1e-3},
        {"plane, wide tolerance", plane.get(), {0.3, 1, 2}, 0.5},
        {"cylinder, middle", cyl.get(), on_cylinder(2.0, 1.0), 1e-3},
        {"cylinder, next to the top circle", cyl.get(), on_cylinder(1.0, 2.5 - 5e-4), 1e-3},
        {"cylinder, beyond tol from the bottom", cyl.get(), on_cylinder(3.0, -0.5 + 3e-3), 1e-3},
        {"cylinder, next to the seam", cyl.get(), on_cylinder(1e-3, 1.0), 1e-3},
        {"cylinder, next to the seam the other way", cyl.get(), on_cylinder(-1e-3, 1.0), 1e-3},
        {"cylinder, beyond tol from the seam", cyl.get(), on_cylinder(5e-3, 1.0), 1e-3},
    };
    for (const Case &k : cases) {
        const double truth = k.srf == plane.get() ? plane_truth(k.P) : cylinder_truth(k.P);
        ASSERT_GT(std::fabs(truth - k.tol), 1e-5) << k.name << ": too close to call";
        for (int side : {0, 1}) {
            as_vfi_xse x;
            std::memset(&x, 0, sizeof x);
            x.next = x.prev = &x;
            (side ? x.objB : x.objA) = k.srf;
            std::memcpy(side ? x.PB : x.PA, k.P.data(), sizeof x.PA);
            EXPECT_EQ(as_vfi_xse_near_bnd(side, &x, k.tol), truth < k.tol ? 1 : 0)
                << k.name << ", side " << side << ", distance " << truth;
        }
    }
    EXPECT_EQ(as_vfi_xse_near_bnd(0, nullptr, 1e-3), 0);
}
