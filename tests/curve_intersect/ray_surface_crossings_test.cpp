// Rays and lines against surfaces, with kept box trees and line curves.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analytic_surfaces.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "curve_intersect/trees/box_tree.h"
#include "curve_intersect/curve_surface/ray_surface_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

// The planar square [-1, 1]^2 at z = 0 with its analytic type.
SurfacePtr square(int stype = KS_PLANE)
{
    return anasrf::plane(stype, {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0});
}

// The bicubic graph z = h(x, y) over [0, 1]^2: x and y follow u and v
// exactly (evenly spaced control points), so the surface over (x, y) is
// known independently of the kernel.
SurfacePtr bump()
{
    const double h[4][4] = {{0.0, 0.1, 0.2, 0.0},
                            {0.1, 0.8, -0.3, 0.2},
                            {0.3, -0.2, 0.9, 0.1},
                            {0.0, 0.2, 0.1, 0.3}};
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            pts.push_back(i / 3.0);
            pts.push_back(j / 3.0);
            pts.push_back(h[j][i]);
        }
    SurfacePtr s = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    return s;
}

struct Ring {
    ks_csxd_eps *first = nullptr;
    ~Ring() { ks_db_csxdl_eps(&first); }
    std::vector<ks_csxd_eps *> records() const
    {
        std::vector<ks_csxd_eps *> out;
        if (first) {
            ks_csxd_eps *r = first;
            do {
                out.push_back(r);
                r = r->next;
            } while (r != first);
        }
        return out;
    }
};

struct Kept {
    ks_box_tr *tree = nullptr;
    ks_curve *line = nullptr;
    ~Kept()
    {
        ks_spa_tr_del(tree);
        ks_delete(reinterpret_cast<ks_ob **>(&line));
    }
};

double knot0(const ks_curve *c) { return *c->bs0->node0->t; }
double knot1(const ks_curve *c) { return *c->bs0->noden->t; }

class RaySurface : public BalancedMemoryTest {};

} // namespace

TEST_F(RaySurface, RayAwayFromAPlaneBehindItAndTheWholeLine)
{
    // The tilted square z = 0.2 x + 0.1 y over [-1, 1]^2, as a plane and as
    // a general surface; the line through P along D meets it at s = -0.5.
    for (int stype : {static_cast<int>(KS_PLANE), 0}) {
        SurfacePtr s = anasrf::plane(stype, {-1, -1, -0.3, 1, -1, 0.1, -1, 1, -0.1, 1, 1, 0.3});
        const double P[3] = {0.25, -0.5, 1}, D[3] = {0, 0, 2};
        {
            Kept k;
            ks_csxd_eps sentinel{};
            ks_csxd_eps *ring = &sentinel; // cleared on entry
            EXPECT_EQ(ks_x_ray_srf_eps(P, D, s.get(), 0, 1e-6, &k.tree, &k.line, &ring), 0);
            EXPECT_EQ(ring, nullptr);
            EXPECT_EQ(k.line, nullptr); // nothing to intersect: nothing built
        }
        Kept k;
        Ring r;
        EXPECT_EQ(ks_x_ray_srf_eps(P, D, s.get(), 1, 1e-6, &k.tree, &k.line, &r.first), 0);
        const auto recs = r.records();
        ASSERT_EQ(recs.size(), 1u) << stype;
        EXPECT_NEAR(recs[0]->t, -0.5, 1e-9);
        EXPECT_NEAR(recs[0]->C[0], 0.25, 1e-9);
        EXPECT_NEAR(recs[0]->C[1], -0.5, 1e-9);
        EXPECT_NEAR(recs[0]->C[2], 0.0, 1e-9);
        EXPECT_LE(recs[0]->dist, 1e-6);
        ASSERT_NE(k.line, nullptr);
        EXPECT_LT(knot0(k.line), -0.5);
        EXPECT_GT(knot1(k.line), -0.5);
    }
}

