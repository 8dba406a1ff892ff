// The vertex/edge cache: keys across seams and poles, ring order and the
// find-only lookup, cached corner and edge results shared between bispans,
// refused records, and freeing; the two predicates on Bezier edge curves.
// Leaves are built by hand from single bispans.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "analytic_surfaces.h"
#include "curve/procedural/iso_curve.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/trees/span_record.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/records/surface_pair_records.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"
#include "surface_intersect/bispan/vertex_edge_cache_internal.h"

namespace {

using V = std::vector<double>;

// Bispan start nodes of the row through node (the last node of each run of
// one u knot, up to the last knot of the domain).
std::vector<ks_snode *> row_starts(const ks_surface *s, ks_snode *row)
{
    std::vector<ks_snode *> out;
    for (ks_snode *n = row; n && n->unext; n = n->unext)
        if (n->unext->u != n->u && n->u != s->noden->u)
            out.push_back(n);
    return out;
}

// The same up the column through node.
std::vector<ks_snode *> column_starts(const ks_surface *s, ks_snode *col)
{
    std::vector<ks_snode *> out;
    for (ks_snode *n = col; n && n->vnext; n = n->vnext)
        if (n->vnext->v != n->v && n->v != s->noden->v)
            out.push_back(n);
    return out;
}

// A leaf over the bispan of srf at snode, built as the tree would build a
// touching leaf: patch record, all four edge curves owned, corners.
struct HandLeaf {
    ks_xss_tnode n{};
    HandLeaf(ks_surface *s, ks_snode *sn)
    {
        n.nu = n.nv = 1;
        n.snode = sn;
        ks_snode *keep = s->node;
        s->node = sn;
        int err = 0;
        ks_pdat_srf(s, &n.bsp, &err);
        s->node = keep;
        EXPECT_EQ(err, 0);
        ks_surface *P = ks_Bez_biply(n.bsp);
        EXPECT_NE(P, nullptr);
        if (!P)
            return;
        ks_spline *sides[4] = {ks_bs_Bez_vkn(0, P, nullptr), ks_bs_Bez_ukn(1, P, nullptr),
                               ks_bs_Bez_vkn(1, P, nullptr), ks_bs_Bez_ukn(0, P, nullptr)};
        for (int i = 0; i < 4; ++i) {
            n.edge[i] = ks_bld_ply(3);
            if (sides[i]->rat < 0)
                n.edge[i]->hom = sides[i];
            else
                n.edge[i]->Bez = sides[i];
            n.edge_on[i] = 1;
        }
        ks_snode *c0 = P->node0, *c1 = c0, *c3 = c0;
        for (int k = 0; k < P->mu; ++k)
            c1 = c1->unext;
        for (int k = 0; k < P->mv; ++k)
            c3 = c3->vnext;
        ks_snode *c2 = c1;
        for (int k = 0; k < P->mv; ++k)
            c2 = c2->vnext;
        n.corner[0] = c0->Pw;
        n.corner[1] = c1->Pw;
        n.corner[2] = c2->Pw;
        n.corner[3] = c3->Pw;
    }
    ~HandLeaf()
    {
        for (ks_xss_ovref *ov = n.tnode; ov; ov = ov->next)
            for (auto &r : ov->exbi)
                ks_db_csxdl_eps(&r);
        for (auto &e : n.edge)
            ks_db_ply(&e);
        ks_db_biply(&n.bsp);
    }
    HandLeaf(const HandLeaf &) = delete;
    HandLeaf &operator=(const HandLeaf &) = delete;
};

// A bispan-pair record with an empty cache, freed with it.
struct CacheRecord {
    ks_Hspsp h{};
    CacheRecord(ks_surface *A, ks_surface *B)
    {
        h.srfA = A;
        h.srfB = B;
        h.ve = static_cast<ks_xss_ve *>(ks_al_mem(sizeof(ks_xss_ve)));
        h.ve->ua0 = nullptr;
        h.ve->cur = nullptr;
    }
    ~CacheRecord() { ks_xss_db_ve(&h.ve); }
};

// Every VB record of a cache.
std::vector<ks_xss_ve_vb *> vb_records(const ks_xss_ve *ve)
{
    std::vector<ks_xss_ve_vb *> out;
    auto each = [](auto *first, auto fn) {
        if (auto *p = first)
            do {
                fn(p);
                p = p->next;
            } while (p != first);
    };
    each(ve->ua0, [&](ks_xss_ve_ua *ua) {
        each(ua->va0, [&](ks_xss_ve_va *va) {
            each(va->ub0, [&](ks_xss_ve_ub *ub) { each(ub->vb0, [&](ks_xss_ve_vb *vb) { out.push_back(vb); }); });
        });
    });
    return out;
}

// A bilinear patch through four corners (u fastest), on [0, 1]^2.
SurfacePtr quad(V p00, V p10, V p01, V p11)
{
    V pts;
    for (const V *p : {&p00, &p10, &p01, &p11})
        pts.insert(pts.end(), p->begin(), p->end());
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts);
}

