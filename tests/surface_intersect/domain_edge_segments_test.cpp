// Point segments along domain edges: classification by edge, the move of a
// seam segment to the first knot of a closed surface, joining within an
// edge pair, ring links, and refused memory.  The fixture is a cylinder
// (closed in u, seam the line x = 1, y = 0) and a half-plane y = 0 whose
// v-minimum edge is that seam line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/hooks.h"
#include "owned_objects.h"
#include "refused_allocations.h"
#include "surface_fixtures.h"
#include "surface_intersect/resolution/domain_edge_segments.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/segment_records.h"
#include "surface_pair_context.h"

namespace {

// B: (1 + v, 0, u) over [0, 1] x [0, 1]; its v-minimum edge is the seam.
SurfacePtr seam_plane()
{
    std::vector<double> pts;
    for (double v : {0.0, 1.0})
        for (double u : {0.0, 1.0})
            pts.insert(pts.end(), {1 + v, 0, u});
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts);
}

struct SeamPair {
    SurfacePtr A = srftest::cylinder();
    SurfacePtr B = seam_plane();
    SurfacePairContext ctx{A.get(), B.get()};
    SeamPair() { A->formu = 1; }

    // The node starting A's last bispan in u (its u is 0.75) and B's only
    // bispan.
    ks_snode *last_column() const
    {
        ks_snode *n = A->node0;
        while (n->unext && *n->unext->u < 1.0)
            n = n->unext;
        return n;
    }

    // A point of the seam at height z found at u = ua of A, attached to
    // the span pair (nodeA, B's bispan) when pair is set.
    ks_xssd *point(double z, int id, int code, double ua, bool pair = true)
    {
        auto *x = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
        std::memset(x, 0, sizeof *x);
        x->next = x->prev = x;
        x->V_id = id;
        x->s_e_i = code;
        x->V[0] = 1;
        x->V[2] = z;
        x->dV[2] = 1;
        x->a.pV[0] = ua;
        x->a.pV[1] = z;
        x->a.dpV[1] = 1;
        x->b.pV[0] = z;
        x->b.dpV[0] = 1;
        if (pair) {
            ks_spAspB *p = nullptr;
            ks_snode *nA = ua > 0.5 ? last_column() : A->node0;
            EXPECT_EQ(ks_xss_find_AB(&ctx.h, nA, B->node0, &p), 1);
            x->spAspB = p;
            x->a.node = nA;
            x->b.node = B->node0;
        }
        return x;
    }

    // A segment over points at the heights zs (ids from id0), appended to
    // the segment record's ring.
    ks_xss_ptseg *segment(const std::vector<double> &zs, int id0, double ua = 1.0)
    {
        ks_xssd *head = nullptr;
        for (size_t k = 0; k < zs.size(); ++k) {
            const int code = k == 0 ? -2 : (k + 1 == zs.size() ? 2 : 0);
            ks_xssd_insert(&head, point(zs[k], id0 + int(k), code, ua));
        }
        ks_xss_ptseg *s = ks_bld_xss_ptseg(ctx.hs.pseg0, head, head->prev, 0, 0, 0, 0);
        if (!ctx.hs.pseg0)
            ctx.hs.pseg0 = s;
        return s;
    }
};

std::vector<ks_xssd *> points_of(ks_xss_ptseg *s)
{
    return SurfacePairContext::ring(s->xssd0);
}

