// Handing the crossings of bispan edges to the bispan pairs: crossing types,
// the pairs holding a crossing, inactive points at corners and sides, the
// start and end points of ordinary crossings and of crossings at inactive
// points, and the ring utilities.  Leaves and touching links are plain
// records built by hand; the geometry is planes whose intersections are
// known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <vector>

#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/trees/span_record.h"
#include "abort_hook.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_construction/quadric_constructors.h"
#include "surface_fixtures.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/common_normal_records.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/bispan/edge_point_distribution_internal.h"
#include "surface_intersect/resolution/pole_branches.h"
#include "surface_pair_context.h"

namespace {

using V = std::vector<double>;

// A bilinear plane z = 0 over [0, nu] x [0, nv] with unit knot steps, x = u
// and y = v.
SurfacePtr grid_plane(int nu, int nv) { return srftest::unit_grid(nu, nv); }

// A vertical plane through P0 spanned by the horizontal h and z as one
// bilinear patch on [0, 1]^2, with (1/2, 1/2) at P0.
SurfacePtr wall(V P0, V h)
{
    V pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const double a = i ? 1.0 : -1.0, b = j ? 1.0 : -1.0;
            pts.insert(pts.end(), {P0[0] + a * h[0], P0[1] + a * h[1], P0[2] + b});
        }
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts);
}

// A crossing of A's edge at the point P with the wall at its centre.
ks_csxd_eps crossing(double t, V P, int at_t, double gap = 0.0)
{
    ks_csxd_eps x{};
    x.next = x.prev = &x;
    x.t = t;
    x.uv[0] = x.uv[1] = 0.5;
    for (int i = 0; i < 3; ++i)
        x.C[i] = x.S[i] = P[i];
    x.S[2] += gap;
    x.dist = gap;
    x.at_t_knot = at_t;
    x.md_C_to_su = x.md_C_to_sv = x.md_S_to_C = 1;
    return x;
}

// A leaf of one bispan and its touching link to a leaf of the other tree.
struct Leaves {
    ks_xss_tnode own{}, other{};
    ks_xss_ovref ov{};
    Leaves(ks_snode *own_node, ks_snode *other_node)
    {
        own.nu = own.nv = other.nu = other.nv = 1;
        own.snode = own_node;
        other.snode = other_node;
        own.mark = other.mark = 1;
        own.tnode = &ov;
        ov.leaf = &other;
    }
};

std::vector<ks_xss_inact *> inacts(const SurfacePairContext &cx)
{
    std::vector<ks_xss_inact *> out;
    for (ks_spAspB *p : cx.pairs())
        for (ks_xss_inact *i : SurfacePairContext::ring(p->inact0))
            out.push_back(i);
    return out;
}

int xssd_in_pairs(const SurfacePairContext &cx)
{
    int n = 0;
    for (ks_spAspB *p : cx.pairs())
        n += static_cast<int>(SurfacePairContext::ring(p->xssd0).size());
    return n;
}


// --------------------------------------------------------------- types

TEST(EdgePointTypes, FromTheCrossingFlags)
{
    struct Case {
        int t, u, v, parallel, type;
    } cases[] = {
        {1, 1, 1, 0, 1}, {1, 1, 0, 0, 2}, {1, 0, 1, 0, 2}, {0, 1, 1, 0, 2}, {1, 0, 0, 0, 3},
        {0, 1, 0, 0, 4}, {0, 0, 1, 0, 4}, {0, 0, 0, 1, 5}, {0, 0, 0, 0, 0}, {1, 0, 0, 1, 3},
    };
    for (const Case &c : cases) {
        ks_csxd_eps x = crossing(0.5, {0, 0, 0}, c.t);
        x.at_u_knot = c.u;
        x.at_v_knot = c.v;
        x.parallel = c.parallel;
        EXPECT_EQ(ks_xss_get_exbi_type(&x, nullptr, nullptr), c.type)
            << c.t << c.u << c.v << c.parallel;
    }
    EXPECT_EQ(ks_xss_get_exbi_type(nullptr, nullptr, nullptr), 0);
}

// Without flags the edge's tangent against the patch's normal decides: an
// edge running in the plane z = 0 grazes it (5), a slanted one crosses it;
// the threshold |T . N| = 1e-4 lies between the two slopes below it.
TEST(EdgePointTypes, TangentialByTangentAndNormal)
{
    SurfacePtr patch = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                        {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0});
    ks_biply *bp = ks_bld_biply();
    ASSERT_NE(bp, nullptr);
    bp->Bez = patch.get();
    bp->hom = patch.get();
    struct Case {
        double slope;
        int type;
    } cases[] = {{0.0, 5}, {0.5e-4, 5}, {2e-4, 0}, {1.0, 0}};
    for (const Case &c : cases) {
        SplinePtr line(make_spline(3, 1, {0, 1}, {{-1, 0, -c.slope}, {1, 0, c.slope}}));
        ks_ply *ply = ks_bld_ply(3);
        ASSERT_NE(ply, nullptr);
        ply->Bez = line.get();
        ply->hom = line.get();
        ks_csxd_eps x = crossing(0.5, {0, 0, 0}, 0);
        EXPECT_EQ(ks_xss_get_exbi_type(&x, ply, bp), c.type) << c.slope;
        ply->Bez = ply->hom = nullptr;
        ks_db_ply(&ply);
    }
    bp->Bez = bp->hom = nullptr;
    ks_db_biply(&bp);
}

