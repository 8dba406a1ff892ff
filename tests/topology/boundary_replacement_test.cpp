// Boundaries made from curves on faces: loops from 3-D curves, replacement
// of outer loops, holes, faces from uv curves, and tedge division at a 3-D
// parameter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean/face_shell_edits.h"
#include "curve/curve_edit.h"
#include "face_split_fixtures.h"
#include "ks_test.h"
#include "object/parametric/parametric.h"
#include "query/curve_closest_point.h"
#include "object/surface/surface_record.h"
#include "surface/surface_nodes.h"
#include "surface_fixtures.h"
#include "topology/boundary_replacement.h"
#include "topology/tedge_division.h"
#include "topology_fixtures.h"

namespace {

using splittest::Cut;
using splittest::del;

std::vector<ks_boundary *> loop_ring(ks_boundary *b)
{
    std::vector<ks_boundary *> out;
    for (ks_boundary *x = b; x && out.size() < 100;) {
        out.push_back(x);
        x = x->next;
        if (x == b)
            break;
    }
    return out;
}

void free_loop_ring(ks_boundary *b)
{
    for (ks_boundary *x : loop_ring(b)) {
        x->next = x->prev = x;
        x->owner = nullptr;
        ks_db_bnd(&x);
    }
}

// Largest distance between the surface image of each pedge and its 3-D
// curve, sampled densely at shared parameters (pedge at -t for revedge 1).
double pcurve_gap(ks_boundary *b, ks_surface *srf)
{
    double worst = 0.0;
    for (ks_tedge *te : topotest::loop_edges(b)) {
        double d[2];
        if (ks_domain(te->edge, d) != 0)
            return INFINITY;
        for (int i = 0; i <= 200; ++i) {
            const double t = d[0] + (d[1] - d[0]) * i / 200.0;
            double uv[3] = {0, 0, 0}, P[3] = {0, 0, 0};
            ks_eval1_0(te->revedge == 1 ? -t : t, te->pedge, uv);
            ks_eval1_0(t, te->edge, P);
            const std::vector<double> S = srftest::eval(srf, uv[0], uv[1]);
            worst = std::max(worst, std::sqrt((S[0] - P[0]) * (S[0] - P[0]) + (S[1] - P[1]) * (S[1] - P[1]) +
                                              (S[2] - P[2]) * (S[2] - P[2])));
        }
    }
    return worst;
}

// Largest distance from the surface image of each pedge, sampled densely,
// to its 3-D curve (the nearest point of it).
double pcurve_distance(ks_boundary *b, ks_surface *srf)
{
    double worst = 0.0;
    for (ks_tedge *te : topotest::loop_edges(b)) {
        double d[2];
        if (ks_domain(te->pedge, d) != 0)
            return INFINITY;
        for (int i = 0; i <= 200; ++i) {
            double uv[3] = {0, 0, 0}, P[3] = {0, 0, 0}, t = 0;
            ks_eval1_0(d[0] + (d[1] - d[0]) * i / 200.0, te->pedge, uv);
            const std::vector<double> S = srftest::eval(srf, uv[0], uv[1]);
            int e = 0;
            if (!ks_cls_pt_crv(te->edge, S.data(), &t, &e) || e)
                return INFINITY;
            ks_eval1_0(t, te->edge, P);
            worst = std::max(worst, std::sqrt((S[0] - P[0]) * (S[0] - P[0]) + (S[1] - P[1]) * (S[1] - P[1]) +
                                              (S[2] - P[2]) * (S[2] - P[2])));
        }
    }
    return worst;
}

// The 3-D circle of radius r about (cx, cy) at height z.
ks_curve *circle3(double cx, double cy, double r, double z, bool ccw = true)
{
    Cut *c = splittest::circle(cx, cy, r, ccw);
    ks_curve *x = ks_crv_copy(c->uv, nullptr);
    ks_crv_dim_up(x, z);
    delete c;
    return x;
}

const double kTol = 1e-6;

} // namespace