// The full knot vector of one Bezier span of degree m on [0, 1].
V bezier_knots(int m)
{
    V k(static_cast<size_t>(m), 0.0);
    k.insert(k.end(), static_cast<size_t>(m), 1.0);
    return k;
}

std::uintptr_t key(const double *k) { return reinterpret_cast<std::uintptr_t>(k); }

// ------------------------------------------------------------------- keys

// On a surface closed in u the corners and the edge at u = umax of the last
// bispans take the keys of u = umin, so both sides of the seam meet in one
// record; an open surface keeps them apart.
TEST(VertexEdgeKeys, ClosedSeamSharesKeys)
{
    for (int form : {0, 1}) {
        SurfacePtr cyl = srftest::cylinder();
        cyl->formu = form;
        const ks_surface *s = cyl.get();
        for (ks_snode *row : column_starts(s, s->node0)) {
            std::vector<ks_snode *> us = row_starts(s, row);
            ASSERT_EQ(us.size(), 4u);
            ks_snode *first = us.front(), *last = us.back();
            const double *u1, *v1, *u2, *v2;
            // Corner 1 of the last bispan against corner 0 of the first, corner
            // 2 against corner 3.
            for (int c : {1, 2}) {
                ks::ve_key(s, last, c, ks::VE_VERTEX, &u1, &v1);
                ks::ve_key(s, first, c == 1 ? 0 : 3, ks::VE_VERTEX, &u2, &v2);
                EXPECT_EQ(u1 == u2 && v1 == v2, form == 1) << c;
                EXPECT_EQ(*u1, form == 1 ? 0.0 : 1.0);
            }
            // Edge 1 of the last against edge 3 of the first.
            ks::ve_key(s, last, 1, ks::VE_EDGE, &u1, &v1);
            ks::ve_key(s, first, 3, ks::VE_EDGE, &u2, &v2);
            EXPECT_EQ(u1 == u2 && v1 == v2, form == 1);
            // Inner corners keep their own knots: corner 1 of the first is
            // corner 0 of the second.
            ks::ve_key(s, first, 1, ks::VE_VERTEX, &u1, &v1);
            ks::ve_key(s, us[1], 0, ks::VE_VERTEX, &u2, &v2);
            EXPECT_TRUE(u1 == u2 && v1 == v2);
            EXPECT_EQ(*u1, 0.25);
        }
    }
}

