// Surface/surface intersection curves in three matching lists: two planes
// crossing along a known line, checked point by point on the line and
// through the parameter curves mapped onto each surface.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "topology/edits/face_shell_edits.h"
#include "face_split_fixtures.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "surface_construction/quadric_constructors.h"
#include "task_api/common/result_lists.h"
#include "task_api/common/tolerances.h"
#include "task_api/intersections/surface_intersections.h"

namespace {

using SurfaceIntersections = BalancedMemoryTest;

void drop(void *ob)
{
    ks_ob *o = ob;
    if (o)
        ks_delete(&o);
}

// The plane z = h over [0, 1]^2 (point (u, v, h)).
ks_surface *floor_plane(double h = 0.0)
{
    return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, h, 1, 0, h, 0, 1, h, 1, 1, h});
}
// The plane x = 0.5: its point at (u, v) is (0.5, 2u - 0.5, 2v - 1).
ks_surface *wall()
{
    return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                 {0.5, -0.5, -1, 0.5, 1.5, -1, 0.5, -0.5, 1, 0.5, 1.5, 1});
}

std::vector<ks_spline *> members(ks_list *l)
{
    std::vector<ks_spline *> out;
    ks_list_link *k = l->link0;
    for (int i = 0; k && i < l->length; ++i, k = k->next)
        out.push_back(static_cast<ks_spline *>(k->ob));
    return out;
}

// Every 3-D curve lies on the line x = 0.5, z = 0 within [y0, y1] and its
// pieces add up to length y1 - y0; the uv curves map onto the same points
// through their surfaces.
void expect_wall_line(ks_list *uvA, ks_list *uvB, ks_list *crv, ks_surface *A, ks_surface *B, double y0,
                      double y1, double tol)
{
    const auto c = members(crv), a = members(uvA), b = members(uvB);
    ASSERT_GE(c.size(), 1u);
    ASSERT_EQ(a.size(), c.size());
    ASSERT_EQ(b.size(), c.size());
    double length = 0.0;
    for (size_t i = 0; i < c.size(); ++i) {
        const double t0 = *c[i]->node0->t, t1 = *c[i]->noden->t;
        double P0[3], P1[3];
        ks_eval1_0(t0, c[i], P0);
        ks_eval1_0(t1, c[i], P1);
        length += std::fabs(P1[1] - P0[1]);
        for (int k = 0; k <= 20; ++k) {
            double P[3];
            ks_eval1_0(t0 + (t1 - t0) * k / 20, c[i], P);
            EXPECT_NEAR(P[0], 0.5, tol);
            EXPECT_NEAR(P[2], 0.0, tol);
            EXPECT_GE(P[1], y0 - tol);
            EXPECT_LE(P[1], y1 + tol);
        }
        for (ks_spline *uv : {a[i], b[i]}) {
            ks_surface *s = uv == a[i] ? A : B;
            const double s0 = *uv->node0->t, s1 = *uv->noden->t;
            for (int k = 0; k <= 20; ++k) {
                double q[2], P[3];
                ks_eval1_0(s0 + (s1 - s0) * k / 20, uv, q);
                ks_eval2_0(q[0], q[1], s, P);
                EXPECT_NEAR(P[0], 0.5, tol);
                EXPECT_NEAR(P[2], 0.0, tol);
            }
        }
    }
    EXPECT_NEAR(length, y1 - y0, tol);
}

TEST_F(SurfaceIntersections, TwoPlanesMeetAlongALine)
{
    ks_surface *A = floor_plane(), *B = wall();
    ks_list *uvA = nullptr, *uvB = nullptr, *crv = nullptr;
    ASSERT_EQ(KSI_intersectSurfaces(A, B, &uvA, &uvB, &crv), 0);
    expect_wall_line(uvA, uvB, crv, A, B, 0.0, 1.0, 1e-6);
    KSI_deleteListAndObjects(&uvA);
    KSI_deleteListAndObjects(&uvB);
    KSI_deleteListAndObjects(&crv);
    EXPECT_EQ(KSI_doSurfacesIntersect(A, B), 1);

    ks_surface *C = floor_plane(0.5);
    EXPECT_LT(KSI_intersectSurfaces(A, C, &uvA, &uvB, &crv), 0) << "parallel planes";
    EXPECT_EQ(uvA, nullptr);
    EXPECT_EQ(crv, nullptr);
    EXPECT_EQ(KSI_doSurfacesIntersect(A, C), 0);
    EXPECT_EQ(KSI_doSurfacesIntersect(A, nullptr), -1);
    drop(C);
    drop(A);
    drop(B);
}

