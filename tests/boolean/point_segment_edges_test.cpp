// New trimming edges from point segments: segments too short to fit give no
// edge, and the surfaces' forms are put back.
#include <gtest/gtest.h>

#include "boolean/face_face/point_segment_edges.h"
#include "boolean/records/face_shell_edits.h"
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

} // namespace