TEST(EdgePointData, SetExbidatFillsInOrder)
{
    ks_xss_tnode leaf{};
    ks_xss_ovref ov{};
    ks_csxd_eps x = crossing(0.5, {0, 0, 0}, 0);
    ks_exbidat d{};
    EXPECT_EQ(ks_set_exbidat(&d, 1, &leaf, &ov, 2, &x, 4), 4);
    EXPECT_EQ(d.onA, 1);
    EXPECT_EQ(d.leaf, &leaf);
    EXPECT_EQ(d.ovref, &ov);
    EXPECT_EQ(d.side, 2);
    EXPECT_EQ(d.csxd, &x);
    EXPECT_EQ(d.type, 4);
    EXPECT_EQ(ks_set_exbidat(nullptr, 0, nullptr, nullptr, 0, nullptr, 3), 3);
}

// ------------------------------------------------------ pairs of a crossing

TEST(EdgePointData, PairsOnBothSidesOfTheCutEdge)
{
    SurfacePtr A = grid_plane(3, 2);
    SurfacePtr B = wall({1, 0.5, 0}, {1, -1, 0});
    srftest::Rows g = srftest::rows(A.get());
    SurfacePairContext cx(A.get(), B.get());
    ks_snode *nA[2], *nB[2];
    double uvA[4], uvB[4], Va[3], Vb[3];
    int sides[2];
    // Side 1 of [0, 1] x [0, 1] at v = 0.5: the neighbour [1, 2] x [0, 1]
    // across it faces back with side 3.
    {
        Leaves lv(g[0][0], B->node0);
        ks_csxd_eps x = crossing(0.5, {1, 0.5, 0}, 0, 1e-8);
        ks_exbidat d{};
        ks_set_exbidat(&d, 1, &lv.own, &lv.ov, 1, &x, 0);
        ASSERT_EQ(ks_xss_exbi_get_uv(&cx.h, &d, nA, nB, uvA, uvB, Va, Vb, sides), 2);
        EXPECT_EQ(nA[0], g[0][0]);
        EXPECT_EQ(nA[1], g[0][1]);
        EXPECT_EQ(nB[0], B->node0);
        EXPECT_EQ(nB[1], B->node0);
        EXPECT_EQ(sides[0], 1);
        EXPECT_EQ(sides[1], 3);
        for (int e = 0; e < 2; ++e) {
            EXPECT_EQ(uvA[2 * e], 1.0);
            EXPECT_EQ(uvA[2 * e + 1], 0.5);
            EXPECT_EQ(uvB[2 * e], 0.5);
            EXPECT_EQ(uvB[2 * e + 1], 0.5);
        }
        EXPECT_EQ(Va[2], 0.0);
        EXPECT_EQ(Vb[2], 1e-8) << "A's point is the curve point";
        // The same crossing as seen from B's edge: the roles turn.
        ks_set_exbidat(&d, 0, &lv.own, &lv.ov, 1, &x, 0);
        lv.own.snode = B->node0;
        lv.other.snode = g[0][0];
        ASSERT_EQ(ks_xss_exbi_get_uv(&cx.h, &d, nA, nB, uvA, uvB, Va, Vb, sides), 1)
            << "the wall's side 1 is on its open boundary";
        EXPECT_EQ(nB[0], B->node0);
        EXPECT_EQ(nA[0], g[0][0]);
        EXPECT_EQ(uvB[0], 1.0);
        EXPECT_EQ(uvB[1], 0.5);
        EXPECT_EQ(uvA[0], 0.5);
        EXPECT_EQ(Vb[2], 0.0);
        EXPECT_EQ(Va[2], 1e-8);
    }
    // Side 0 of [0, 1] x [0, 1] lies on A's open boundary: one entry.
    {
        Leaves lv(g[0][0], B->node0);
        ks_csxd_eps x = crossing(0.25, {0.25, 0, 0}, 0);
        ks_exbidat d{};
        ks_set_exbidat(&d, 1, &lv.own, &lv.ov, 0, &x, 0);
        ASSERT_EQ(ks_xss_exbi_get_uv(&cx.h, &d, nA, nB, uvA, uvB, Va, Vb, sides), 1);
        EXPECT_EQ(uvA[0], 0.25);
        EXPECT_EQ(uvA[1], 0.0);
        EXPECT_EQ(ks_q_exbi_on_bound(&cx.h, &d), 1);
        ks_set_exbidat(&d, 1, &lv.own, &lv.ov, 1, &x, 0);
        EXPECT_EQ(ks_q_exbi_on_bound(&cx.h, &d), 0);
    }
    EXPECT_EQ(ks_xss_exbi_get_uv(nullptr, nullptr, nA, nB, uvA, uvB, Va, Vb, sides), 0);
}