TEST_F(RaySurface, AxisParallelRayOutsideASlabMissesAtOnce)
{
    SurfacePtr s = bump();
    Kept k;
    Ring r;
    // Along -z, but x = 5 lies outside the box's x slab; along +x at y = -3.
    const double P1[3] = {5, 0.5, 3}, D1[3] = {0, 0, -1};
    const double P2[3] = {-4, -3, 0.2}, D2[3] = {1, 0, 0};
    for (int line : {0, 1}) {
        EXPECT_EQ(ks_x_ray_srf_eps(P1, D1, s.get(), line, 1e-6, &k.tree, &k.line, &r.first), 0);
        EXPECT_EQ(r.first, nullptr);
        EXPECT_EQ(ks_x_ray_srf_eps(P2, D2, s.get(), line, 1e-6, &k.tree, &k.line, &r.first), 0);
        EXPECT_EQ(r.first, nullptr);
    }
    // Rejected before any line or tree is built.
    EXPECT_EQ(k.line, nullptr);
    EXPECT_EQ(k.tree, nullptr);
    // A zero direction from outside the box: no bound at all.
    const double Z[3] = {0, 0, 0};
    EXPECT_EQ(ks_x_ray_srf_eps(P1, Z, s.get(), 1, 1e-6, &k.tree, &k.line, &r.first), 0);
    EXPECT_EQ(r.first, nullptr);
}

TEST_F(RaySurface, GrazingRayGetsAnIntervalOfAtLeastEps)
{
    // A line x + y = K cutting a sliver of width 1e-9 off the (max, max)
    // corner of the square's widened box, just above the plane.
    SurfacePtr s = square();
    const double eps = 1e-4;
    const double c = KS_tol_dist + eps;
    const double K = 2 * (1 + c) - 1e-9;
    const double P[3] = {0, K, 0.5 * c}, D[3] = {1, -1, 0};
    Kept k;
    Ring r;
    EXPECT_EQ(ks_x_ray_srf_eps(P, D, s.get(), 0, eps, &k.tree, &k.line, &r.first), 0);
    ASSERT_NE(k.line, nullptr);
    EXPECT_NEAR(knot0(k.line), 1 + c - 1e-9, 1e-12);
    EXPECT_GE(knot1(k.line) - knot0(k.line), eps * (1 - 1e-12));
    // The line's points follow its knots.
    const double *A = k.line->bs0->node0->Pw, *B = k.line->bs0->noden->Pw;
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(A[i], P[i] + knot0(k.line) * D[i], 1e-12);
        EXPECT_NEAR(B[i], P[i] + knot1(k.line) * D[i], 1e-12);
    }
}

TEST_F(RaySurface, CrossingsOfABicubicAgainstItsGraph)
{
    // Vertical rays down onto the graph: the crossing lies at s = 4 - h(x, y)
    // with h from the independent evaluation; slanted rays: the crossing
    // point lies on the surface at its uv and on the ray at its t.
    SurfacePtr s = bump();
    Kept k;
    const double eps = 1e-7;
    for (double x : {0.1, 0.37, 0.5, 0.83}) {
        for (double y : {0.2, 0.45, 0.9}) {
            const double P[3] = {x, y, 4}, D[3] = {0, 0, -1};
            Ring r;
            ASSERT_EQ(ks_x_ray_srf_eps(P, D, s.get(), 0, eps, &k.tree, &k.line, &r.first), 0);
            const auto recs = r.records();
            ASSERT_EQ(recs.size(), 1u) << x << " " << y;
            const double h = srftest::eval(s.get(), x, y)[2];
            EXPECT_NEAR(recs[0]->t, 4 - h, 1e-9);
            EXPECT_NEAR(recs[0]->uv[0], x, 1e-8);
            EXPECT_NEAR(recs[0]->uv[1], y, 1e-8);
            EXPECT_LE(recs[0]->dist, eps);
        }
    }
    const double dirs[][3] = {{0.3, 0.2, -1}, {-0.4, 0.1, -0.7}, {0.05, -0.3, -1}};
    for (const auto &D : dirs) {
        const double P[3] = {0.5, 0.5, 1};
        Ring r;
        ASSERT_EQ(ks_x_ray_srf_eps(P, D, s.get(), 0, eps, &k.tree, &k.line, &r.first), 0);
        const auto recs = r.records();
        ASSERT_GE(recs.size(), 1u);
        for (ks_csxd_eps *rec : recs) {
            const auto S = srftest::eval(s.get(), rec->uv[0], rec->uv[1]);
            double d2 = 0;
            for (int i = 0; i < 3; ++i) {
                const double C = P[i] + rec->t * D[i];
                d2 += (C - S[i]) * (C - S[i]);
                EXPECT_NEAR(rec->C[i], C, 1e-9);
            }
            EXPECT_LE(std::sqrt(d2), eps * 1.001);
        }
    }
}