TEST(DomainEdgeSegments, StepAlongTheSeamIsOnBothEdges)
{
    SeamPair p;
    ks_xssd *x1 = p.point(0.2, 1, -2, 1.0, false), *x2 = p.point(0.7, 2, 2, 1.0, false);
    int eA = 9, eB = 9, err = 0;
    ks_xssds_on_edge(p.A.get(), p.B.get(), x1, x2, &eA, &eB, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(eA, 1); // found at u-maximum
    EXPECT_EQ(eB, 0);
    EXPECT_EQ(x1->a.pc_on_s, 2); // runs along +v on A
    EXPECT_EQ(x1->b.pc_on_s, 1);
    // The same step at u-minimum.
    x1->a.pV[0] = x2->a.pV[0] = 0.0;
    ks_xssds_on_edge(p.A.get(), p.B.get(), x1, x2, &eA, &eB, &err);
    EXPECT_EQ(eA, 3);
    // A step across the surfaces is on no edge.
    x2->a.pV[0] = 0.3;
    x2->b.pV[1] = 0.4;
    ks_xssds_on_edge(p.A.get(), p.B.get(), x1, x2, &eA, &eB, &err);
    EXPECT_EQ(eA, -1);
    EXPECT_EQ(eB, -1);
    ks_db_xssdl(&x1);
    ks_db_xssdl(&x2);
}

TEST(DomainEdgeSegments, SeamSegmentIsClassifiedByTheFormOfTheSurface)
{
    SeamPair p;
    ks_xss_ptseg *s = p.segment({0, 0.5, 1}, 1);
    int eA = 9, eB = 9, err = 0;
    ks_ptseg_on_edge(p.A.get(), p.B.get(), s, &eA, &eB, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(eA, 3); // u-maximum of a surface closed in u counts as u-minimum
    EXPECT_EQ(eB, 0);
    p.A->formu = 0;
    ks_ptseg_on_edge(p.A.get(), p.B.get(), s, &eA, &eB, &err);
    EXPECT_EQ(eA, 1);
    EXPECT_EQ(eB, 0);
    // A joint (end then start of one point) inside the segment is passed
    // over.
    ks_xssd *mid = s->xssd0->next;
    ks_xssd *copy = ks_xssd_copy(mid);
    mid->s_e_i = 1;
    copy->s_e_i = -1;
    ks_xssd *after = mid->next;
    ks_xssd_insert(&after, copy);
    ks_ptseg_on_edge(p.A.get(), p.B.get(), s, &eA, &eB, &err);
    EXPECT_EQ(eA, 1);
    EXPECT_EQ(eB, 0);
    // A start that follows no end: the segment is left unclassified
    // instead of the walk stalling.
    mid->s_e_i = 0;
    ks_ptseg_on_edge(p.A.get(), p.B.get(), s, &eA, &eB, &err);
    EXPECT_EQ(eA, -1);
    EXPECT_EQ(eB, -1);
    EXPECT_EQ(err, 0);
}

TEST(DomainEdgeSegments, SeamSegmentAtUMaxMovesToTheFirstColumn)
{
    SeamPair p;
    p.segment({0, 0.5, 1}, 1);
    int err = 0;
    ks_psegs_to_edge(&p.ctx.h, &p.ctx.hs, &err);
    EXPECT_EQ(err, 0);
    auto segs = SurfacePairContext::ring(p.ctx.hs.pseg0);
    ASSERT_EQ(segs.size(), 1u);
    for (ks_xssd *x : points_of(segs[0])) {
        EXPECT_EQ(x->a.pV[0], 0.0);
        ASSERT_NE(x->spAspB, nullptr);
        ks_snode *nA = x->spAspB->owner->nodeA;
        EXPECT_EQ(*nA->u, 0.0);
        EXPECT_GT(*nA->unext->u, 0.0); // the node that starts the first span
        EXPECT_EQ(x->a.node, nA);
        EXPECT_EQ(x->spAspB->nodeB, p.B->node0);
        // B's side is untouched.
        EXPECT_EQ(x->b.pV[1], 0.0);
    }
    // The same segment on an open surface stays at u-maximum.
    SeamPair q;
    q.A->formu = 0;
    q.segment({0, 0.5, 1}, 1);
    ks_psegs_to_edge(&q.ctx.h, &q.ctx.hs, &err);
    for (ks_xssd *x : points_of(q.ctx.hs.pseg0)) {
        EXPECT_EQ(x->a.pV[0], 1.0);
        EXPECT_EQ(x->spAspB->owner->nodeA, q.last_column());
    }
}

TEST(DomainEdgeSegments, MoveToAnEdgeByHand)
{
    SeamPair p;
    ks_xss_ptseg *s = p.segment({0, 0.5, 1}, 1, 0.0);
    // Side B onto its v-maximum edge: v becomes 1; B has one bispan.
    ks_spAspB *last = ks_pseg_to_e_no(&p.ctx.h, s, 1, 2);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last, s->xssd1->spAspB);
    for (ks_xssd *x : points_of(s))
        EXPECT_EQ(x->b.pV[1], 1.0);
    // Side A onto u-maximum: the last column.
    last = ks_pseg_to_e_no(&p.ctx.h, s, 0, 1);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->owner->nodeA, p.last_column());
    for (ks_xssd *x : points_of(s))
        EXPECT_EQ(x->a.pV[0], 1.0);
    EXPECT_EQ(ks_pseg_to_e_no(&p.ctx.h, s, 2, 1), nullptr);
    EXPECT_EQ(ks_pseg_to_e_no(&p.ctx.h, s, 0, 4), nullptr);
    EXPECT_EQ(ks_pseg_to_e_no(nullptr, s, 0, 1), nullptr);
}

