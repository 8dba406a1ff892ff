// New trimming edges from point segments: segments too short to fit give no
// edge, and the surfaces' forms are put back.
#include <gtest/gtest.h>

#include "boolean/face_face/point_segment_edges.h"
#include "topology/records/new_edge_records.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "topology/edits/face_shell_edits.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "surface_fixtures.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/segment_records.h"

namespace {

ks_face *square_face(double z)
{
    ks_surface *s = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, z, 1, 0, z, 0, 1, z, 1, 1, z});
    return ks_face_srf(s);
}

// A point of the segment ring at x with the given bispan-pair link.
ks_xssd *point(double x, ks_xss_spAspB *link, int code)
{
    ks_xssd r{};
    r.V[0] = x;
    r.dV[0] = 1.0;
    r.s_e_i = code;
    r.spAspB = link;
    r.a.pV[0] = r.b.pV[0] = x;
    return ks_xssd_copy(&r);
}

TEST(PointSegmentEdges, SegmentsTooShortToFitGiveNoEdge)
{
    ks_face *a = square_face(0.0), *b = square_face(0.0);
    a->srf->formu = 2; // periodic, as the fit must not see it
    ks_Hspsp ctx{};
    ctx.srfA = a->srf;
    ctx.srfB = b->srf;
    ks_xss_spA spA{};
    ks_xss_spAspB p1{}, p2{};
    p1.owner = p2.owner = &spA;
    spA.nodeA = a->srf->node0;
    p1.nodeB = b->srf->node0;
    p2.nodeB = b->srf->noden;
    KS_XSS_HEADER segs{};
    segs.ftol = 1e-4;
    // One segment of a single point; one whose first bispan run is a single
    // point (its two points lie in different bispan pairs).
    ks_xssd *lone = point(0.5, &p1, -3);
    ks_xss_ptseg *s1 = ks_bld_xss_ptseg(nullptr, lone, lone, 0, 0, 0, 0);
    segs.pseg0 = s1;
    ks_xssd *x0 = point(0.2, &p1, -3), *x1 = point(0.4, &p2, 3);
    ks_xssd_insert(&x0, x1);
    ks_bld_xss_ptseg(s1, x0, x1, 0, 0, 0, 0);
    KS_TEDL *ra = nullptr, *rb = nullptr;
    int err = 0;
    EXPECT_EQ(ks_xff_te_psegs(a, b, &ctx, &segs, &ra, &rb, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ra, nullptr);
    EXPECT_EQ(rb, nullptr);
    EXPECT_EQ(a->srf->formu, 2);
    // Without point segments the rings are left as they are.
    ks_db_Hsegs_contents(&segs);
    KS_TEDL *mark = reinterpret_cast<KS_TEDL *>(&segs);
    ra = rb = mark;
    EXPECT_EQ(ks_xff_te_psegs(a, b, &ctx, &segs, &ra, &rb, &err), 0);
    EXPECT_EQ(ra, mark);
    EXPECT_EQ(rb, mark);
    a->srf->formu = 0;
    ks_ob *oa = reinterpret_cast<ks_ob *>(a), *ob = reinterpret_cast<ks_ob *>(b);
    ks_delete(&oa);
    ks_delete(&ob);
}

// A point on the x axis, where the planes z = 0 (A, uv = (x, y)) and
// y = 0 (B, uv = (x, z)) meet.
ks_xssd *axis_point(double x, ks_xss_spAspB *link, int code, int vid)
{
    ks_xssd *p = point(x, link, code);
    p->V_id = vid;
    p->a.dpV[0] = p->b.dpV[0] = 1.0;
    return p;
}

// After a fitted piece, a bispan run of a single point is passed over and
// the walk goes on with the run after it: one edge pair from the first
// point to the last.
TEST(PointSegmentEdges, WalkMovesPastASinglePointRunAfterAPiece)
{
    ks_surface *SA = srftest::make_surface(3, 1, 1, {-2, 2}, {-2, 2}, {-2, -2, 0, 2, -2, 0, -2, 2, 0, 2, 2, 0});
    ks_surface *SB = srftest::make_surface(3, 1, 1, {-2, 2}, {-2, 2}, {-2, 0, -2, 2, 0, -2, -2, 0, 2, 2, 0, 2});
    ks_face *a = ks_face_srf(SA), *b = ks_face_srf(SB);
    ks_Hspsp ctx{};
    ctx.srfA = a->srf;
    ctx.srfB = b->srf;
    int err = 0;
    ks_xss_tree_prep(a->srf, b->srf, 0, 1e-6, &ctx.treeA, &ctx.treeB, &err);
    ASSERT_EQ(err, 0);
    ks_xss_spA spA{};
    ks_xss_spAspB p1{}, p2{};
    p1.owner = p2.owner = &spA;
    spA.nodeA = ctx.treeA->snode;
    p1.nodeB = ctx.treeB->snode;
    p2.nodeB = b->srf->noden; // a pair of its own, met by one point only
    KS_XSS_HEADER segs{};
    segs.ftol = 1e-4;
    ks_xssd *x0 = axis_point(-1.0, &p1, -3, 1);
    ks_xssd_insert(&x0, axis_point(0.0, &p1, 1, 0));
    ks_xssd_insert(&x0, axis_point(0.0, &p2, 0, 0));
    ks_xssd_insert(&x0, axis_point(0.0, &p1, -1, 0));
    ks_xssd_insert(&x0, axis_point(1.0, &p1, 3, 2));
    segs.pseg0 = ks_bld_xss_ptseg(nullptr, x0, x0->prev, 0, 0, 0, 0);
    KS_TEDL *ra = nullptr, *rb = nullptr;
    EXPECT_EQ(ks_xff_te_psegs(a, b, &ctx, &segs, &ra, &rb, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(ra->next, ra);
    EXPECT_EQ(ra->V_id0, 1);
    EXPECT_EQ(ra->V_id1, 2);
    EXPECT_EQ(rb->V_id0, 1);
    EXPECT_EQ(rb->V_id1, 2);
    ks_db_tedl(&ra);
    ks_db_tedl(&rb);
    ks_db_Hsegs_contents(&segs);
    ks_xss_db_tree(&ctx.treeA);
    ks_xss_db_tree(&ctx.treeB);
    ks_ob *oa = reinterpret_cast<ks_ob *>(a), *ob = reinterpret_cast<ks_ob *>(b);
    ks_delete(&oa);
    ks_delete(&ob);
}

} // namespace