// Across the closed seam of a surface the neighbour's uv takes the far
// side's knot value.
TEST(EdgePointData, PairsAcrossAClosedSeam)
{
    SurfacePtr A = srftest::cylinder();
    A->formu = 1;
    SurfacePtr B = wall({1, 0, 0.5}, {0, 1, 0});
    srftest::Rows g = srftest::rows(A.get());
    ks_snode *last = g[0][7], *first = g[0][1]; // bispans [0.75, 1] and [0, 0.25]
    SurfacePairContext cx(A.get(), B.get());
    Leaves lv(last, B->node0);
    ks_csxd_eps x = crossing(0.5, {1, 0, 0.5}, 0); // side 1 at v = 0.5
    ks_exbidat d{};
    ks_set_exbidat(&d, 1, &lv.own, &lv.ov, 1, &x, 0);
    ks_snode *nA[2], *nB[2];
    double uvA[4], uvB[4], Va[3], Vb[3];
    int sides[2];
    ASSERT_EQ(ks_xss_exbi_get_uv(&cx.h, &d, nA, nB, uvA, uvB, Va, Vb, sides), 2);
    EXPECT_EQ(nA[0], last);
    EXPECT_EQ(nA[1], first);
    EXPECT_EQ(sides[1], 3);
    EXPECT_EQ(uvA[0], 1.0);
    EXPECT_EQ(uvA[2], 0.0);
    EXPECT_EQ(uvA[3], 0.5);
    EXPECT_EQ(ks_q_exbi_on_bound(&cx.h, &d), 1) << "the seam is the domain's u-max side";
}

TEST(EdgePointData, StartEndCodeOnTheDomainBoundary)
{
    SurfacePtr A = grid_plane(3, 2);
    SurfacePtr B = grid_plane(1, 1);
    srftest::Rows g = srftest::rows(A.get());
    struct Case {
        int onA, row, col, side, sei, expect;
    } cases[] = {
        {1, 0, 0, 0, -1, -2}, {1, 0, 0, 0, 1, 2},  {1, 0, 0, 0, 4, 4},  {1, 0, 0, 0, 3, 3},
        {1, 0, 0, 1, 1, 1},   {1, 0, 0, 1, -1, -1}, {1, 1, 2, 1, 1, 2},  {1, 1, 2, 2, -1, -2},
        {1, 1, 1, 2, -1, -2}, {1, 1, 1, 3, -1, -1}, {0, 0, 0, 1, 1, 2},  {0, 0, 0, 0, -1, -2},
    };
    for (const Case &c : cases) {
        ks_snode *na = c.onA ? g[c.row][c.col] : g[0][0];
        EXPECT_EQ(ks_xss_upd_sei_exbi_bnd(A.get(), B.get(), na, B->node0, c.onA, c.side, c.sei),
                  c.expect)
            << c.onA << " " << c.row << c.col << " side " << c.side << " sei " << c.sei;
    }
}

// ------------------------------------------------------ nearest records

TEST(EdgePointData, NearestRecordsToACrossing)
{
    ks_csxd_eps x = crossing(0.5, {0, 0, 0}, 0);
    x.S[0] = 2.0; // midpoint (1, 0, 0)
    double d = -1;
    // Common normals: only touching ones count; ties keep the first.  The
    // crossing's midpoint is (1, 0, 0).
    ks_cnormd *cn = nullptr;
    const double xs[4] = {1.5, 1.2, 0.8, 1.0};
    const double gaps[4] = {0.0, 1e-7, 0.0, 0.5};
    ks_cnormd *recs[4];
    for (int k = 0; k < 4; ++k) {
        recs[k] = ks_add_cnormd_refd(&cn);
        ASSERT_NE(recs[k], nullptr);
        recs[k]->Va[0] = recs[k]->Vb[0] = xs[k];
        recs[k]->dist = gaps[k];
    }
    EXPECT_EQ(ks_find_near_cnorm_to_csxd(cn, &x, &d), recs[1]) << "0.2 away, before recs[2]";
    EXPECT_NEAR(d, 0.2, 1e-15);
    recs[1]->dist = 2 * KS_tol_dist; // no longer touching
    EXPECT_EQ(ks_find_near_cnorm_to_csxd(cn, &x, &d), recs[2]);
    recs[0]->Va[0] = recs[0]->Vb[0] = 1.2; // 0.2 away like recs[2]: the first kept
    EXPECT_EQ(ks_find_near_cnorm_to_csxd(cn, &x, &d), recs[0]);
    d = -1;
    EXPECT_EQ(ks_find_near_cnorm_to_csxd(nullptr, &x, &d), nullptr);
    EXPECT_EQ(d, -1);
    ks_db_cnorml(&cn);

    // Intersection points: every record counts, by V.
    ks_xssd pts[3]{};
    for (int k = 0; k < 3; ++k) {
        pts[k].next = &pts[(k + 1) % 3];
        pts[k].prev = &pts[(k + 2) % 3];
        pts[k].V[0] = 3.0 - k;
    }
    EXPECT_EQ(ks_find_near_xssd_to_csxd(pts, &x, &d), &pts[2]);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(ks_find_near_xssd_to_csxd(nullptr, &x, &d), nullptr);

    // Inactive points: types 1 .. max only.
    ks_xss_inact in[3]{};
    const int types[3] = {4, 0, 2};
    const double ixs[3] = {1.0, 1.0, 1.5};
    for (int k = 0; k < 3; ++k) {
        in[k].next = &in[(k + 1) % 3];
        in[k].prev = &in[(k + 2) % 3];
        in[k].type = types[k];
        in[k].Va[0] = ixs[k] - 0.1;
        in[k].Vb[0] = ixs[k] + 0.1;
    }
    ks_exbidat ed{};
    ed.csxd = &x;
    EXPECT_EQ(ks_find_near_inact_to_exbi(in, 5, &ed, &d), &in[0]);
    EXPECT_NEAR(d, 0.0, 1e-15);
    EXPECT_EQ(ks_find_near_inact_to_exbi(in, 3, &ed, &d), &in[2]);
    EXPECT_NEAR(d, 0.5, 1e-15);
    EXPECT_EQ(ks_find_near_inact_to_exbi(in, 1, &ed, &d), nullptr);
}