TEST_F(RaySurface, KeptTreeAndLineAreReusedForTheNextRay)
{
    SurfacePtr s = bump();
    const double eps = 1e-7;
    const double P1[3] = {0.3, 0.3, 3}, D1[3] = {0.1, 0.2, -1};
    const double P2[3] = {-1, 0.6, 1}, D2[3] = {1.5, -0.1, -0.9};
    Kept k;
    Ring r1;
    ASSERT_EQ(ks_x_ray_srf_eps(P1, D1, s.get(), 0, eps, &k.tree, &k.line, &r1.first), 0);
    ASSERT_NE(k.tree, nullptr);
    ASSERT_NE(k.line, nullptr);
    ks_box_tr *const tree = k.tree;
    ks_curve *const line = k.line;
    Ring r2;
    ASSERT_EQ(ks_x_ray_srf_eps(P2, D2, s.get(), 0, eps, &k.tree, &k.line, &r2.first), 0);
    EXPECT_EQ(k.tree, tree);
    EXPECT_EQ(k.line, line);

    // The second ray's clip against the box widened by KS_tol_dist + eps,
    // every direction component non-zero.
    const ks_mmbox *box = ks_box(reinterpret_cast<ks_ob *>(s.get()));
    const double c = KS_tol_dist + std::max(eps, KS_tol_dist);
    double s0 = 0, s1 = 1e300;
    for (int i = 0; i < 3; ++i) {
        const double a = (box->min[i] - c - P2[i]) / D2[i], b = (box->max[i] + c - P2[i]) / D2[i];
        s0 = std::max(s0, std::min(a, b));
        s1 = std::min(s1, std::max(a, b));
    }
    ASSERT_LT(s0, s1);
    EXPECT_NEAR(knot0(line), s0, 1e-12);
    EXPECT_NEAR(knot1(line), s1, 1e-12);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(line->bs0->node0->Pw[i], P2[i] + s0 * D2[i], 1e-12);
        EXPECT_NEAR(line->bs0->noden->Pw[i], P2[i] + s1 * D2[i], 1e-12);
        EXPECT_NEAR(line->box->min[i], std::min(P2[i] + s0 * D2[i], P2[i] + s1 * D2[i]), 1e-12);
    }

    // The same ray with nothing kept gives the same records.
    Ring fresh;
    ASSERT_EQ(ks_x_ray_srf_eps(P2, D2, s.get(), 0, eps, nullptr, nullptr, &fresh.first), 0);
    const auto a = r2.records(), b = fresh.records();
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(a.size(), 1u);
    for (size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i]->t, b[i]->t);
        EXPECT_EQ(a[i]->uv[0], b[i]->uv[0]);
        EXPECT_EQ(a[i]->uv[1], b[i]->uv[1]);
    }
}