TEST(DomainEdgeSegments, SegmentsSharingAnEndAreJoined)
{
    // Given in reverse order: the second precedes the first.
    SeamPair p;
    p.segment({0.5, 1}, 2);
    p.segment({0, 0.5}, 1);
    int err = 0;
    ks_psegs_to_edge(&p.ctx.h, &p.ctx.hs, &err);
    EXPECT_EQ(err, 0);
    auto segs = SurfacePairContext::ring(p.ctx.hs.pseg0);
    ASSERT_EQ(segs.size(), 1u);
    auto pts = points_of(segs[0]);
    ASSERT_EQ(pts.size(), 4u); // both copies of the shared point stay
    EXPECT_EQ(segs[0]->xssd0->V_id, 1);
    EXPECT_EQ(segs[0]->xssd1->V_id, 3);
    EXPECT_EQ(segs[0]->xssd1->next, segs[0]->xssd0);
    const double want[4] = {0, 0.5, 0.5, 1};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(pts[k]->V[2], want[k]);
}

TEST(DomainEdgeSegments, SegmentsOfDifferentEdgePairsOrUnmatchedEndsStayApart)
{
    // The second segment shares the end point but leaves the seam: it is
    // on no edge and keeps its place first in the ring.
    SeamPair p;
    ks_xss_ptseg *on = p.segment({0, 0.5}, 1);
    ks_xss_ptseg *off = p.segment({0.5, 1}, 2);
    off->xssd1->a.pV[0] = 0.3;
    off->xssd1->b.pV[1] = 0.4;
    int err = 0;
    ks_psegs_to_edge(&p.ctx.h, &p.ctx.hs, &err);
    EXPECT_EQ(err, 0);
    auto segs = SurfacePairContext::ring(p.ctx.hs.pseg0);
    ASSERT_EQ(segs.size(), 2u);
    EXPECT_EQ(segs[0], off);
    EXPECT_EQ(segs[1], on);
    // Same edge pair, ends of different ids, or a tangential shared point:
    // no join.
    for (int variant = 0; variant < 2; ++variant) {
        SeamPair q;
        q.segment({0, 0.5}, 1);
        ks_xss_ptseg *t = q.segment({0.5, 1}, 2);
        if (variant == 0)
            t->xssd0->V_id = 7;
        else
            t->xssd0->ss_tan = 1;
        ks_psegs_to_edge(&q.ctx.h, &q.ctx.hs, &err);
        EXPECT_EQ(SurfacePairContext::ring(q.ctx.hs.pseg0).size(), 2u) << variant;
    }
}

TEST(DomainEdgeSegments, RingLinks)
{
    ks_xss_ptseg a{}, b{}, c{};
    a.next = a.prev = &a;
    b.next = b.prev = &b;
    c.next = c.prev = &c;
    ks_xss_ptseg *ring = nullptr;
    ks_pseg_insert(&a, &ring);
    ks_pseg_insert(&b, &ring);
    ks_pseg_insert(&c, &ring);
    EXPECT_EQ(ring, &a);
    EXPECT_EQ(a.next, &b);
    EXPECT_EQ(c.next, &a);
    EXPECT_EQ(a.prev, &c);
    ks_pseg_extract(&a, &ring); // the head moves on
    EXPECT_EQ(ring, &b);
    EXPECT_EQ(b.prev, &c);
    EXPECT_EQ(a.next, &a);
    ks_pseg_extract(&c, &ring);
    EXPECT_EQ(ring, &b);
    EXPECT_EQ(b.next, &b);
    ks_pseg_extract(&b, &ring);
    EXPECT_EQ(ring, nullptr);
    ks_pseg_extract(nullptr, &ring);
    ks_pseg_insert(nullptr, &ring);
    ks_pseg_insert(&a, nullptr);
    EXPECT_EQ(ring, nullptr);
}

TEST(DomainEdgeSegments, RefusedMemoryWhileMovingIsReported)
{
    // The move to the first column needs a new span pair; each refusal
    // leaves err set, the segment unmoved in the ring and nothing leaked.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refusals = 0;
        int err = 0;
        {
            SeamPair p;
            p.segment({0, 0.5, 1}, 1);
            mem.fail_once(k);
            ks_psegs_to_edge(&p.ctx.h, &p.ctx.hs, &err);
            refusals = mem.refusals();
            if (refusals) {
                EXPECT_NE(err, 0) << k;
                auto segs = SurfacePairContext::ring(p.ctx.hs.pseg0);
                ASSERT_EQ(segs.size(), 1u) << k;
                for (ks_xssd *x : points_of(segs[0]))
                    EXPECT_EQ(x->a.pV[0], 1.0) << k;
            } else {
                EXPECT_EQ(err, 0);
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refusals) {
            EXPECT_GT(k, 0); // the move did allocate
            break;
        }
    }
}

} // namespace