// ------------------------------------------------------------ V_id rings

struct XssdRing {
    ks_xssd *head = nullptr;
    ~XssdRing() { ks_db_xssdl(&head); }
    void add(int vid)
    {
        ks_xssd proto{};
        proto.V_id = vid;
        ks_xssd *x = ks_xssd_copy(&proto);
        ASSERT_NE(x, nullptr);
        x->s_e_i = static_cast<int>(SurfacePairContext::ring(head).size());
        ks_xssd_insert(&head, x);
    }
    std::vector<int> tags(ks_xssd *h) const
    {
        std::vector<int> out;
        for (ks_xssd *x : SurfacePairContext::ring(h))
            out.push_back(x->V_id * 10 + x->s_e_i);
        return out;
    }
};

TEST(EdgePointData, VidRings)
{
    XssdRing r;
    for (int vid : {5, 7, 5, 8, 5})
        r.add(vid);
    EXPECT_EQ(ks_q_Vid_in_xssdl(r.head, 8), 1);
    EXPECT_EQ(ks_q_Vid_in_xssdl(r.head, 9), 0);
    EXPECT_EQ(ks_q_Vid_in_xssdl(nullptr, 5), 0);

    XssdRing out;
    out.head = reinterpret_cast<ks_xssd *>(&r); // set null first
    EXPECT_EQ(ks_extract_xssds_Vid(5, 0, &r.head, &out.head), 1);
    EXPECT_EQ(out.tags(out.head), (std::vector<int>{50}));
    EXPECT_EQ(r.tags(r.head), (std::vector<int>{71, 52, 83, 54}));
    ks_db_xssdl(&out.head);
    EXPECT_EQ(ks_extract_xssds_Vid(5, 1, &r.head, &out.head), 2);
    EXPECT_EQ(out.tags(out.head), (std::vector<int>{52, 54}));
    EXPECT_EQ(r.tags(r.head), (std::vector<int>{71, 83}));
    ks_db_xssdl(&out.head);
    EXPECT_EQ(ks_extract_xssds_Vid(6, 1, &r.head, &out.head), 0);
    EXPECT_EQ(out.head, nullptr);
    EXPECT_EQ(ks_extract_xssds_Vid(7, 1, &r.head, &out.head), 1);
    EXPECT_EQ(out.tags(out.head), (std::vector<int>{71}));
    ks_xssd *held = out.head; // the result ring is set null first, not appended to
    EXPECT_EQ(ks_extract_xssds_Vid(8, 1, &r.head, &out.head), 1);
    ks_db_xssdl(&held);
    EXPECT_EQ(r.head, nullptr);
    EXPECT_EQ(out.tags(out.head), (std::vector<int>{83}));

    // Splicing at the end of a pair's ring.
    ks_spAspB pair{};
    XssdRing a, b;
    a.add(1);
    b.add(2);
    b.add(3);
    ks_xssd_add_to_spAspB(&pair, a.head);
    a.head = nullptr;
    EXPECT_EQ(r.tags(pair.xssd0), (std::vector<int>{10}));
    ks_xssd_add_to_spAspB(&pair, b.head);
    b.head = nullptr;
    EXPECT_EQ(r.tags(pair.xssd0), (std::vector<int>{10, 20, 31}));
    ks_xssd_add_to_spAspB(&pair, nullptr);
    EXPECT_EQ(SurfacePairContext::ring(pair.xssd0).size(), 3u);
    ks_db_xssdl(&pair.xssd0);
}

// ------------------------------------------------- registering crossings