// On a sphere (both v edges collapsed) every corner on the south pole has
// the key (umin, vmin), every corner on the north pole (umin, vmax), and all
// pieces of each collapsed edge one key; corners off the poles differ.
TEST(VertexEdgeKeys, PoleCornersAndEdgesShareOneKey)
{
    SurfacePtr sph = anasrf::sphere();
    const ks_surface *s = sph.get();
    std::vector<ks_snode *> rows = column_starts(s, s->node0);
    ASSERT_EQ(rows.size(), 2u);
    const double *umin = s->node0->u, *vmin = s->node0->v, *vmax = s->noden->v;
    const double *u, *v;
    for (ks_snode *n : row_starts(s, rows.front())) {
        for (int c : {0, 1}) {
            ks::ve_key(s, n, c, ks::VE_VERTEX, &u, &v);
            EXPECT_EQ(u, umin);
            EXPECT_EQ(v, vmin);
        }
        ks::ve_key(s, n, 0, ks::VE_EDGE, &u, &v);
        EXPECT_EQ(u, umin);
        EXPECT_EQ(v, vmin);
        // The corner up the bispan is no pole.
        ks::ve_key(s, n, 3, ks::VE_VERTEX, &u, &v);
        EXPECT_EQ(u, n->u);
        EXPECT_NE(v, vmin);
    }
    for (ks_snode *n : row_starts(s, rows.back())) {
        for (int c : {2, 3}) {
            ks::ve_key(s, n, c, ks::VE_VERTEX, &u, &v);
            EXPECT_EQ(u, umin);
            EXPECT_EQ(v, vmax);
        }
        ks::ve_key(s, n, 2, ks::VE_EDGE, &u, &v);
        EXPECT_EQ(u, umin);
        EXPECT_EQ(v, vmax);
    }
    // A u-minimum pole collapses the corners and pieces of the u = umin edge
    // onto (umin, vmin).
    SurfacePtr cone = anasrf::cone(1.0, 0.5);
    cone->poleu = 1; // taken as collapsed at u = umin: only the flag is read
    ks_snode *n0 = row_starts(cone.get(), cone->node0).front();
    ks::ve_key(cone.get(), n0, 3, ks::VE_VERTEX, &u, &v);
    EXPECT_EQ(u, cone->node0->u);
    EXPECT_EQ(v, cone->node0->v);
    ks::ve_key(cone.get(), n0, 3, ks::VE_EDGE, &u, &v);
    EXPECT_EQ(v, cone->node0->v);
}

// ----------------------------------------------------------------- lookup