// The unit sphere and the cylinder of radius 1/2 about the line x = 1/2,
// y = 0 touch at (1, 0, 0), a pole of the sphere, where Viviani's curve
// (x, y, z) = ((1 + cos t) / 2, sin t / 2, sin(t / 2)) crosses itself.
// Either order: the curves lie on both surfaces within the fitting
// tolerance, and every point of Viviani's curve lies that close to them.
TEST_F(SurfaceIntersections, VivianisCurveThroughThePoleOfTheSphere)
{
    double ftol = 0.0;
    ASSERT_EQ(KSI_getFittingTolerance(&ftol), 0);
    for (bool sphere_first : {true, false}) {
        SCOPED_TRACE(sphere_first ? "sphere first" : "cylinder first");
        int err = 0;
        const double O[3] = {0, 0, 0}, C0[3] = {0.5, 0, -2}, C1[3] = {0.5, 0, 2};
        ks_surface *S = ks_srf_sph(O, 1.0, &err), *C = ks_srf_cyl(C0, C1, 0.5, &err);
        ASSERT_TRUE(S && C);
        ks_list *uvA = nullptr, *uvB = nullptr, *crv = nullptr;
        EXPECT_EQ(sphere_first ? KSI_intersectSurfaces(S, C, &uvA, &uvB, &crv)
                               : KSI_intersectSurfaces(C, S, &uvA, &uvB, &crv),
                  0);
        std::vector<std::array<double, 3>> pts;
        if (crv)
            for (ks_spline *c : members(crv)) {
                const double t0 = *c->node0->t, t1 = *c->noden->t;
                for (int k = 0; k <= 400; ++k) {
                    std::array<double, 3> P;
                    ks_eval1_0(t0 + (t1 - t0) * k / 400, c, P.data());
                    EXPECT_NEAR(std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]), 1.0, ftol);
                    EXPECT_NEAR(std::hypot(P[0] - 0.5, P[1]), 0.5, ftol);
                    pts.push_back(P);
                }
            }
        double worst = 0.0;
        for (int k = 0; k < 200; ++k) {
            const double t = 4 * M_PI * k / 200;
            const double V[3] = {0.5 * (1 + std::cos(t)), 0.5 * std::sin(t), std::sin(t / 2)};
            double best = 1e300;
            for (const auto &P : pts)
                best = std::min(best, std::hypot(P[0] - V[0], P[1] - V[1], P[2] - V[2]));
            worst = std::max(worst, best);
        }
        EXPECT_LE(worst, ftol);
        KSI_deleteListAndObjects(&uvA);
        KSI_deleteListAndObjects(&uvB);
        KSI_deleteListAndObjects(&crv);
        drop(S);
        drop(C);
    }
}

TEST_F(SurfaceIntersections, RefusedAllocationsReportAndFree)
{
    ks_surface *A = floor_plane(), *B = wall();
    ks_box(A);
    ks_box(B);
    {
        // Data the intersection caches on the surfaces is theirs.
        ks_list *uvA = nullptr, *uvB = nullptr, *crv = nullptr;
        ASSERT_EQ(KSI_intersectSurfaces(A, B, &uvA, &uvB, &crv), 0);
        KSI_deleteListAndObjects(&uvA);
        KSI_deleteListAndObjects(&uvB);
        KSI_deleteListAndObjects(&crv);
    }
    for (long k = 0;; ++k) {
        ks_list *uvA = nullptr, *uvB = nullptr, *crv = nullptr;
        const size_t live = mem.live();
        mem.fail_once(k);
        const int code = KSI_intersectSurfaces(A, B, &uvA, &uvB, &crv);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (code != 0) {
            EXPECT_EQ(code, -1) << k;
            EXPECT_EQ(crv, nullptr) << k;
            EXPECT_EQ(mem.live(), live) << k;
        } else {
            KSI_deleteListAndObjects(&uvA);
            KSI_deleteListAndObjects(&uvB);
            KSI_deleteListAndObjects(&crv);
        }
        if (refused == 0) {
            EXPECT_EQ(code, 0);
            break;
        }
    }
    drop(A);
    drop(B);
}