// The end of A's edge at the corner (1, 1) shared by four bispans of A,
// inside the wall's one bispan: type 3, four inactive points with one V_id,
// each with its own corner code; the same crossing met again (from another
// edge or pair) is skipped.  Its intersection points are made once.
TEST(EdgePointRegister, CornerSharedByFourBispans)
{
    SurfacePtr A = grid_plane(3, 2);
    SurfacePtr B = wall({1, 1, 0}, {1, -1, 0});
    srftest::Rows g = srftest::rows(A.get());
    SurfacePairContext cx(A.get(), B.get());
    Leaves lv(g[0][0], B->node0);
    ks_csxd_eps x = crossing(1.0, {1, 1, 0}, 1); // side 1 of [0,1]^2 at v = 1
    ks_exbidat d{};
    ASSERT_EQ(ks_set_exbidat(&d, 1, &lv.own, &lv.ov, 1, &x, ks_xss_get_exbi_type(&x, nullptr,
                                                                                 nullptr)),
              3);
    ks_spAspB *pair = nullptr;
    ASSERT_EQ(ks_xss_find_AB(&cx.h, g[0][0], B->node0, &pair), 1);
    int vid = 10, err = 0;
    for (int j = 1; j <= 5; ++j)
        ASSERT_TRUE(ks::exbi_register(&cx.h, &d, pair, j, &vid, &err));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(vid, 11);
    auto in = inacts(cx);
    ASSERT_EQ(in.size(), 4u);
    struct Want {
        ks_snode *node;
        int corner;
    } want[] = {{g[0][0], 2}, {g[0][1], 3}, {g[1][0], 1}, {g[1][1], 0}};
    for (const Want &w : want) {
        ks_spAspB *p = cx.pair(w.node, B->node0);
        ASSERT_NE(p, nullptr);
        auto ring = SurfacePairContext::ring(p->inact0);
        ASSERT_EQ(ring.size(), 1u);
        const ks_xss_inact *i = ring[0];
        EXPECT_EQ(i->owner, p);
        EXPECT_EQ(i->V_id, 11);
        EXPECT_EQ(i->type, 3);
        EXPECT_EQ(i->cornerA, w.corner);
        EXPECT_EQ(i->edgeA, -1);
        EXPECT_EQ(i->cornerB, -1);
        EXPECT_EQ(i->edgeB, -1);
        EXPECT_EQ(i->pVa[0], 1.0);
        EXPECT_EQ(i->pVa[1], 1.0);
        EXPECT_EQ(i->pVb[0], 0.5);
        EXPECT_EQ(i->pVb[1], 0.5);
        EXPECT_EQ(i->dist, 0.0);
        EXPECT_EQ(i->singA, 0);
        EXPECT_EQ(i->singB, 0);
    }
    // Met again from the neighbour's side 3 (its edge ending at the same
    // corner): within KS_tol_dist of an inactive point of type <= 3.
    Leaves lv2(g[1][1], B->node0);
    ks_csxd_eps x2 = crossing(1.0, {1, 1, 0}, 1);
    ks_exbidat d2{};
    ks_set_exbidat(&d2, 1, &lv2.own, &lv2.ov, 3, &x2, 3);
    ks_spAspB *pair2 = cx.pair(g[1][1], B->node0);
    for (int j = 1; j <= 5; ++j)
        ASSERT_TRUE(ks::exbi_register(&cx.h, &d2, pair2, j, &vid, &err));
    EXPECT_EQ(vid, 11);
    EXPECT_EQ(inacts(cx).size(), 4u);

    // Intersection points: the inactive point is refined onto both
    // surfaces (the line x + y = 2, z = 0) once: an end and a start with
    // the inactive point's V_id in the context's undistributed ring.
    ASSERT_TRUE(ks::exbi_data_points(&cx.h, &d, pair, &vid, &err));
    ASSERT_EQ(err, 0);
    auto pts = SurfacePairContext::ring(cx.h.xssd0);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0]->s_e_i, -1);
    EXPECT_EQ(pts[1]->s_e_i, 1);
    for (const ks_xssd *p : pts) {
        EXPECT_EQ(p->V_id, 11);
        EXPECT_LT(std::hypot(p->V[0] - 1, p->V[1] - 1, p->V[2]), 1e-9);
        // Along the intersection line.
        EXPECT_NEAR(std::fabs(p->dV[0]), std::sqrt(0.5), 1e-9);
        EXPECT_NEAR(p->dV[0], -p->dV[1], 1e-9);
        EXPECT_NEAR(p->dV[2], 0.0, 1e-9);
    }
    EXPECT_EQ(vid, 11);
    ASSERT_TRUE(ks::exbi_data_points(&cx.h, &d2, pair2, &vid, &err));
    EXPECT_EQ(SurfacePairContext::ring(cx.h.xssd0).size(), 2u) << "made once";
    EXPECT_EQ(xssd_in_pairs(cx), 0);
}

// A crossing on the domain boundary of the cut surface: the points made at
// its inactive point become -2 and 2 when the crossing is met from the
// boundary edge.
TEST(EdgePointRegister, BoundaryCornerMarksItsPoints)
{
    SurfacePtr A = grid_plane(3, 2);
    SurfacePtr B = wall({1, 0, 0}, {1, -1, 0});
    srftest::Rows g = srftest::rows(A.get());
    SurfacePairContext cx(A.get(), B.get());
    // Side 1 of [0,1]^2 at its start: the corner (1, 0) on the v-min side.
    Leaves lv(g[0][0], B->node0);
    ks_csxd_eps x = crossing(0.0, {1, 0, 0}, 1);
    ks_exbidat d{};
    ks_set_exbidat(&d, 1, &lv.own, &lv.ov, 1, &x, 3);
    ks_spAspB *pair = nullptr;
    ASSERT_EQ(ks_xss_find_AB(&cx.h, g[0][0], B->node0, &pair), 1);
    int vid = 0, err = 0;
    ASSERT_TRUE(ks::exbi_register(&cx.h, &d, pair, 3, &vid, &err));
    auto in = inacts(cx);
    ASSERT_EQ(in.size(), 2u) << "two bispans share a corner on an open side";
    EXPECT_EQ(SurfacePairContext::ring(cx.pair(g[0][0], B->node0)->inact0)[0]->cornerA, 1);
    EXPECT_EQ(SurfacePairContext::ring(cx.pair(g[0][1], B->node0)->inact0)[0]->cornerA, 0);
    ASSERT_TRUE(ks::exbi_data_points(&cx.h, &d, pair, &vid, &err));
    auto pts = SurfacePairContext::ring(cx.h.xssd0);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0]->s_e_i, -1);
    EXPECT_EQ(pts[1]->s_e_i, 1);
    // The same corner from side 0, the domain boundary.
    ks_exbidat d0{};
    ks_csxd_eps x0 = crossing(1.0, {1, 0, 0}, 1);
    ks_set_exbidat(&d0, 1, &lv.own, &lv.ov, 0, &x0, 3);
    ASSERT_TRUE(ks::exbi_data_points(&cx.h, &d0, pair, &vid, &err));
    pts = SurfacePairContext::ring(cx.h.xssd0);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_EQ(pts[0]->s_e_i, -2);
    EXPECT_EQ(pts[1]->s_e_i, 2);
    EXPECT_EQ(vid, 1);
}

