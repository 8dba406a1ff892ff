// In-place surface and face edits: weights, transposition, reversal of a
// face in u, poles, periodicity with repair and forced forms, checked by
// evaluation against the surfaces before the edit and hand-written nets.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "task_api/surface_edit/surface_edits.h"
#include "topology_fixtures.h"

namespace {


struct SurfaceEdits : BalancedMemoryTest {};

std::vector<double> eval(ks_surface *s, double u, double v)
{
    std::vector<double> P(3, 0.0);
    EXPECT_GE(ks_eval2_0(u, v, s, P.data()), 0);
    return P;
}

TEST_F(SurfaceEdits, WeightsOfSplinesAndSurfaces)
{
    std::vector<double> pts;
    const double w[4] = {1, 0, -2, 3};
    for (int i = 0; i < 4; ++i)
        push_point(pts, {double(i), 0, 0}, w[i], 1);
    ks_spline *s = make_spline(3, 3, 1, 0, {0, 0, 0, 1, 1, 1}, pts);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(KSI_fixCurveWeights(s, 0), 1);
    std::vector<double> got;
    for (ks_cnode *n = s->node0; n && n->Pw; n = n->next)
        got.push_back(n->Pw[3]);
    EXPECT_EQ(got, (std::vector<double>{1, 1, 1, 3}));
    EXPECT_EQ(KSI_fixCurveWeights(s, 0), 0);
    EXPECT_EQ(KSI_fixCurveWeights(s, 1), 1);
    EXPECT_EQ(s->node0->next->next->next->Pw[3], 1.0);
    ks_db_bs(&s);

    ks_spline *plain = make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(KSI_fixCurveWeights(plain, 1), -1);
    ks_db_bs(&plain);
    EXPECT_EQ(KSI_fixCurveWeights(nullptr, 1), -1);

    SurfacePtr cyl = srftest::cylinder();
    srftest::control_point(cyl.get(), 1, 1)[3] = 0.0;
    EXPECT_EQ(KSI_fixWeights(cyl.get(), 0), 1);
    EXPECT_EQ(srftest::control_point(cyl.get(), 1, 1)[3], 1.0);
    EXPECT_NEAR(srftest::control_point(cyl.get(), 1, 0)[3], std::sqrt(0.5), 1e-15);
    EXPECT_EQ(KSI_fixWeights(cyl.get(), 0), 0);
    SurfacePtr grid = srftest::unit_grid(2, 2);
    EXPECT_EQ(KSI_fixWeights(grid.get(), 1), 0);
}

TEST_F(SurfaceEdits, FlipSurfaceExchangesParameters)
{
    SurfacePtr s = srftest::unit_grid(2, 1, 0.0, 0.0, 0.0, 0.5);
    SurfacePtr before(static_cast<ks_surface *>(ks_copy(s.get())));
    EXPECT_EQ(KSI_flipSurface(s.get()), 0);
    for (double u : {0.0, 0.7, 2.0})
        for (double v : {0.0, 0.4, 1.0})
            EXPECT_LT(srftest::dist(eval(s.get(), v, u), eval(before.get(), u, v)), 1e-12);
    ks_spline *bs = make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 0, 0}});
    EXPECT_EQ(KSI_flipSurface(bs), -1);
    EXPECT_EQ(KSI_flipSurface(nullptr), -1);
    ks_db_bs(&bs);

    // A face: its geometry stays, its trimming data follows.
    ks_face *f = topotest::polygon_face({{0.25, 0}, {1, 0}, {1, 0.5}}, 0, 0, 1, 0, 1);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(KSI_flipSurface(f), 0);
    for (ks_tedge *te : topotest::edges_of(f)) {
        const std::vector<double> d = topotest::domain_of(te->pedge);
        const std::vector<double> uv = topotest::point_at(te->pedge, 0.5 * (d[0] + d[1]), 2);
        const std::vector<double> P = eval(f->srf, uv[0], uv[1]);
        // The original plane maps (u, v) to (u, v, 0); after the exchange
        // the point at (a, b) is the original one at (b, a).
        EXPECT_NEAR(P[0], uv[1], 1e-12);
        EXPECT_NEAR(P[1], uv[0], 1e-12);
    }
    ks_ob *ob = f;
    ks_delete(&ob);
}