TEST(BoundaryFromCurve, ClosedCircleOnPlaneIsOnePreparedClosedLoop)
{
    KsCountingMemory mem;
    ks_face *f = splittest::square4();
    Cut *c = splittest::circle(2, 2, 1);
    int err = 7;
    ks_boundary *b = ks_bnd_bseg_cof(c->xyz, f, kTol, kTol, &err);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(b->next, b);
    EXPECT_EQ(b->btype, -2);
    EXPECT_EQ(b->owner, f);
    EXPECT_EQ(splittest::loops_of(f).size(), 1u); // not linked into the face
    const std::vector<ks_tedge *> tes = topotest::loop_edges(b);
    EXPECT_EQ(tes.size(), static_cast<size_t>(c->xyz->nbs));
    for (ks_tedge *te : tes) {
        EXPECT_EQ(te->mono, 1);
        EXPECT_EQ(te->revedge, 0);
        EXPECT_EQ(te->gcon, -1);
        EXPECT_DOUBLE_EQ(te->e_tol, kTol);
        EXPECT_TRUE(te->twin == nullptr || te->twin == te);
        EXPECT_EQ(te->owner, b);
    }
    EXPECT_LT(pcurve_gap(b, f->srf), 10 * kTol);
    // Counter-clockwise area pi, and the uv loop closes.
    EXPECT_NEAR(splittest::loop_area(b), M_PI, 1e-4);
    double A[3] = {0, 0, 0}, B[3] = {0, 0, 0};
    ks_set_pt_soe_crv(tes.back()->pedge, 1, A);
    ks_set_pt_soe_crv(tes.front()->pedge, 0, B);
    EXPECT_LT(std::hypot(A[0] - B[0], A[1] - B[1]), 1e-12);
    free_loop_ring(b);
    delete c;
    splittest::free_ring(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(BoundaryFromCurve, CircleAroundCylinderAxisStaysOpenInUv)
{
    KsCountingMemory mem;
    ks_face *f = ks_face_srf(srftest::cylinder().release());
    ASSERT_NE(f, nullptr);
    ks_curve *crv = circle3(0, 0, 1, 0.5);
    int err = 7;
    ks_boundary *b = ks_bnd_bseg_cof(crv, f, kTol, kTol, &err);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(b->next, b);
    EXPECT_EQ(b->btype, -1);
    EXPECT_LT(pcurve_gap(b, f->srf), 10 * kTol);
    free_loop_ring(b);
    del(crv);
    ks_db_face(&f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(BoundaryFromCurve, BrokenCurveGivesOneLoopPerSpline)
{
    KsCountingMemory mem;
    ks_face *f = splittest::square4();
    // Three splines over [0, 1], [1, 2], [2, 3] whose ends do not meet.
    std::vector<ks_curve *> parts = {topotest::curve(3, 0, 1, {{0.5, 0.5, 0}, {1, 0.7, 0}, {1.5, 0.6, 0}, {2, 1, 0}}),
                                     topotest::curve(3, 1, 2, {{0.5, 2, 0}, {1, 2.5, 0}, {1.5, 2.2, 0}, {2, 3, 0}}),
                                     topotest::curve(3, 2, 3, {{3, 0.5, 0}, {3.2, 1, 0}, {3.1, 2, 0}, {3.5, 3, 0}})};
    ks_curve *crv = parts[0];
    for (int i = 1; i < 3; ++i) {
        ks_spline *bs = parts[i]->bs0;
        parts[i]->bs0 = parts[i]->bs = nullptr;
        parts[i]->nbs = 0;
        del(parts[i]);
        ks_crv_app_bs(crv, bs);
    }
    crv->nbs = 3;
    ks_set_form_crv_invalid(crv);
    ASSERT_LT(ks_get_form_crv(crv), 0);
    int err = 7;
    ks_boundary *b = ks_bnd_bseg_cof(crv, f, kTol, kTol, &err);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(err, 0);
    const std::vector<ks_boundary *> ring = loop_ring(b);
    ASSERT_EQ(ring.size(), 3u);
    ks_spline *bs = crv->bs0;
    for (ks_boundary *l : ring) {
        EXPECT_EQ(l->btype, -1);
        EXPECT_EQ(l->owner, f);
        ASSERT_EQ(topotest::loop_edges(l).size(), 1u);
        EXPECT_LT(pcurve_distance(l, f->srf), 10 * kTol);
        // In the curve's order: the loop's 3-D curve starts where the spline does.
        double A[3], B[3];
        ks_set_pt_soe_crv(l->te0->edge, 0, A);
        ks_set_pt_soe_bs(bs, 0, B);
        EXPECT_NEAR(A[0], B[0], 1e-12);
        EXPECT_NEAR(A[1], B[1], 1e-12);
        bs = bs->next;
    }
    free_loop_ring(b);
    del(crv);
    splittest::free_ring(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(BoundaryFromCurve, NullAndNonFiniteInputGiveNothing)
{
    KsCountingMemory mem;
    ks_face *f = splittest::square4();
    Cut *c = splittest::circle(2, 2, 1);
    int err = 7;
    EXPECT_EQ(ks_bnd_bseg_cof(nullptr, f, kTol, kTol, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_bnd_bseg_cof(c->xyz, nullptr, kTol, kTol, &err), nullptr);
    EXPECT_EQ(ks_bnd_bseg_cof(c->xyz, f, NAN, kTol, &err), nullptr);
    EXPECT_NE(err, 0);
    EXPECT_EQ(ks_bnd_bseg_cof(c->xyz, f, kTol, INFINITY, nullptr), nullptr);
    delete c;
    splittest::free_ring(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(BoundaryFromCurve, RefusedMemoryLeavesNothing)
{
    KsCountingMemory mem;
    ks_face *f = splittest::square4();
    Cut *c = splittest::circle(2, 2, 1);
    // A first run leaves the boxes of the curve and the surface cached.
    ks_boundary *warm = ks_bnd_bseg_cof(c->xyz, f, kTol, kTol, nullptr);
    ASSERT_NE(warm, nullptr);
    free_loop_ring(warm);
    const size_t live = mem.live();
    for (long k = 0;; ++k) {
        const long refused = mem.refusals();
        mem.fail_once(k);
        int err = 0;
        ks_boundary *b = ks_bnd_bseg_cof(c->xyz, f, kTol, kTol, &err);
        if (mem.refusals() == refused) {
            ASSERT_NE(b, nullptr);
            free_loop_ring(b);
            break;
        }
        mem.fail_once(-1);
        // A refused box of a closest-point query is absorbed by the query;
        // a loop made then must be the whole one.
        if (b) {
            EXPECT_EQ(b->btype, -2) << k;
            EXPECT_EQ(topotest::loop_edges(b).size(), static_cast<size_t>(c->xyz->nbs)) << k;
            for (ks_tedge *te : topotest::loop_edges(b))
                EXPECT_EQ(te->mono, 1) << k;
            free_loop_ring(b);
        }
        EXPECT_EQ(mem.live(), live) << k;
        if (k > 100000)
            break;
    }
    delete c;
    splittest::free_ring(f);
    EXPECT_EQ(mem.live(), 0u);
}