// Ordinary crossings: on an inner side the pairs on both sides get one
// point each with one V_id and opposite start/end codes; on the domain
// boundary one point with code 2 or -2.
TEST(EdgePointRegister, OrdinaryCrossings)
{
    SurfacePtr A = grid_plane(3, 2);
    srftest::Rows g = srftest::rows(A.get());
    {
        SurfacePtr B = wall({1, 0.5, 0}, {1, -1, 0});
        SurfacePairContext cx(A.get(), B.get());
        Leaves lv(g[0][0], B->node0);
        ks_csxd_eps x = crossing(0.5, {1, 0.5, 0}, 0);
        ks_exbidat d{};
        ks_set_exbidat(&d, 1, &lv.own, &lv.ov, 1, &x, 0);
        ks_spAspB *pair = nullptr;
        ASSERT_EQ(ks_xss_find_AB(&cx.h, g[0][0], B->node0, &pair), 1);
        int vid = 4, err = 0;
        for (int j = 1; j <= 5; ++j)
            ASSERT_TRUE(ks::exbi_register(&cx.h, &d, pair, j, &vid, &err));
        EXPECT_EQ(inacts(cx).size(), 0u) << "type 0 is no inactive point";
        ASSERT_TRUE(ks::exbi_data_points(&cx.h, &d, pair, &vid, &err));
        ASSERT_EQ(err, 0);
        EXPECT_EQ(vid, 5);
        ks_spAspB *p0 = cx.pair(g[0][0], B->node0), *p1 = cx.pair(g[0][1], B->node0);
        ASSERT_TRUE(p0 && p1);
        auto r0 = SurfacePairContext::ring(p0->xssd0), r1 = SurfacePairContext::ring(p1->xssd0);
        ASSERT_EQ(r0.size(), 1u);
        ASSERT_EQ(r1.size(), 1u);
        EXPECT_EQ(r0[0]->V_id, 5);
        EXPECT_EQ(r1[0]->V_id, 5);
        EXPECT_EQ(r0[0]->spAspB, p0);
        EXPECT_EQ(r1[0]->spAspB, p1);
        EXPECT_EQ(r0[0]->a.node, g[0][0]);
        EXPECT_EQ(r1[0]->a.node, g[0][1]);
        EXPECT_EQ(std::abs(r0[0]->s_e_i), 1);
        EXPECT_EQ(r0[0]->s_e_i, -r1[0]->s_e_i);
        EXPECT_EQ(cx.h.xssd0, nullptr);
    }
    {
        SurfacePtr B = wall({0.5, 0, 0}, {1, 1, 0});
        SurfacePairContext cx(A.get(), B.get());
        Leaves lv(g[0][0], B->node0);
        ks_csxd_eps x = crossing(0.5, {0.5, 0, 0}, 0);
        ks_exbidat d{};
        ks_set_exbidat(&d, 1, &lv.own, &lv.ov, 0, &x, 0);
        ks_spAspB *pair = nullptr;
        ASSERT_EQ(ks_xss_find_AB(&cx.h, g[0][0], B->node0, &pair), 1);
        int vid = 0, err = 0;
        ASSERT_TRUE(ks::exbi_data_points(&cx.h, &d, pair, &vid, &err));
        auto r = SurfacePairContext::ring(pair->xssd0);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(std::abs(r[0]->s_e_i), 2);
        EXPECT_EQ(xssd_in_pairs(cx), 1);
    }
}

// Crossings near a touching common normal are left to it; a crossing whose
// gap lies between 0.1 KS_tol_dist and KS_tol_dist registers an inactive
// point but makes no intersection point.
TEST(EdgePointRegister, CommonNormalAndGapRules)
{
    SurfacePtr A = grid_plane(3, 2);
    SurfacePtr B = wall({1, 1, 0}, {1, -1, 0});
    srftest::Rows g = srftest::rows(A.get());
    const double t = KS_tol_dist;
    for (double gap : {0.0, 0.5 * t}) {
        SCOPED_TRACE(gap);
        SurfacePairContext cx(A.get(), B.get());
        Leaves lv(g[0][0], B->node0);
        ks_spAspB *pair = nullptr;
        ASSERT_EQ(ks_xss_find_AB(&cx.h, g[0][0], B->node0, &pair), 1);
        ks_cnormd *cn = ks_add_cnormd_refd(&pair->cnormd0);
        ASSERT_NE(cn, nullptr);
        cn->Va[0] = cn->Vb[0] = 1.0 + 9 * t; // within 10 KS_tol_dist
        cn->Va[1] = cn->Vb[1] = 1.0;
        cn->dist = 0.0;
        ks_csxd_eps x = crossing(1.0, {1, 1, 0}, 1, gap);
        ks_exbidat d{};
        ks_set_exbidat(&d, 1, &lv.own, &lv.ov, 1, &x, 3);
        int vid = 0, err = 0;
        ASSERT_TRUE(ks::exbi_register(&cx.h, &d, pair, 3, &vid, &err));
        ASSERT_TRUE(ks::exbi_data_points(&cx.h, &d, pair, &vid, &err));
        EXPECT_EQ(inacts(cx).size(), 0u);
        EXPECT_EQ(cx.h.xssd0, nullptr);
        EXPECT_EQ(vid, 0);
        // A gap at the common normal: not touching, no longer in the way.
        cn->dist = 2 * t;
        ASSERT_TRUE(ks::exbi_register(&cx.h, &d, pair, 3, &vid, &err));
        ASSERT_TRUE(ks::exbi_data_points(&cx.h, &d, pair, &vid, &err));
        EXPECT_EQ(inacts(cx).size(), 4u);
        EXPECT_EQ(vid, 1);
        EXPECT_EQ(SurfacePairContext::ring(cx.h.xssd0).size(), gap == 0.0 ? 2u : 0u);
    }
}

