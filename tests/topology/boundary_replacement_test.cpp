// Boundaries made from curves on faces: loops from 3-D curves, replacement
// of outer loops, holes, faces from uv curves, and tedge division at a 3-D
// parameter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/edits/face_shell_edits.h"
#include "curve/editing/curve_edit.h"
#include "face_split_fixtures.h"
#include "ks_test.h"
#include "object/parametric/parametric.h"
#include "query/curve_closest/curve_closest_point.h"
#include "object/surface/surface_record.h"
#include "surface/control_net/surface_nodes.h"
#include "surface_fixtures.h"
#include "topology/boundary/boundary_replacement.h"
#include "topology/splitting/tedge_division.h"
#include "topology/classification/edge_continuity.h"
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

TEST(OuterLoopReplacement, ClockwiseCurveIsRefusedAndFaceUnchanged)
{
    KsCountingMemory mem;
    ks_face *f = splittest::square4();
    Cut *cw = splittest::circle(2, 2, 1, false);
    ks_boundary *ob = f->ob;
    const size_t edges = topotest::loop_edges(f).size();
    int err = 7;
    EXPECT_EQ(ks_face_ob_new_cof(cw->xyz, f, kTol, kTol, &err), 2);
    EXPECT_EQ(f->ob, ob);
    EXPECT_EQ(topotest::loop_edges(f).size(), edges);
    EXPECT_EQ(splittest::loops_of(f).size(), 1u);
    EXPECT_NEAR(splittest::face_area(f), 16.0, 1e-12);
    // Null arguments do nothing and answer 0.
    EXPECT_EQ(ks_face_ob_new_cof(nullptr, f, kTol, kTol, &err), 0);
    EXPECT_EQ(ks_face_ob_new_cof(cw->xyz, nullptr, kTol, kTol, &err), 0);
    EXPECT_EQ(ks_face_ob_bseg(nullptr, nullptr), 0);
    delete cw;
    splittest::free_ring(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(OuterLoopReplacement, PlanarFaceShrinksToTheNewLoopsBox)
{
    KsCountingMemory mem;
    ks_face *f = splittest::square4();
    Cut *c = splittest::circle(2.5, 2, 1);
    int err = 7;
    ASSERT_EQ(ks_face_ob_new_cof(c->xyz, f, kTol, kTol, &err), 0);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(splittest::loops_of(f).size(), 1u);
    EXPECT_EQ(f->ob->btype, 0);
    EXPECT_EQ(f->ob->owner, f);
    EXPECT_NEAR(splittest::face_area(f), M_PI, 1e-4);
    double u[2], v[2];
    ks_dom_def_srf(f->srf, u, v);
    EXPECT_NEAR(u[0], 1.5, 1e-6);
    EXPECT_NEAR(u[1], 3.5, 1e-6);
    EXPECT_NEAR(v[0], 1.0, 1e-6);
    EXPECT_NEAR(v[1], 3.0, 1e-6);
    // The plane keeps its parametrisation: the pcurves still map onto the
    // 3-D circle.
    EXPECT_LT(pcurve_gap(f->ob, f->srf), 10 * kTol);
    delete c;
    splittest::free_ring(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(OuterLoopReplacement, HolesGoLastAndMustRunClockwise)
{
    KsCountingMemory mem;
    ks_face *f = splittest::square4_with_hole();
    Cut *ccw = splittest::circle(3.2, 3.2, 0.5);
    Cut *cw = splittest::circle(0.8, 0.8, 0.5, false);
    int err = 7;
    EXPECT_EQ(ks_face_ib_new_cof(ccw->xyz, f, kTol, kTol, &err), 2);
    EXPECT_EQ(splittest::loops_of(f).size(), 2u);
    EXPECT_EQ(ks_face_ib_new_cof(cw->xyz, f, kTol, kTol, &err), 0);
    const std::vector<ks_boundary *> loops = splittest::loops_of(f);
    ASSERT_EQ(loops.size(), 3u);
    EXPECT_EQ(loops[2]->btype, 1);
    EXPECT_EQ(loops[2]->owner, f);
    EXPECT_EQ(f->ob->prev, loops[2]);
    EXPECT_NEAR(splittest::face_area(f), 16.0 - 1.0 - M_PI * 0.25, 1e-4);
    // The outer loop has no neighbour: replacing it by the natural one.
    int flag = 7;
    ks_face_ob_del(f, &flag);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(splittest::loops_of(f).size(), 3u);
    EXPECT_EQ(f->ob->btype, 0);
    EXPECT_EQ(topotest::loop_edges(f).size(), 4u);
    ks_face_ob_del(nullptr, &flag);
    EXPECT_EQ(flag, 1);
    delete ccw;
    delete cw;
    splittest::free_ring(f);
    EXPECT_EQ(mem.live(), 0u);

    // No outer loop: 3.
    ks_face bare{};
    EXPECT_EQ(ks_face_ib_bseg(&bare, nullptr), 3);
}

TEST(OuterLoopReplacement, BrokenCurveIsRefusedWithoutLeaks)
{
    KsCountingMemory mem;
    ks_face *f = splittest::square4();
    ks_curve *crv = topotest::curve(1, 0, 1, {{1, 1, 0}, {3, 1, 0}});
    ks_curve *two = topotest::curve(1, 1, 2, {{3, 2, 0}, {1, 3, 0}});
    ks_spline *bs = two->bs0;
    two->bs0 = two->bs = nullptr;
    two->nbs = 0;
    del(two);
    ks_crv_app_bs(crv, bs);
    crv->nbs = 2;
    ASSERT_LT(ks_get_form_crv(crv), 0);
    ks_boundary *ob = f->ob;
    int err = 7;
    EXPECT_EQ(ks_face_ob_new_cof(crv, f, kTol, kTol, &err), 1);
    EXPECT_EQ(ks_face_ib_new_cof(crv, f, kTol, kTol, &err), 1);
    EXPECT_EQ(f->ob, ob);
    EXPECT_EQ(splittest::loops_of(f).size(), 1u);
    del(crv);
    splittest::free_ring(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(OuterLoopReplacement, RefusedMemoryLeavesTheFaceAsItWas)
{
    KsCountingMemory mem;
    ks_face *f = splittest::square4();
    Cut *c = splittest::circle(2, 2, 1);
    ks_boundary *warm = ks_bnd_bseg_cof(c->xyz, f, kTol, kTol, nullptr);
    ASSERT_NE(warm, nullptr);
    free_loop_ring(warm);
    ks_boxdel(reinterpret_cast<ks_ob *>(f->srf));
    const size_t live = mem.live();
    ks_boundary *ob = f->ob;
    for (long k = 0; k < 100000; ++k) {
        const long refused = mem.refusals();
        mem.fail_once(k);
        const int r = ks_face_ob_new_cof(c->xyz, f, kTol, kTol, nullptr);
        const bool hit = mem.refusals() != refused;
        mem.fail_once(-1);
        if (r == 0) {
            EXPECT_NE(f->ob, ob);
            EXPECT_NEAR(splittest::face_area(f), M_PI, 1e-4) << k;
            break;
        }
        EXPECT_TRUE(hit) << k;
        EXPECT_EQ(r, 1) << k;
        EXPECT_EQ(f->ob, ob) << k;
        EXPECT_EQ(mem.live(), live) << k;
    }
    delete c;
    splittest::free_ring(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceFromUvCurves, ClockwiseOuterCurveIsReversed)
{
    KsCountingMemory mem;
    Cut *cw = splittest::circle(2, 2, 1, false);
    Cut *hole = splittest::circle(2, 2, 0.4);
    ks_curve *crvs[2] = {cw->uv, hole->uv};
    int status = 7;
    ks_face *f = ks_face_crv_uv_arr_t(topotest::plane(0, 4, 0, 4), 2, crvs, kTol, 0.0, 0, &status);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(status, 0);
    const std::vector<ks_boundary *> loops = splittest::loops_of(f);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0]->btype, 0);
    EXPECT_EQ(loops[1]->btype, 1);
    EXPECT_NEAR(splittest::loop_area(loops[0]), M_PI, 1e-4);
    EXPECT_NEAR(splittest::loop_area(loops[1]), -M_PI * 0.16, 1e-4);
    for (ks_boundary *b : loops) {
        EXPECT_LT(pcurve_distance(b, f->srf), 10 * kTol);
        for (ks_tedge *te : topotest::loop_edges(b))
            EXPECT_EQ(te->mono, 1);
    }
    // The caller's curves are left alone.
    EXPECT_LT(splittest::loop_area(nullptr == f ? nullptr : loops[0]), 4.0);
    splittest::free_ring(f);
    delete cw;
    delete hole;
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceFromUvCurves, OpenOuterCurveGivesStatusOne)
{
    KsCountingMemory mem;
    ks_curve *open = topotest::curve(2, 0, 1, {{1, 1}, {2, 3}, {3, 1}});
    ks_curve *crvs[1] = {open};
    int status = 7;
    ks_face *f = ks_face_crv_uv_arr_t(topotest::plane(0, 4, 0, 4), 1, crvs, kTol, 0.0, 0, &status);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(status, 1);
    // The face keeps its natural boundary.
    EXPECT_EQ(topotest::loop_edges(f).size(), 4u);
    EXPECT_NEAR(splittest::face_area(f), 16.0, 1e-12);
    splittest::free_ring(f);
    EXPECT_EQ(ks_face_crv_uv_arr_t(nullptr, 1, crvs, kTol, 0.0, 0, &status), nullptr);
    // n = 0: the untrimmed face.
    f = ks_face_crv_uv_arr_t(topotest::plane(), 0, crvs, kTol, 0.0, 0, &status);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(status, 0);
    splittest::free_ring(f);
    del(open);
    EXPECT_EQ(mem.live(), 0u);
}

namespace {

// A loop of two straight tedges on the plane z = 0 over [0, 4]^2: along
// y = 1 from x = 0 to 4 and back along y = 3; the first edge's 3-D line is
// over [0, 2]; with revedge 1 it runs from 4 to 0 against its pedge.
ks_face *two_edge_face(int revedge, double pe_tol)
{
    ks_curve *pe = revedge == 1 ? topotest::line({0, 1}, {4, 1}, -2, 0) : topotest::line({0, 1}, {4, 1}, 0, 2);
    ks_curve *e = revedge == 1 ? topotest::line({4, 1, 0}, {0, 1, 0}, 0, 2) : topotest::line({0, 1, 0}, {4, 1, 0}, 0, 2);
    ks_tedge *a = ks_bld_te(nullptr, nullptr, nullptr, e, 0.0, revedge, -1, 1, pe, pe_tol, nullptr);
    ks_bld_te(a, nullptr, nullptr, topotest::line({4, 3, 0}, {0, 3, 0}), 0.0, 0, -1, 1, topotest::line({4, 3}, {0, 3}),
              0.0, nullptr);
    return topotest::hand_face(topotest::plane(0, 4, 0, 4), 0, a);
}

} // namespace

TEST(TedgeDivision, RevedgeOneKeepsTheLoopsDirection)
{
    KsCountingMemory mem;
    for (double pe_tol : {0.0, 1e-3}) {
        ks_face *f = two_edge_face(1, pe_tol);
        ks_tedge *te = f->ob->te0, *after = te->next;
        int err = 7;
        ks_te_div_cof(0.5, te, &err);
        ASSERT_EQ(err, 0);
        ks_tedge *made = te->next;
        ASSERT_NE(made, after);
        EXPECT_EQ(made->next, after);
        EXPECT_EQ(made->prev, te);
        EXPECT_EQ(made->revedge, 1);
        EXPECT_EQ(made->owner, te->owner);
        EXPECT_DOUBLE_EQ(made->pe_tol, pe_tol);
        // te's 3-D curve is now [0.5, 2] (from x = 3 to 0), the new one's
        // [0, 0.5]; in uv te runs from x = 0 to 3 and the new edge on to 4.
        EXPECT_EQ(topotest::domain_of(te->edge), (std::vector<double>{0.5, 2}));
        EXPECT_EQ(topotest::domain_of(made->edge), (std::vector<double>{0, 0.5}));
        double A[3], B[3];
        ks_set_pt_soe_crv(te->pedge, 1, A);
        ks_set_pt_soe_crv(made->pedge, 0, B);
        EXPECT_NEAR(A[0], 3.0, 1e-12);
        EXPECT_NEAR(B[0], 3.0, 1e-12);
        EXPECT_LT(pcurve_gap(f->ob, f->srf), 1e-12);
        // The 3-D pieces follow on: the new edge's curve ends where te's starts.
        ks_set_pt_soe_crv(made->edge, 1, A);
        ks_set_pt_soe_crv(te->edge, 0, B);
        EXPECT_NEAR(A[0], 3.0, 1e-12);
        EXPECT_NEAR(B[0], 3.0, 1e-12);
        topotest::free_hand_face(f);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(TedgeDivision, ClassDivideAnswersTheNewFirstPiece)
{
    KsCountingMemory mem;
    ks_face *f = two_edge_face(0, 0.0);
    ks_tedge *te = f->ob->te0, *before = te->prev;
    ks_ob *piece = ks_divide1(reinterpret_cast<ks_ob *>(te), 1.0);
    ASSERT_NE(piece, nullptr);
    ks_tedge *made = reinterpret_cast<ks_tedge *>(piece);
    EXPECT_EQ(made, te->prev);
    EXPECT_EQ(made->prev, before);
    EXPECT_EQ(topotest::domain_of(made->edge), (std::vector<double>{0, 1}));
    EXPECT_EQ(topotest::domain_of(te->edge), (std::vector<double>{1, 2}));
    EXPECT_LT(pcurve_gap(f->ob, f->srf), 1e-12);
    double A[3], B[3];
    ks_set_pt_soe_crv(made->pedge, 1, A);
    ks_set_pt_soe_crv(te->pedge, 0, B);
    EXPECT_NEAR(A[0], 2.0, 1e-12);
    EXPECT_NEAR(B[0], 2.0, 1e-12);
    // Outside the domain, at an end or not finite: nothing divided.
    int err = 0;
    ks_te_div_cof(7.0, te, &err);
    EXPECT_NE(err, 0);
    ks_te_div_cof(NAN, te, &err);
    EXPECT_NE(err, 0);
    ks_te_div_cof(2.0, te, &err);
    EXPECT_NE(err, 0);
    // A twinned edge is refused: its twin would no longer match it.
    ks_tedge *before_twin = te->twin;
    te->twin = te->next;
    ks_te_div_cof(1.5, te, &err);
    EXPECT_NE(err, 0);
    te->twin = before_twin;
    EXPECT_EQ(topotest::loop_edges(f).size(), 3u);
    topotest::free_hand_face(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(TedgeDivision, RefusedMemoryLeavesTheTedge)
{
    KsCountingMemory mem;
    for (long k = 0; k < 10000; ++k) {
        ks_face *f = two_edge_face(0, 1e-3);
        ks_tedge *te = f->ob->te0;
        int err = 0;
        ks_gcon_of_te(te, &err);
        const long refused = mem.refusals();
        mem.fail_once(k);
        ks_te_div_cof(1.0, te, &err);
        const bool hit = mem.refusals() != refused;
        mem.fail_once(-1);
        if (err == 0) {
            // Divided whole (a refused cache of a query may be absorbed).
            EXPECT_EQ(topotest::loop_edges(f).size(), 3u) << k;
            EXPECT_LT(pcurve_gap(f->ob, f->srf), 1e-12) << k;
        } else {
            EXPECT_TRUE(hit) << k;
            EXPECT_EQ(topotest::loop_edges(f).size(), 2u) << k;
            EXPECT_EQ(topotest::domain_of(te->edge), (std::vector<double>{0, 2})) << k;
            EXPECT_EQ(topotest::domain_of(te->pedge), (std::vector<double>{0, 2})) << k;
        }
        topotest::free_hand_face(f);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!hit)
            break;
    }
}