// Twice the signed area of the outer loop, its pedges sampled in ring order.
double loop_area(ks_face *f)
{
    double a = 0.0;
    for (ks_tedge *te : topotest::edges_of(f)) {
        const std::vector<double> d = topotest::domain_of(te->pedge);
        for (int i = 0; i < 8; ++i) {
            const std::vector<double> p = topotest::point_at(te->pedge, d[0] + (d[1] - d[0]) * i / 8, 2);
            const std::vector<double> q = topotest::point_at(te->pedge, d[0] + (d[1] - d[0]) * (i + 1) / 8, 2);
            a += p[0] * q[1] - p[1] * q[0];
        }
    }
    return a;
}

TEST_F(SurfaceEdits, ReverseFaceInUKeepsTheTrimmedRegion)
{
    ks_face *f = topotest::polygon_face({{0.25, 0}, {1, 0}, {1, 0.5}}, 0, 0, 1, 0, 1);
    ASSERT_NE(f, nullptr);
    const double area = loop_area(f);
    ASSERT_GT(area, 0.0);
    EXPECT_EQ(KSI_reverseFaceInU(f), 0);
    EXPECT_NEAR(loop_area(f), area, 1e-12);
    EXPECT_EQ(srftest::u_knots(f->srf), (std::vector<double>{-1, 0}));
    for (ks_tedge *te : topotest::edges_of(f)) {
        const std::vector<double> d = topotest::domain_of(te->pedge);
        for (double t : {d[0], 0.5 * (d[0] + d[1]), d[1]}) {
            const std::vector<double> uv = topotest::point_at(te->pedge, t, 2);
            const std::vector<double> P = eval(f->srf, uv[0], uv[1]);
            // On the triangle (0.25, 0), (1, 0), (1, 0.5) of the plane.
            const bool on = std::fabs(P[1]) < 1e-12 || std::fabs(P[0] - 1) < 1e-12 ||
                            std::fabs(P[1] - (P[0] - 0.25) / 1.5) < 1e-12;
            EXPECT_TRUE(on) << P[0] << " " << P[1];
        }
        // Each edge's 3-D curve still runs with its pedge.
        const std::vector<double> uv = topotest::point_at(te->pedge, d[0], 2);
        const std::vector<double> ed = topotest::domain_of(te->edge);
        const std::vector<double> E = topotest::point_at(te->edge, ed[0], 3);
        EXPECT_LT(srftest::dist(eval(f->srf, uv[0], uv[1]), E), 1e-12);
    }
    EXPECT_EQ(ks_check(f), 0);
    ks_ob *ob = f;
    ks_delete(&ob);
}

TEST_F(SurfaceEdits, ForcePolesCollapsesEdgesToTheirMidpoint)
{
    struct Case {
        int u, v;
        double s, t; // a parameter on the collapsed edge, and along it
        std::vector<double> pole;
        int poleu, polev;
    } cases[] = {{1, 0, 0, 0, {0, 1, 0}, 1, 0}, {2, 0, 3, 0, {3, 1, 0}, 2, 0},
                 {0, 1, 0, 0, {1.5, 0, 0}, 0, 1}, {3, 0, 0, 0, {0, 1, 0}, 3, 0}};
    for (const Case &c : cases) {
        SurfacePtr s = srftest::unit_grid(3, 2);
        EXPECT_EQ(KSI_forcePoles(s.get(), c.u, c.v), 1);
        EXPECT_EQ(s->poleu, c.poleu) << c.u << c.v;
        EXPECT_EQ(s->polev, c.polev) << c.u << c.v;
        for (double w : {0.0, 0.5, 1.0}) {
            const double along = c.u ? w * 2 : w * 3;
            const std::vector<double> P = c.u ? eval(s.get(), c.s, along) : eval(s.get(), along, c.t);
            EXPECT_LT(srftest::dist(P, c.pole), 1e-12) << c.u << c.v << " " << w;
        }
    }
    SurfacePtr s = srftest::unit_grid(1, 1);
    EXPECT_EQ(KSI_forcePoles(s.get(), 0, 0), 0);
    EXPECT_EQ(KSI_forcePoles(nullptr, 1, 0), 0);
}