// A crossing at the pole of a sphere (its collapsed v-min side) is recorded
// in the pairs of every bispan along that side, each with its side's
// midpoint as uv.
TEST(EdgePointRegister, PoleCrossingGoesToEveryBispanAlongTheSide)
{
    int e = 0;
    const double c[3] = {0, 0, 0};
    SurfacePtr A(ks_srf_sph(c, 1.0, &e));
    ASSERT_NE(A, nullptr);
    ASSERT_TRUE(A->polev == 1 || A->polev == 3);
    const double v0 = *A->node0->v;
    // The pole point from the fixture's own evaluation.
    const V pole = srftest::eval(A.get(), 0.5 * (*A->node0->u + *A->noden->u), v0);
    SurfacePtr B = wall(pole, {0, 1, 0});
    // The bispans along the v-min side, from the knot grid.
    std::vector<ks_snode *> along;
    for (ks_snode *n = A->node0; n && n->unext; n = n->unext)
        if (*n->unext->u > *n->u && n->v == A->node0->v)
            along.push_back(n);
    ASSERT_GE(along.size(), 2u);
    SurfacePairContext cx(A.get(), B.get());
    Leaves lv(along[0], B->node0);
    ks_csxd_eps x = crossing(*along[0]->u, pole, 1); // start of the collapsed edge
    ks_exbidat d{};
    ks_set_exbidat(&d, 1, &lv.own, &lv.ov, 0, &x, 3);
    ks_spAspB *pair = nullptr;
    ASSERT_EQ(ks_xss_find_AB(&cx.h, along[0], B->node0, &pair), 1);
    int vid = 0, err = 0;
    ASSERT_TRUE(ks::exbi_register(&cx.h, &d, pair, 3, &vid, &err));
    ASSERT_EQ(err, 0);
    auto in = inacts(cx);
    ASSERT_EQ(in.size(), along.size());
    for (ks_snode *n : along) {
        ks_spAspB *p = cx.pair(n, B->node0);
        ASSERT_NE(p, nullptr);
        auto r = SurfacePairContext::ring(p->inact0);
        ASSERT_EQ(r.size(), 1u);
        EXPECT_EQ(r[0]->V_id, 1);
        EXPECT_EQ(r[0]->type, 3);
        EXPECT_EQ(r[0]->edgeA, 0);
        EXPECT_EQ(r[0]->cornerA, -1);
        EXPECT_EQ(r[0]->singA, 1);
        EXPECT_EQ(r[0]->singB, 0);
        EXPECT_DOUBLE_EQ(r[0]->pVa[0], 0.5 * (*n->u + *n->unext->u));
        EXPECT_EQ(r[0]->pVa[1], v0);
        EXPECT_EQ(r[0]->pVb[0], 0.5);
    }
}

// The intersection points at a crossing on a pole come from the pole
// builders, once: the plane through the sphere's axis point at its pole
// and the z axis cuts the sphere in a great circle that leaves the pole
// along +z and -z.
TEST(EdgePointRegister, PoleCrossingPointsFromThePoleBuilders)
{
    int e = 0;
    const double c[3] = {0, 0, 0};
    SurfacePtr A(ks_srf_sph(c, 1.0, &e));
    ASSERT_NE(A, nullptr);
    const double v0 = *A->node0->v;
    const V pole = srftest::eval(A.get(), 0.5 * (*A->node0->u + *A->noden->u), v0);
    ASSERT_NEAR(std::fabs(pole[0]), 1.0, 1e-12) << "the sphere's axis is x";
    SurfacePtr B = wall(pole, {std::sqrt(0.5), std::sqrt(0.5), 0});
    SurfacePairContext cx(A.get(), B.get());
    Leaves lv(A->node0, B->node0);
    ks_csxd_eps x = crossing(*A->node0->u, pole, 1);
    ks_exbidat d{};
    ks_set_exbidat(&d, 1, &lv.own, &lv.ov, 0, &x, 3);
    ks_spAspB *pair = nullptr;
    ASSERT_EQ(ks_xss_find_AB(&cx.h, A->node0, B->node0, &pair), 1);
    int vid = 0, err = 0;
    ASSERT_TRUE(ks::exbi_register(&cx.h, &d, pair, 3, &vid, &err));
    ASSERT_TRUE(ks::exbi_data_points(&cx.h, &d, pair, &vid, &err));
    ASSERT_EQ(err, 0);
    auto pts = SurfacePairContext::ring(cx.h.xssd0);
    EXPECT_EQ(xssd_in_pairs(cx), 0) << "pole points are not given to pairs here";
    ASSERT_FALSE(pts.empty()) << "the great circle leaves the pole";
    for (const ks_xssd *p : pts) {
        EXPECT_EQ(p->V_id, 1);
        EXPECT_EQ(std::abs(p->s_e_i), 2);
        EXPECT_LT(std::hypot(p->V[0] - pole[0], p->V[1] - pole[1], p->V[2] - pole[2]), 1e-9);
        EXPECT_NEAR(std::fabs(p->dV[2]), 1.0, 1e-6) << "along the z axis";
    }
    const size_t made = pts.size();
    // Met again from the next bispan along the pole: nothing more.
    ks_spAspB *pair2 = nullptr;
    ks_snode *next = ks_srf_side_next_node(A.get(), A->node0, 0);
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(ks_xss_find_AB(&cx.h, next, B->node0, &pair2), 1);
    Leaves lv2(next, B->node0);
    ks_exbidat d2{};
    ks_set_exbidat(&d2, 1, &lv2.own, &lv2.ov, 0, &x, 3);
    ASSERT_TRUE(ks::exbi_data_points(&cx.h, &d2, pair2, &vid, &err));
    EXPECT_EQ(SurfacePairContext::ring(cx.h.xssd0).size(), made);
    EXPECT_EQ(vid, 1);
}