TEST_F(SurfaceIntersections, FacesKeepTheirTrimming)
{
    // The floor face is the rectangle [0.25, 0.75] x [0, 0.6] of the plane:
    // it cuts the line x = 0.5 down to y in [0, 0.6].
    ks_face *fa = splittest::poly_face({{0.25, 0}, {0.75, 0}, {0.75, 0.6}, {0.25, 0.6}}, 0, 1, 0, 1);
    ks_surface *B = wall();
    ks_face *fb = ks_face_srf(static_cast<ks_surface *>(ks_copy(B)));
    ASSERT_NE(fb, nullptr);
    ks_list *uvA = nullptr, *uvB = nullptr, *crv = nullptr;
    ASSERT_EQ(KSI_intersectTrimmedSurfaces(fa, fb, &uvA, &uvB, &crv), 0);
    expect_wall_line(uvA, uvB, crv, fa->srf, fb->srf, 0.0, 0.6, 1e-3);
    KSI_deleteListAndObjects(&uvA);
    KSI_deleteListAndObjects(&uvB);
    KSI_deleteListAndObjects(&crv);

    // The same through the dispatcher, with the wall as a bare surface on
    // either side (the lists for a stay those for a).
    ASSERT_EQ(KSI_intersectSurfaceWithSurface(fa, B, &uvA, &uvB, &crv), 0);
    expect_wall_line(uvA, uvB, crv, fa->srf, B, 0.0, 0.6, 1e-3);
    KSI_deleteListAndObjects(&uvA);
    KSI_deleteListAndObjects(&uvB);
    KSI_deleteListAndObjects(&crv);
    ASSERT_EQ(KSI_intersectSurfaceWithSurface(B, fa, &uvA, &uvB, &crv), 0);
    expect_wall_line(uvA, uvB, crv, B, fa->srf, 0.0, 0.6, 1e-3);
    KSI_deleteListAndObjects(&uvA);
    KSI_deleteListAndObjects(&uvB);
    KSI_deleteListAndObjects(&crv);

    ks_spline *line = clamped_spline(1, {0, 1}, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(KSI_intersectSurfaceWithSurface(line, B, &uvA, &uvB, &crv), -1);
    EXPECT_EQ(KSI_intersectSurfaceWithSurface(fa, line, &uvA, &uvB, &crv), -2);
    EXPECT_EQ(KSI_intersectSurfaceWithSurface(B, line, &uvA, &uvB, &crv), -4);
    EXPECT_EQ(crv, nullptr);
    drop(line);
    splittest::free_ring(fa);
    splittest::free_ring(fb);
    drop(B);
}

TEST_F(SurfaceIntersections, TrimmedFacesUnderRefusedAllocations)
{
    // Each allocation refused in turn: the call reports failure with empty
    // lists, or it absorbed the refusal and gives the whole answer.  The
    // faces are made afresh each time, so that what the call caches on them
    // is freed with them and the count checks that nothing else stays.
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        ks_face *fa = splittest::poly_face({{0.25, 0}, {0.75, 0}, {0.75, 0.6}, {0.25, 0.6}}, 0, 1, 0, 1);
        ks_surface *B = wall();
        ks_face *fb = ks_face_srf(static_cast<ks_surface *>(ks_copy(B)));
        ASSERT_NE(fb, nullptr);
        ks_list *uvA = nullptr, *uvB = nullptr, *crv = nullptr;
        mem.fail_once(k);
        const int code = KSI_intersectTrimmedSurfaces(fa, fb, &uvA, &uvB, &crv);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (code != 0) {
            EXPECT_LT(code, 0) << k;
            EXPECT_EQ(uvA, nullptr) << k;
            EXPECT_EQ(uvB, nullptr) << k;
            EXPECT_EQ(crv, nullptr) << k;
        } else {
            expect_wall_line(uvA, uvB, crv, fa->srf, fb->srf, 0.0, 0.6, 1e-3);
            KSI_deleteListAndObjects(&uvA);
            KSI_deleteListAndObjects(&uvB);
            KSI_deleteListAndObjects(&crv);
        }
        splittest::free_ring(fa);
        splittest::free_ring(fb);
        drop(B);
        EXPECT_EQ(mem.live(), live) << k;
        if (refused == 0) {
            EXPECT_EQ(code, 0);
            break;
        }
    }
}

} // namespace