TEST_F(SurfaceEdits, PeriodicityWithinToleranceAndRepair)
{
    SurfacePtr ring = srftest::periodic_ring();
    ASSERT_TRUE(ring);
    EXPECT_EQ(KSI_isSurfacePeriodicU(ring.get(), 1e-3, 0), 1);
    EXPECT_EQ(KSI_isSurfacePeriodicV(ring.get(), 1e-3, 0), 0);

    // A wrapped point off by 1e-4: periodic within 1e-3 only.
    srftest::control_point(ring.get(), 4, 1)[2] += 1e-4;
    const std::vector<double> before = srftest::points(ring.get());
    EXPECT_EQ(KSI_isSurfacePeriodicU(ring.get(), 1e-3, 0), 2);
    EXPECT_EQ(srftest::points(ring.get()), before);
    EXPECT_EQ(KSI_isSurfacePeriodicU(ring.get(), 1e-5, 1), 0);
    EXPECT_EQ(srftest::points(ring.get()), before);
    EXPECT_EQ(KSI_isSurfacePeriodicU(ring.get(), 1e-3, 1), 2);
    EXPECT_EQ(KSI_isSurfacePeriodicU(ring.get(), 1e-3, 0), 1);
    EXPECT_EQ(srftest::control_point(ring.get(), 4, 1)[2], srftest::control_point(ring.get(), 1, 1)[2]);

    // A knot spacing off by 1e-4 beyond the end.
    SurfacePtr knots = srftest::periodic_ring();
    ks_snode *end = knots->noden;
    *end->unext->u += 1e-4;
    EXPECT_EQ(KSI_isSurfacePeriodicU(knots.get(), 1e-3, 1), 2);
    EXPECT_EQ(KSI_isSurfacePeriodicU(knots.get(), 1e-3, 0), 1);
    EXPECT_NEAR(*end->unext->u, 4.0, 1e-12);
}

TEST_F(SurfaceEdits, ForcedForms)
{
    // The cylinder's seam columns meet: closed in u can be set.
    SurfacePtr cyl = srftest::cylinder();
    EXPECT_EQ(KSI_forceSurfaceFormU(cyl.get(), 1e-6, 1), 0);
    EXPECT_EQ(cyl->formu, 1);
    EXPECT_EQ(KSI_forceSurfaceFormU(cyl.get(), 1e-6, 0), 0);
    EXPECT_EQ(cyl->formu, 0);
    // Clamped, so periodic is refused.
    EXPECT_EQ(KSI_forceSurfaceFormU(cyl.get(), 1e-6, 2), -4);
    EXPECT_EQ(cyl->formu, 0);
    // The v ends do not meet.
    EXPECT_EQ(KSI_forceSurfaceFormV(cyl.get(), 1e-6, 1), -2);
    EXPECT_EQ(cyl->formv, 0);

    // A seam 1e-4 apart: squared 1e-8, accepted by a tol of 1e-6 and
    // closed by copying the first column onto the last.
    SurfacePtr gap = srftest::cylinder();
    srftest::control_point(gap.get(), 8, 1)[1] += 1e-4;
    EXPECT_EQ(KSI_forceSurfaceFormU(gap.get(), 1e-9, 1), -2);
    EXPECT_EQ(gap->formu, 0);
    EXPECT_EQ(KSI_forceSurfaceFormU(gap.get(), 1e-6, 1), 0);
    EXPECT_EQ(gap->formu, 1);
    EXPECT_EQ(srftest::control_point(gap.get(), 8, 1)[1], srftest::control_point(gap.get(), 0, 1)[1]);

    // A periodic surface is not made closed; periodic it is.
    SurfacePtr ring = srftest::periodic_ring();
    ring->formu = 0;
    EXPECT_EQ(KSI_forceSurfaceFormU(ring.get(), 1e-6, 1), -2);
    EXPECT_EQ(KSI_forceSurfaceFormU(ring.get(), 1e-6, 2), 0);
    EXPECT_EQ(ring->formu, 2);

    // Unclamped ends cannot be compared.
    SurfacePtr open_ring = srftest::periodic_ring();
    srftest::control_point(open_ring.get(), 3, 0)[0] += 0.5;
    EXPECT_EQ(KSI_forceSurfaceFormU(open_ring.get(), 1e-6, 1), -3);
    EXPECT_EQ(KSI_forceSurfaceFormU(open_ring.get(), 1e-6, 2), 0);
    EXPECT_EQ(open_ring->formu, 2);

    // Rational across the seam with weights that are not proportional.
    std::vector<double> pts;
    const double wts[2][2] = {{1, 2}, {1, 3}};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            pts.insert(pts.end(), {0.0, double(j), 0.0, wts[i][j]});
    SurfacePtr rat = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts, 0, 1);
    EXPECT_EQ(KSI_forceSurfaceFormU(rat.get(), 1e-6, 1), -3);

    std::vector<double> p4(16, 0.0);
    SurfacePtr four = srftest::surface(4, 1, 1, {0, 1}, {0, 1}, p4);
    EXPECT_EQ(KSI_forceSurfaceFormU(four.get(), 1e-6, 0), -1);
    EXPECT_EQ(KSI_forceSurfaceFormU(nullptr, 1e-6, 0), -1);
}

} // namespace