// Refusing each allocation in turn: a refused step reports the failure and
// leaves no inactive point or intersection point of its crossing; the V_id
// counter is as before.
TEST(EdgePointRegister, RefusedAllocations)
{
    SurfacePtr A = grid_plane(3, 2);
    SurfacePtr B = wall({1, 1, 0}, {1, -1, 0});
    SurfacePtr B2 = wall({1, 0.5, 0}, {1, -1, 0});
    srftest::Rows g = srftest::rows(A.get());
    for (int which = 0; which < 3; ++which) {
        bool passed = false;
        for (long k = 0; !passed && k < 1000; ++k) {
            KsCountingMemory mem;
            {
                ks_surface *b = which == 2 ? B2.get() : B.get();
                SurfacePairContext cx(A.get(), b);
                Leaves lv(g[0][0], b->node0);
                ks_csxd_eps x = which == 2 ? crossing(0.5, {1, 0.5, 0}, 0)
                                           : crossing(1.0, {1, 1, 0}, 1);
                ks_exbidat d{};
                ks_set_exbidat(&d, 1, &lv.own, &lv.ov, 1, &x, which == 2 ? 0 : 3);
                ks_spAspB *pair = nullptr;
                ASSERT_EQ(ks_xss_find_AB(&cx.h, g[0][0], b->node0, &pair), 1);
                int vid = 0, err = 0;
                if (which == 1) {
                    ASSERT_TRUE(ks::exbi_register(&cx.h, &d, pair, 3, &vid, &err));
                }
                const int vid0 = vid;
                const size_t in0 = inacts(cx).size();
                mem.fail_once(k);
                const bool ok = which == 0 ? ks::exbi_register(&cx.h, &d, pair, 3, &vid, &err)
                                           : ks::exbi_data_points(&cx.h, &d, pair, &vid, &err);
                if (mem.refusals() == 0) {
                    EXPECT_TRUE(ok);
                    EXPECT_EQ(err, 0);
                    passed = true;
                    if (which == 0)
                        EXPECT_EQ(inacts(cx).size(), 4u);
                    else if (which == 1)
                        EXPECT_EQ(SurfacePairContext::ring(cx.h.xssd0).size(), 2u);
                    else
                        EXPECT_EQ(xssd_in_pairs(cx), 2);
                } else {
                    EXPECT_FALSE(ok) << which << " " << k;
                    EXPECT_NE(err, 0) << which << " " << k;
                    EXPECT_EQ(vid, vid0) << which << " " << k;
                    EXPECT_EQ(inacts(cx).size(), in0) << which << " " << k;
                    EXPECT_EQ(cx.h.xssd0, nullptr) << which << " " << k;
                    EXPECT_EQ(xssd_in_pairs(cx), 0) << which << " " << k;
                }
            }
            EXPECT_EQ(mem.live(), 0u) << which << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << which << " " << k;
        }
        EXPECT_TRUE(passed) << which;
    }
}

// Without leaves (no bispan trees hung on the record) the four passes find
// nothing; each pass polls for an abort first.
TEST(EdgePointDistribution, PassesPollForAbort)
{
    SurfacePtr A = grid_plane(1, 1);
    SurfacePtr B = grid_plane(1, 1);
    SurfacePairContext cx(A.get(), B.get());
    int vid = 3, err = 0;
    {
        AbortHook none(0);
        EXPECT_EQ(ks_xss_dstrb_exbi(&cx.h, &vid, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(g_abort_calls, 4);
    }
    {
        AbortHook stop(7);
        EXPECT_EQ(ks_xss_dstrb_exbi(&cx.h, &vid, &err), 7);
        EXPECT_EQ(err, -1);
        EXPECT_EQ(g_abort_calls, 1);
    }
    EXPECT_EQ(vid, 3);
    err = 0;
    EXPECT_EQ(ks_xss_dstrb_exbi(nullptr, &vid, &err), 0);
    EXPECT_NE(err, 0);
}

} // namespace