// Rings stay in ascending key order with the smallest as the owner's first
// child; a find-only lookup of a missing key gives null and leaves the
// current record; a repeated key finds the same record.
TEST(VertexEdgeLookup, RingsOrderedAndFindOnly)
{
    KsCountingMemory mem;
    {
        SurfacePtr A = srftest::surface(3, 1, 1, {0, 1, 2, 3}, {0, 1, 2}, V(3 * 12, 0.0));
        SurfacePtr B = quad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
        CacheRecord cr(A.get(), B.get());
        ks_xss_tnode LB{};
        LB.snode = B->node0;
        std::vector<ks_xss_tnode> LA(6);
        int k = 0;
        for (ks_snode *r : column_starts(A.get(), A->node0))
            for (ks_snode *n : row_starts(A.get(), r))
                LA[static_cast<size_t>(k++)].snode = n;
        ASSERT_EQ(k, 6);
        int err = 0;
        // Not there yet.
        EXPECT_EQ(ks::ve_lookup(1, cr.h.ve, A.get(), B.get(), &LA[0], 2, ks::VE_VERTEX, &LB, 0,
                                ks::VE_BISPAN, &err),
                  nullptr);
        std::vector<ks_xss_ve_vb *> made;
        for (int order : {5, 0, 3, 1, 4, 2})
            for (int c = 0; c < 4; ++c)
                made.push_back(ks::ve_lookup(0, cr.h.ve, A.get(), B.get(), &LA[order], c,
                                             ks::VE_VERTEX, &LB, 0, ks::VE_BISPAN, &err));
        EXPECT_EQ(err, 0);
        // 4 x 3 distinct corners of the grid.
        EXPECT_EQ(vb_records(cr.h.ve).size(), 12u);
        auto ordered = [](auto *first) {
            auto *p = first;
            do {
                if (p->next != first && key(p->next->knot) <= key(p->knot))
                    return false;
                p = p->next;
            } while (p != first);
            return true;
        };
        EXPECT_TRUE(ordered(cr.h.ve->ua0));
        for (ks_xss_ve_ua *ua = cr.h.ve->ua0;;) {
            EXPECT_TRUE(ordered(ua->va0));
            EXPECT_EQ(ua->owner, cr.h.ve);
            EXPECT_EQ(ua->va0->owner, ua);
            ua = ua->next;
            if (ua == cr.h.ve->ua0)
                break;
        }
        // Shared corners found again, the current record follows.
        ks_xss_ve_vb *again = ks::ve_lookup(1, cr.h.ve, A.get(), B.get(), &LA[1], 0, ks::VE_VERTEX,
                                            &LB, 0, ks::VE_BISPAN, &err);
        ks_xss_ve_vb *same = ks::ve_lookup(1, cr.h.ve, A.get(), B.get(), &LA[0], 1, ks::VE_VERTEX,
                                           &LB, 0, ks::VE_BISPAN, &err);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(again, same);
        EXPECT_EQ(cr.h.ve->cur, same);
        EXPECT_EQ(again->q, 0u);
        // A key of B not in the cache: null, current record kept.
        ks_xss_tnode LB2{};
        SurfacePtr B2 = quad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
        LB2.snode = B2->node0;
        EXPECT_EQ(ks::ve_lookup(1, cr.h.ve, A.get(), B.get(), &LA[0], 1, ks::VE_VERTEX, &LB2, 0,
                                ks::VE_BISPAN, &err),
                  nullptr);
        EXPECT_EQ(cr.h.ve->cur, same);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// A refused record makes the lookup answer null with *err 1; what was made
// on the way stays in the cache and goes with it.
TEST(VertexEdgeLookup, RefusedRecords)
{
    SurfacePtr A = quad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
    SurfacePtr B = quad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
    ks_xss_tnode LA{}, LB{};
    LA.snode = A->node0;
    LB.snode = B->node0;
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_xss_ve_vb *got = nullptr;
        int err = 0;
        {
            CacheRecord cr(A.get(), B.get());
            mem.fail_once(k);
            got = ks::ve_lookup(0, cr.h.ve, A.get(), B.get(), &LA, 2, ks::VE_VERTEX, &LB, 0,
                                ks::VE_BISPAN, &err);
            if (mem.refusals() == 0) {
                EXPECT_NE(got, nullptr);
                EXPECT_EQ(err, 0);
            } else {
                EXPECT_EQ(got, nullptr) << k;
                EXPECT_EQ(err, 1) << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (mem.refusals() == 0) {
            EXPECT_EQ(k, 4); // one record per level
            break;
        }
    }
}

// --------------------------------------------------- cached sub-results

// The corner at the seam of a closed cylinder on a plane bispan through the
// seam: computed once from the first bispan and found again, without a new
// record, from the last bispan's corner at u = umax.
TEST(VertexEdgeCache, SeamCornerOnBispanComputedOnce)
{
    KsCountingMemory mem;
    {
        SurfacePtr cyl = srftest::cylinder();
        cyl->formu = 1;
        SurfacePtr B = quad({1, -1, -1}, {1, 1, -1}, {1, -1, 2}, {1, 1, 2});
        std::vector<ks_snode *> us = row_starts(cyl.get(), cyl->node0);
        HandLeaf first(cyl.get(), us.front()), last(cyl.get(), us.back()), lb(B.get(), B->node0);
        CacheRecord cr(cyl.get(), B.get());
        int err = 0;
        ks_pt_on_srf_res *r0 = ks::ve_corner_on_bispan(&cr.h, KS_tol_dist, 1, &first.n, 0, &lb.n, &err);
        ASSERT_NE(r0, nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(ks::ve_pt_on_srf_holds(r0, KS_tol_dist));
        // On B the seam point (1, 0, 0) has uv (1/2, 1/3).
        EXPECT_NEAR(r0->uv[0], 0.5, 1e-9);
        EXPECT_NEAR(r0->uv[1], 1.0 / 3.0, 1e-9);
        const size_t records = vb_records(cr.h.ve).size();
        const long allocs = mem.allocations();
        ks_pt_on_srf_res *r1 = ks::ve_corner_on_bispan(&cr.h, KS_tol_dist, 1, &last.n, 1, &lb.n, &err);
        EXPECT_EQ(r1, r0);
        EXPECT_EQ(mem.allocations(), allocs);
        EXPECT_EQ(vb_records(cr.h.ve).size(), records);
        // A corner off the plane is no point and leaves no record.
        EXPECT_EQ(ks::ve_corner_on_bispan(&cr.h, KS_tol_dist, 1, &first.n, 1, &lb.n, &err), nullptr);
        EXPECT_EQ(vb_records(cr.h.ve).size(), records);
        EXPECT_EQ(err, 0);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// Corner on edge: a corner on the edge within tol is cached in the slot of
// the edge's direction; one just beyond tol is not a point; a corner on the
// other surface's edge is found from either side's slot.
TEST(VertexEdgeCache, CornerOnEdgeWithinTolerance)
{
    KsCountingMemory mem;
    {
        // A: the unit square in z = 0; B: a wall y = 0 whose bottom edge
        // (edge 0) runs along x at height gap above A's corner 0.
        SurfacePtr A = quad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
        const double tol = 1e-3;
        struct Case {
            double gap;
            bool on;
        } cases[] = {{0.0, true}, {0.5 * tol, true}, {2.0 * tol, false}};
        for (const Case &c : cases) {
            // B's edge 0 runs from (-1, 0, gap) to (1, 0, gap): A's corner 0
            // (0, 0, 0) lies gap from it.
            SurfacePtr B = quad({-1, 0, c.gap}, {1, 0, c.gap}, {-1, 0, 1}, {1, 0, 1});
            HandLeaf la(A.get(), A->node0), lb(B.get(), B->node0);
            CacheRecord cr(A.get(), B.get());
            int err = 0;
            ks_pt_on_res *r = ks::ve_corner_on_edge(&cr.h, tol, 1, &la.n, 0, &lb.n, 0, &err);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(r != nullptr, c.on) << c.gap;
            if (r) {
                EXPECT_TRUE(ks::ve_pt_on_crv_holds(r, tol));
                ks_xss_ve_vb *rec = ks::ve_lookup(1, cr.h.ve, A.get(), B.get(), &la.n, 0,
                                                  ks::VE_VERTEX, &lb.n, 0, ks::VE_EDGE, &err);
                ASSERT_NE(rec, nullptr);
                EXPECT_EQ(rec->VAonEB[0], r);
                EXPECT_EQ(rec->VAonEB[1], nullptr);
                EXPECT_EQ((rec->q >> KS_XSS_VE_Q_VAEB(0)) & 3u, 1u);
                EXPECT_EQ(rec->q & ~(3u << KS_XSS_VE_Q_VAEB(0)), 0u);
            } else {
                EXPECT_EQ(cr.h.ve->ua0, nullptr);
            }
            // B's corner 0 (-1, 0, gap) is on no edge of A.
            EXPECT_EQ(ks::ve_corner_on_edge(&cr.h, tol, 0, &lb.n, 0, &la.n, 0, &err), nullptr);
        }
    }
    EXPECT_EQ(mem.live(), 0u);
}

// Edge/edge from A's side, then taken over from B's side with s and t, the
// points and the knot marks exchanged; a pair without crossing is not
// recorded; the neighbour rule marks an existing record computed and empty.
TEST(VertexEdgeCache, EdgeCrossingsMoveToBsSide)
{
    KsCountingMemory mem;
    {
        SurfacePtr A = quad({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0});
        // B: the wall x = 0.25 standing on z = 0, two bispans along u (u = y
        // + 0.5, y from -0.5 to 1.5), v = z from 0 to 1.
        V pts;
        for (double z : {0.0, 1.0})
            for (double y : {-0.5, 0.5, 1.5})
                pts.insert(pts.end(), {0.25, y, z});
        SurfacePtr B = srftest::surface(3, 1, 1, {0, 1, 2}, {0, 1}, pts);
        std::vector<ks_snode *> bs = row_starts(B.get(), B->node0);
        ASSERT_EQ(bs.size(), 2u);
        HandLeaf la(A.get(), A->node0), lb0(B.get(), bs[0]), lb1(B.get(), bs[1]);
        ks_xss_ovref ov0{}, ov1{};
        ov0.leaf = &lb0.n;
        ov1.leaf = &lb1.n;
        ov0.next = &ov1;
        ov1.prev = &ov0;
        la.n.tnode = &ov0;
        CacheRecord cr(A.get(), B.get());
        const double tol = KS_tol_dist;
        int err = 0;

        // A's edge 0 (y = 0) meets B's first bottom edge at (0.25, 0, 0):
        // s = 0.25 on A's edge, t = 0.5 on B's.
        ks_ccxd_eps *x = ks::ve_edge_x_edge_A(&cr.h, tol, &la.n, 0, &lb0.n, 0, &err);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(x->next, x);
        EXPECT_NEAR(x->s, 0.25, 1e-9);
        EXPECT_NEAR(x->t, 0.5, 1e-9);
        EXPECT_NEAR(x->A[0], 0.25, 1e-9);
        EXPECT_NEAR(x->B[1], 0.0, 1e-9);
        ASSERT_EQ(vb_records(cr.h.ve).size(), 1u);
        ks_xss_ve_vb *rec = vb_records(cr.h.ve)[0];
        EXPECT_EQ(rec->EAxEB[0][0], x);
        // Asked again: the same ring.
        EXPECT_EQ(ks::ve_edge_x_edge_A(&cr.h, tol, &la.n, 0, &lb0.n, 0, &err), x);

        // No crossing: nothing recorded.
        EXPECT_EQ(ks::ve_edge_x_edge_A(&cr.h, tol, &la.n, 1, &lb0.n, 0, &err), nullptr);
        EXPECT_EQ(ks::ve_edge_x_edge_A(&cr.h, tol, &la.n, 0, &lb1.n, 0, &err), nullptr);
        EXPECT_EQ(vb_records(cr.h.ve).size(), 1u);
        EXPECT_EQ(err, 0);

        // Seen from B: moved, exchanged.
        ks_ccxd_eps *y = ks::ve_edge_x_edge_B(&cr.h, &la.n, 0, &lb0.n, 0);
        ASSERT_EQ(y, x);
        EXPECT_EQ(rec->EAxEB[0][0], nullptr);
        EXPECT_EQ(rec->EBxEA[0][0], y);
        EXPECT_NEAR(y->s, 0.5, 1e-9);
        EXPECT_NEAR(y->t, 0.25, 1e-9);
        EXPECT_NEAR(y->B[0], 0.25, 1e-9);
        EXPECT_EQ(ks::ve_edge_x_edge_B(&cr.h, &la.n, 0, &lb0.n, 0), y);
        // A pair never met from A's side has no record: nothing from B's.
        EXPECT_EQ(ks::ve_edge_x_edge_B(&cr.h, &la.n, 2, &lb0.n, 0), nullptr);

        // The shared edge of B's bispans (u = 1) against A's edge 2: met
        // through the first bispan, which comes first in A's list.  Without a
        // record nothing is made; with one it is marked computed, empty.
        EXPECT_EQ(ks::ve_edge_x_edge_A(&cr.h, tol, &la.n, 2, &lb1.n, 3, &err), nullptr);
        EXPECT_EQ(vb_records(cr.h.ve).size(), 1u);
        ks_xss_ve_vb *shared = ks::ve_lookup(0, cr.h.ve, A.get(), B.get(), &la.n, 2, ks::VE_EDGE,
                                             &lb0.n, 1, ks::VE_EDGE, &err);
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(shared->q, 0u);
        EXPECT_EQ(ks::ve_edge_x_edge_A(&cr.h, tol, &la.n, 2, &lb1.n, 3, &err), nullptr);
        EXPECT_EQ(shared->q, 1u << KS_XSS_VE_Q_EAEB(0, 1));
        EXPECT_EQ(err, 0);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// ------------------------------------------------------------ predicates

TEST(EdgeCurvePredicates, SpecialFormsForAnalyticPatches)
{
    struct Case {
        int m, rat, along_u, stype, form;
    } cases[] = {
        {1, 0, 1, 0, KS_LINE},       {1, 0, 0, KS_SPHERE, KS_LINE}, {1, 1, 1, KS_PLANE, 0},
        {2, 1, 1, KS_CYLINDER, KS_CIRCLE}, {3, 0, 0, KS_TORUS, KS_CIRCLE},
        {2, 1, 0, KS_SRF_REV, KS_CIRCLE}, {2, 1, 1, KS_SRF_REV, 0},
        {2, 0, 0, KS_SRF_REV, 0},    {3, 1, 0, KS_SRF_REV, 0},      {2, 1, 0, KS_PLANE, 0},
        {2, 0, 1, 9, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::vector<double>> pts;
        for (int i = 0; i <= c.m; ++i)
            pts.push_back(c.rat ? V{double(i), 0, 0, 1} : V{double(i), 0, 0});
        SplinePtr bs(make_spline(3, c.m, bezier_knots(c.m), pts, c.rat));
        ASSERT_NE(bs, nullptr);
        bs->ctype = 99;
        ks_Bez_from_biBez_set_type(bs.get(), c.along_u, c.stype);
        EXPECT_EQ(bs->ctype, c.form) << c.m << c.rat << c.along_u << " " << c.stype;
    }
    ks_Bez_from_biBez_set_type(nullptr, 1, 1);
}

TEST(EdgeCurvePredicates, ClosedFormsForEdgeAgainstPatch)
{
    SurfacePtr plane = anasrf::plane(KS_PLANE, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    SurfacePtr plnquad = anasrf::plane(KS_PLNQUAD, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    SurfacePtr free_quad = anasrf::plane(0, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1});
    SurfacePtr cyl = srftest::cylinder();
    cyl->stype = KS_CYLINDER;
    SurfacePtr sph = anasrf::sphere();
    SurfacePtr tor = anasrf::torus(2.0, 0.5);
    struct Case {
        ks_surface *srf;
        int m;
        int want;
    } cases[] = {
        {plane.get(), 3, 1}, {plnquad.get(), 5, 1}, {free_quad.get(), 1, 0},
        {cyl.get(), 2, 1},   {cyl.get(), 3, 0},     {sph.get(), 1, 1},
        {tor.get(), 2, 1},   {tor.get(), 3, 0},
    };
    for (const Case &c : cases) {
        std::vector<std::vector<double>> pts;
        for (int i = 0; i <= c.m; ++i)
            pts.push_back(V{double(i), 0, 0});
        SplinePtr bs(make_spline(3, c.m, bezier_knots(c.m), pts));
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(ks_q_Bez_biBez_spec(bs.get(), c.srf), c.want) << c.srf->stype << " " << c.m;
    }
    EXPECT_EQ(ks_q_Bez_biBez_spec(nullptr, plane.get()), 0);
}

} // namespace