TEST_F(RaySurface, ForeignLineCurveIsLeftUntouched)
{
    SurfacePtr s = bump();
    const double P[3] = {0.5, 0.4, 3}, D[3] = {0, 0, -1};
    const double h = srftest::eval(s.get(), 0.5, 0.4)[2];
    const double A[3] = {0, 0, 0}, B[3] = {1, 2, 3};
    const double A2[2] = {0, 0}, B2[2] = {1, 1};
    ks_curve *foreign[] = {
        // Cubic, rational-free: not a line.
        ks_crv_bs(make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 1}})),
        // A straight line in the plane.
        ks_crv_line_2pt(A2, B2, 2),
        // Two spans of degree 1.
        ks_crv_bs(clamped_spline(1, {0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})),
        // A rational straight segment.
        ks_crv_bs(make_spline(3, 1, {0, 1}, {{0, 0, 0, 1}, {1, 2, 3, 2}}, 1)),
    };
    (void)A;
    (void)B;
    for (ks_curve *f : foreign) {
        ASSERT_NE(f, nullptr);
        const auto knots = spline_knots(f->bs0);
        const auto pts = control_points(f->bs0);
        ks_curve *held = f;
        Ring r;
        EXPECT_EQ(ks_x_ray_srf_eps(P, D, s.get(), 0, 1e-7, nullptr, &held, &r.first), 0);
        EXPECT_EQ(held, f);
        EXPECT_EQ(spline_knots(f->bs0), knots);
        EXPECT_EQ(control_points(f->bs0), pts);
        const auto recs = r.records();
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_NEAR(recs[0]->t, 3 - h, 1e-9);
        ks_delete(reinterpret_cast<ks_ob **>(&held));
    }
}

TEST_F(RaySurface, UnusableArguments)
{
    SurfacePtr s = bump();
    const double P[3] = {0.5, 0.5, 3}, D[3] = {0, 0, -1};
    const double bad[3] = {0.5, NAN, 3}, inf[3] = {0, 0, -INFINITY};
    Kept k;
    Ring r;
    EXPECT_EQ(ks_x_ray_srf_eps(P, D, nullptr, 0, 1e-6, &k.tree, &k.line, &r.first), 0);
    EXPECT_EQ(r.first, nullptr);
    EXPECT_EQ(ks_x_ray_srf_eps(bad, D, s.get(), 0, 1e-6, &k.tree, &k.line, &r.first), 2);
    EXPECT_EQ(ks_x_ray_srf_eps(P, inf, s.get(), 0, 1e-6, &k.tree, &k.line, &r.first), 2);
    EXPECT_EQ(ks_x_ray_srf_eps(P, D, s.get(), 0, NAN, &k.tree, &k.line, &r.first), 2);
    EXPECT_EQ(ks_x_ray_srf_eps(nullptr, D, s.get(), 0, 1e-6, &k.tree, &k.line, &r.first), 2);
    EXPECT_EQ(ks_x_ray_srf_eps(P, D, s.get(), 0, 1e-6, &k.tree, &k.line, nullptr), 2);
    EXPECT_EQ(r.first, nullptr);
    EXPECT_EQ(k.line, nullptr);
    EXPECT_EQ(k.tree, nullptr);
}

TEST(RaySurfaceMemory, EachRefusedAllocationIsReportedAndFreed)
{
    SurfacePtr plane = square();
    SurfacePtr bic = bump();
    const double P[3] = {0.3, 0.6, 2}, D[3] = {0.1, -0.2, -1};
    for (ks_surface *s : {plane.get(), bic.get()}) {
        // Warm caches that live beyond one call (box, type record).
        {
            Kept k;
            Ring r;
            ASSERT_EQ(ks_x_ray_srf_eps(P, D, s, 0, 1e-7, &k.tree, &k.line, &r.first), 0);
        }
        for (long n = 0;; ++n) {
            KsCountingMemory mem;
            mem.fail_once(n);
            Kept k;
            Ring r;
            const int rc = ks_x_ray_srf_eps(P, D, s, 0, 1e-7, &k.tree, &k.line, &r.first);
            const long refused = mem.refusals();
            if (refused == 0) {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(r.records().size(), 1u);
                break;
            }
            EXPECT_NE(rc, 0) << "allocation " << n;
            if (rc != 0) {
                EXPECT_EQ(k.line, nullptr) << n;
            }
            ks_db_csxdl_eps(&r.first);
            ks_spa_tr_del(k.tree);
            k.tree = nullptr;
            ks_delete(reinterpret_cast<ks_ob **>(&k.line));
            EXPECT_EQ(mem.live(), 0u) << "allocation " << n;
        }
    }
}
