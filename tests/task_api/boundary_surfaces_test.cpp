// Coons patches from three or four boundary curves, checked against the
// Coons formula evaluated on the given curves, and the head-to-tail
// orientation of four splines.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "curve/editing/curve_merge.h"
#include "curve/records/spline_records.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "task_api/surface_build/boundary_surfaces.h"
#include "task_api/common/tolerances.h"

namespace {

using BoundarySurfaces = BalancedMemoryTest;
using V = std::vector<double>;

V at(ks_ob *ob, double t)
{
    V P(3, 0.0);
    EXPECT_GE(ks_eval1_0(t, ob, P.data()), 0);
    return P;
}

V srf_at(ks_surface *s, double u, double v)
{
    V P(3, 0.0);
    EXPECT_GE(ks_eval2_0(u, v, s, P.data()), 0);
    return P;
}

double gap(const V &a, const V &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

struct Curves {
    ks_spline *s[4] = {nullptr, nullptr, nullptr, nullptr};
    ~Curves()
    {
        for (ks_spline *&c : s)
            if (c)
                ks_delete(reinterpret_cast<ks_ob **>(&c));
    }
};

// Four quadratic sides of a curved patch over corners P00 (0,0,0),
// P10 (2,0,0), P11 (2,1,1), P01 (0,1,0.5), given head to tail in the slots'
// directions: a P00->P10 on [0, 2], b P10->P11 on [0, 3], c P01->P11 on
// [0, 2], d P00->P01 on [0, 3].
void curved_sides(Curves &k)
{
    k.s[0] = plain_bezier(3, {{0, 0, 0}, {1, -0.3, 0.2}, {2, 0, 0}}, 0, 2);
    k.s[1] = plain_bezier(3, {{2, 0, 0}, {2.4, 0.5, 0.4}, {2, 1, 1}}, 0, 3);
    k.s[2] = plain_bezier(3, {{0, 1, 0.5}, {1, 1.4, 0.9}, {2, 1, 1}}, 0, 2);
    k.s[3] = plain_bezier(3, {{0, 0, 0}, {-0.2, 0.5, 0.1}, {0, 1, 0.5}}, 0, 3);
}

// The Coons formula at (u, v) of [0, 1]^2 from the curves themselves.
V coons(ks_spline *const *s, double u, double v)
{
    const V c0 = at(s[0], 2 * u), c2 = at(s[2], 2 * u), c1 = at(s[1], 3 * v), c3 = at(s[3], 3 * v);
    const V P00 = at(s[0], 0), P10 = at(s[0], 2), P01 = at(s[2], 0), P11 = at(s[2], 2);
    V P(3);
    for (int e = 0; e < 3; ++e)
        P[e] = (1 - v) * c0[e] + v * c2[e] + (1 - u) * c3[e] + u * c1[e] -
               ((1 - u) * (1 - v) * P00[e] + u * (1 - v) * P10[e] + (1 - u) * v * P01[e] + u * v * P11[e]);
    return P;
}

void expect_coons(ks_surface *r, ks_spline *const *s, const char *what)
{
    double dom[4]; // umin, vmin, umax, vmax
    ASSERT_EQ(ks_domain(r, dom), 0) << what;
    EXPECT_NEAR(dom[0], 0, 1e-12) << what;
    EXPECT_NEAR(dom[1], 0, 1e-12) << what;
    EXPECT_NEAR(dom[2], 2, 1e-12) << what;
    EXPECT_NEAR(dom[3], 3, 1e-12) << what;
    for (int i = 0; i <= 6; ++i)
        for (int j = 0; j <= 6; ++j) {
            const double u = i / 6.0, v = j / 6.0;
            EXPECT_LT(gap(srf_at(r, 2 * u, 3 * v), coons(s, u, v)), 1e-9) << what << " at " << u << ", " << v;
        }
}

std::vector<std::vector<double>> points_of(ks_spline *const *s)
{
    std::vector<std::vector<double>> all;
    for (int i = 0; i < 4; ++i)
        for (auto &p : control_points(s[i]))
            all.push_back(p);
    return all;
}

TEST_F(BoundarySurfaces, FourSidesMatchTheCoonsFormula)
{
    Curves k;
    curved_sides(k);
    const auto before = points_of(k.s);
    for (int flags = 0; flags < 4; ++flags) {
        ks_surface *r = nullptr;
        ASSERT_EQ(KSI_createBoundarySurface(k.s[0], k.s[1], k.s[2], k.s[3], flags & 1, flags & 2, &r), 0);
        ASSERT_NE(r, nullptr);
        expect_coons(r, k.s, "head to tail");
        ks_db_srf(&r);
    }
    EXPECT_EQ(points_of(k.s), before) << "the given splines are not changed";
}

TEST_F(BoundarySurfaces, UnitSquareGivesThePlanePatch)
{
    Curves k;
    k.s[0] = plain_bezier(3, {{0, 0, 0}, {1, 0, 0}}, 0, 1);
    k.s[1] = plain_bezier(3, {{1, 0, 0}, {1, 1, 0}}, 0, 1);
    k.s[2] = plain_bezier(3, {{0, 1, 0}, {1, 1, 0}}, 0, 1);
    k.s[3] = plain_bezier(3, {{0, 0, 0}, {0, 1, 0}}, 0, 1);
    ks_surface *r = nullptr;
    ASSERT_EQ(KSI_createBoundarySurface(k.s[0], k.s[1], k.s[2], k.s[3], 0, 1, &r), 0);
    for (double u : {0.0, 0.3, 1.0})
        for (double v : {0.0, 0.55, 1.0})
            EXPECT_LT(gap(srf_at(r, u, v), {u, v, 0}), 1e-12);
    ks_db_srf(&r);
}

TEST_F(BoundarySurfaces, OrientRepairsOrderAndDirection)
{
    Curves k;
    curved_sides(k);
    // b and c exchanged, and both reversed; d reversed too.
    ks_spline *b = ks_bs_copy(k.s[2], nullptr, nullptr);
    ks_spline *c = ks_bs_copy(k.s[1], nullptr, nullptr);
    ks_spline *d = ks_bs_copy(k.s[3], nullptr, nullptr);
    ks_bs_dir_rev(b);
    ks_bs_dir_rev(c);
    ks_bs_dir_rev(d);
    ks_surface *r = nullptr;
    ASSERT_EQ(KSI_createBoundarySurface(k.s[0], b, c, d, 1, 1, &r), 0);
    expect_coons(r, k.s, "reordered");
    ks_db_srf(&r);
    // Without orient but with check, the same misordered curves still meet
    // end to end, so the check passes.
    ASSERT_EQ(KSI_createBoundarySurface(k.s[0], b, c, d, 0, 1, &r), 0);
    ks_db_srf(&r);
    for (ks_spline *s : {b, c, d})
        ks_delete(reinterpret_cast<ks_ob **>(&s));
}

TEST_F(BoundarySurfaces, ArgumentAndGapFailures)
{
    Curves k;
    curved_sides(k);
    double tol = 0.0;
    KSI_getObjectTolerance(&tol);
    ks_spline *off = ks_bs_copy(k.s[1], nullptr, nullptr);
    off->node0->Pw[2] += 2 * tol; // b starts 2 x tolerance away from a's end
    ks_surface *r = reinterpret_cast<ks_surface *>(&k);
    EXPECT_EQ(KSI_createBoundarySurface(k.s[0], off, k.s[2], k.s[3], 0, 1, &r), -2);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(KSI_createBoundarySurface(k.s[0], off, k.s[2], k.s[3], 1, 1, &r), -2);
    EXPECT_EQ(r, nullptr);
    ASSERT_EQ(KSI_createBoundarySurface(k.s[0], off, k.s[2], k.s[3], 0, 0, &r), 0);
    ks_db_srf(&r);
    r = reinterpret_cast<ks_surface *>(&k);
    EXPECT_EQ(KSI_createBoundarySurface(k.s[0], k.s[1], nullptr, k.s[3], 1, 1, &r), -1);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(KSI_createBoundarySurface(nullptr, k.s[1], k.s[2], k.s[3], 1, 1, &r), -1);
    EXPECT_EQ(KSI_createBoundarySurface(k.s[0], k.s[1], k.s[2], k.s[3], 1, 1, nullptr), -1);
    // A side that cannot be made compatible: the patch is refused, not made
    // of garbage.
    off->node0->next->Pw[0] = std::numeric_limits<double>::quiet_NaN();
    r = reinterpret_cast<ks_surface *>(&k);
    EXPECT_EQ(KSI_createBoundarySurface(k.s[0], off, k.s[2], k.s[3], 0, 0, &r), -3);
    EXPECT_EQ(r, nullptr);
    ks_delete(reinterpret_cast<ks_ob **>(&off));
}

// The corners are read as 3-D points: a side of another dimension (any of
// the four, or of the three with d null) is refused as bad input before
// anything is copied, *out null.  The 4-D sides are what the old code wrote
// past its three-coordinate corners for (a fault AddressSanitizer reports
// in the test build).
TEST_F(BoundarySurfaces, SidesThatAreNotThreeDimensionalAreRefused)
{
    // The unit square's sides in dim coordinates (0 beyond the first two).
    auto side = [](int dim, V a, V b) {
        a.resize(static_cast<size_t>(dim), 0.0);
        b.resize(static_cast<size_t>(dim), 0.0);
        return plain_bezier(dim, {a, b});
    };
    for (int dim : {1, 2, 4})
        for (int odd = 0; odd < 4; ++odd)
            for (bool three : {false, true}) {
                if (three && odd == 3)
                    continue;
                SCOPED_TRACE("dim " + std::to_string(dim) + " side " + std::to_string(odd) +
                             (three ? " of three" : " of four"));
                const V c[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
                Curves k;
                for (int i = 0; i < 4; ++i)
                    k.s[i] = side(i == odd ? dim : 3, c[i], c[(i + 1) % 4]);
                ks_surface *r = reinterpret_cast<ks_surface *>(&k);
                for (int orient : {0, 1})
                    EXPECT_EQ(KSI_createBoundarySurface(k.s[0], k.s[1], k.s[2], three ? nullptr : k.s[3], orient,
                                                        orient, &r),
                              -1);
                EXPECT_EQ(r, nullptr);
            }
}

TEST_F(BoundarySurfaces, ThreeSidesCollapseTheUMaxSide)
{
    Curves k;
    // a from P0 to the apex, b from P3 to the apex, c from P0 to P3.
    k.s[0] = plain_bezier(3, {{0, 0, 0}, {0.5, -0.2, 0}, {1, 0, 0}}, 0, 1);
    k.s[1] = plain_bezier(3, {{0, 1, 0}, {0.6, 0.6, 0.2}, {1, 0, 0}}, 0, 1);
    k.s[2] = plain_bezier(3, {{0, 0, 0}, {-0.1, 0.5, 0}, {0, 1, 0}}, 0, 1);
    for (int orient = 0; orient < 2; ++orient) {
        ks_spline *b = ks_bs_copy(k.s[1], nullptr, nullptr);
        if (orient)
            ks_bs_dir_rev(b);
        ks_surface *r = nullptr;
        ASSERT_EQ(KSI_createBoundarySurface(k.s[0], b, k.s[2], nullptr, orient, 1, &r), 0);
        EXPECT_NE(r->poleu & 2, 0) << "u = umax side marked collapsed";
        for (double v : {0.0, 0.25, 0.7, 1.0})
            EXPECT_LT(gap(srf_at(r, 1, v), {1, 0, 0}), 1e-9);
        for (double u : {0.0, 0.4, 1.0}) {
            EXPECT_LT(gap(srf_at(r, u, 0), at(k.s[0], u)), 1e-9);
            EXPECT_LT(gap(srf_at(r, u, 1), at(k.s[1], u)), 1e-9);
            EXPECT_LT(gap(srf_at(r, 0, u), at(k.s[2], u)), 1e-9);
        }
        ks_db_srf(&r);
        ks_delete(reinterpret_cast<ks_ob **>(&b));
    }
    ks_Bez_free();
}

TEST_F(BoundarySurfaces, RefusedAllocationsLeaveNothing)
{
    Curves k;
    curved_sides(k);
    for (long n = 0;; ++n) {
        mem.fail_once(n);
        ks_surface *r = nullptr;
        const size_t live = mem.live();
        const int code = KSI_createBoundarySurface(k.s[0], k.s[1], k.s[2], k.s[3], 1, 1, &r);
        if (mem.refusals() == 0) {
            ASSERT_EQ(code, 0);
            ks_db_srf(&r);
            break;
        }
        EXPECT_LT(code, 0) << n;
        EXPECT_EQ(r, nullptr) << n;
        EXPECT_EQ(mem.live(), live) << n;
        ks_db_srf(&r);
    }
    mem.fail_once(-1);
}

TEST_F(BoundarySurfaces, ReverseFourSplinesChainsThem)
{
    Curves k;
    curved_sides(k);
    // Slots a, b, c, d as the function expects: a ends where b starts, c
    // ends near b's end, d starts near a's start.
    const V P00 = at(k.s[0], 0), P10 = at(k.s[0], 2), P11 = at(k.s[1], 3);
    for (int mask = 0; mask < 16; ++mask) {
        ks_spline *s[4];
        for (int i = 0; i < 4; ++i) {
            s[i] = ks_bs_copy(k.s[i], nullptr, nullptr);
            if (mask & (1 << i))
                ks_bs_dir_rev(s[i]);
        }
        KSI_reverse4Splines(&s[0], &s[1], &s[2], &s[3]);
        double da[2], db[2], dc[2], dd[2];
        ks_domain(s[0], da);
        ks_domain(s[1], db);
        ks_domain(s[2], dc);
        ks_domain(s[3], dd);
        EXPECT_LT(gap(at(s[0], da[0]), P00), 1e-12) << mask;
        EXPECT_LT(gap(at(s[0], da[1]), P10), 1e-12) << mask;
        EXPECT_LT(gap(at(s[1], db[1]), P11), 1e-12) << mask;
        EXPECT_LT(gap(at(s[2], dc[1]), P11), 1e-12) << mask;
        EXPECT_LT(gap(at(s[3], dd[0]), P00), 1e-12) << mask;
        for (ks_spline *&x : s)
            ks_delete(reinterpret_cast<ks_ob **>(&x));
    }
}

} // namespace

namespace {

// Without b, c is turned to end nearer a's end than it starts and d to
// start nearer a's start than it ends; a itself is left as given.
TEST_F(BoundarySurfaces, ReverseFourSplinesWithoutB)
{
    Curves k;
    curved_sides(k);
    const V P00 = at(k.s[0], 0), P10 = at(k.s[0], 2), P01 = at(k.s[3], 3);
    for (int mask = 0; mask < 8; ++mask) {
        ks_spline *a = ks_bs_copy(k.s[0], nullptr, nullptr);
        ks_spline *c = plain_bezier(3, {P01, P10}, 0, 1);
        ks_spline *d = ks_bs_copy(k.s[3], nullptr, nullptr);
        if (mask & 1)
            ks_bs_dir_rev(a);
        if (mask & 2)
            ks_bs_dir_rev(c);
        if (mask & 4)
            ks_bs_dir_rev(d);
        KSI_reverse4Splines(&a, nullptr, &c, &d);
        double dc[2], dd[2], da[2];
        ks_domain(a, da);
        ks_domain(c, dc);
        ks_domain(d, dd);
        const V As = at(a, da[0]), Ae = at(a, da[1]);
        EXPECT_LT(gap(As, (mask & 1) ? P10 : P00), 1e-12) << mask;
        EXPECT_LE(gap(at(c, dc[1]), Ae), gap(at(c, dc[0]), Ae)) << mask;
        EXPECT_LE(gap(at(d, dd[0]), As), gap(at(d, dd[1]), As)) << mask;
        if (!(mask & 1)) {
            // a as drawn: the three chain exactly.
            EXPECT_LT(gap(at(c, dc[1]), P10), 1e-12) << mask;
            EXPECT_LT(gap(at(d, dd[0]), P00), 1e-12) << mask;
        }
        for (ks_spline *x : {a, c, d})
            ks_delete(reinterpret_cast<ks_ob **>(&x));
    }
}

} // namespace
