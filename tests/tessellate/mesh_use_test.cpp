// Mesh evaluators and triangle strips over finished tessellation meshes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "core/tolerance.h"
#include "surface_fixtures.h"
#include "tessellate/face/tss_face.h"
#include "tessellate/mesh_use/tss_mesh_eval.h"
#include "tessellate/mesh_use/tss_tri_strip.h"
#include "tessellate/query/tss_poly_uv.h"
#include "tessellate/tss_mesh.h"
#include "tss_holders.h"

namespace {

using tsstest::Mesh;

// Tests two consumers of finished tessellation meshes: the evaluator, which answers a point for a
// (u, v) through the mesh's polygons, and the sorter, which reorders triangles into strips. The
// meshes come from ks_tss_num_tri on a tilted plane or from hand_mesh, and because that plane is
// linear, plane_point gives the exact answer to compare with. Evaluator tests build an evaluator
// over a mesh and query it, or look into its buckets. Strip tests sort a mesh in place, then check
// its links and read the strips back from the new polygon order and flags. The holders free what a
// test built, also when an ASSERT leaves it early.
struct Eval {
    ks_tss_mesh_eval *e = nullptr;
    ~Eval() { ks_tss_dealloc_mesh_eval(&e); }
};

// The tilted plane z = 0.5 + 0.3 u over [0, nu] x [0, nv], x = u, y = v.
SurfacePtr tilted(int nu = 1, int nv = 1) { return srftest::unit_grid(nu, nv, 0.5, 0.0, 0.0, 0.3); }
std::array<double, 3> plane_point(double u, double v) { return {u, v, 0.5 + 0.3 * u}; }

// A mesh of the given triangles over the parameter points uv, each vertex
// at plane_point, twins set between edges running both ways.
KS_TSS_MESH *hand_mesh(const std::vector<std::array<double, 2>> &uv, const std::vector<std::vector<int>> &polys)
{
    KS_TSS_MESH *m = ks_tss_fetch_mesh(8, 24, 8);
    std::vector<ks_tss_vert *> V;
    for (const auto &p : uv) {
        ks_tss_vert *v = ks_tss_fetch_vert(m);
        const auto x = plane_point(p[0], p[1]);
        ks_tss_vert_set_xyz(v, x.data());
        ks_tss_mesh_add_vert(m, v);
        V.push_back(v);
    }
    std::map<std::pair<int, int>, ks_tss_edge *> edges;
    for (const auto &t : polys) {
        ks_tss_poly *p = ks_tss_fetch_poly(m);
        ks_tss_mesh_add_poly(m, p);
        const int k = static_cast<int>(t.size());
        for (int i = 0; i < k; ++i) {
            // The modulo closes the loop: in a triangle, i = 2 runs from t[2] back to t[0]. A
            // two-entry list {0, 2} gives the edges 0 to 2 and 2 to 0.
            const int a = t[i], b = t[(i + 1) % k];
            ks_tss_edge *e = ks_tss_fetch_edge(m);
            ks_tss_mesh_add_edge(m, e);
            ks_tss_poly_add_edge(p, e, nullptr);
            ks_tss_edge_set_vert(e, 0, V[a]);
            ks_tss_edge_set_vert(e, 1, V[b]);
            // The parameters are stored on the edge ends, not on the shared vertex, so two edges
            // meeting at a vertex hold separate copies. The parameter gap test depends on this
            // when it shifts one end alone.
            e->end[0].u = uv[a][0];
            e->end[0].v = uv[a][1];
            e->end[1].u = uv[b][0];
            e->end[1].v = uv[b][1];
            // The key is directed, so the two sides of a shared edge get separate entries. If two
            // polygons run an edge the same way, the later one takes the entry and the earlier one
            // gets no twin from the loop below.
            edges[{a, b}] = e;
        }
    }
    // Both directions are visited in turn, so each edge of a pair gets its own link to the other.
    // Twins can be set only now, when the edges of all polygons exist.
    for (auto &[key, e] : edges) {
        auto it = edges.find({key.second, key.first});
        if (it != edges.end())
            e->twin = it->second;
    }
    return m;
}

void expect_point(const double *got, double u, double v, const char *what)
{
    // A linear surface is reproduced by flat triangles without chord error, so 1e-12 has to cover
    // rounding alone.
    const auto want = plane_point(u, v);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], 1e-12) << what << " at " << u << ", " << v;
}

// ------------------------------------------------------------ evaluators

TEST(MeshEval, PlaneMeshGivesThePlaneInsideAndNothingOutside)
{
    SurfacePtr s = tilted(2, 1);
    Mesh m;
    ASSERT_EQ(ks_tss_num_tri(s.get(), 40, 0, &m.m), 0);
    for (int mode : {1, 2}) {
        Eval ev;
        ev.e = ks_tss_init_mesh_eval(m.m, s.get(), mode);
        ASSERT_NE(ev.e, nullptr);
        EXPECT_EQ(ev.e->face, nullptr);
        EXPECT_EQ(ev.e->num_poly, m.m->num_poly);
        EXPECT_EQ(ev.e->inline_max, 8);
        EXPECT_EQ(ev.e->poly_size, 13);
        EXPECT_DOUBLE_EQ(ev.e->uhi, 2.0);
        EXPECT_DOUBLE_EQ(ev.e->vhi, 1.0);
        for (int i = 0; i <= 40; ++i)
            for (int j = 0; j <= 20; ++j) {
                // i / 20 runs from 0 to 2 and j / 20 from 0 to 1, so the grid takes in the
                // domain's border and corners, which must count as inside.
                const double uv[2] = {i / 20.0, j / 20.0};
                double xyz[3];
                ASSERT_EQ(ks_tss_poly_uv_eval(ev.e, uv, xyz), 0) << mode << " " << uv[0] << " " << uv[1];
                expect_point(xyz, uv[0], uv[1], "dense");
            }
        // Every mesh vertex and the midpoint of every edge (shared edges
        // included) is found.
        ks_tss_edge *e = m.m->edge;
        for (int k = 0; k < m.m->num_edge; ++k, e = e->next) {
            // The far end, t = 1, needs no query of its own: polygons are closed loops, so it is
            // the start of the next edge.
            for (double t : {0.0, 0.5}) {
                const double uv[2] = {e->end[0].u + t * (e->end[1].u - e->end[0].u),
                                      e->end[0].v + t * (e->end[1].v - e->end[0].v)};
                double xyz[3];
                ASSERT_EQ(ks_tss_poly_uv_eval(ev.e, uv, xyz), 0) << mode << " " << uv[0] << " " << uv[1];
                expect_point(xyz, uv[0], uv[1], "edge");
            }
        }
        // One point beyond each of the four sides of [0, 2] x [0, 1], then one beyond a corner.
        const double outside[][2] = {{-0.5, 0.5}, {2.5, 0.5}, {1.0, -0.25}, {1.0, 1.5}, {-1.0, -1.0}};
        for (const auto &uv : outside) {
            // The 7.0 is a marker: a query that answers -1 must leave the caller's first
            // coordinate as it was.
            double xyz[3] = {7.0, 7.0, 7.0};
            EXPECT_EQ(ks_tss_poly_uv_eval(ev.e, uv, xyz), -1) << mode << " " << uv[0] << " " << uv[1];
            EXPECT_EQ(xyz[0], 7.0);
        }
        // NaN compares false with everything, so a range test written as "below low or above high"
        // would let it through. It has to be refused like a point outside.
        const double bad[][2] = {{NAN, 0.5}, {0.5, INFINITY}};
        for (const auto &uv : bad) {
            double xyz[3] = {7.0, 7.0, 7.0};
            EXPECT_EQ(ks_tss_poly_uv_eval(ev.e, uv, xyz), -1);
            EXPECT_EQ(xyz[0], 7.0);
        }
    }
}

TEST(MeshEval, PointOnTheSharedEdgeOfTwoTrianglesIsInside)
{
    SurfacePtr s = tilted();
    Mesh m;
    m.m = hand_mesh({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}});
    Eval ev;
    ev.e = ks_tss_init_mesh_eval(m.m, s.get(), 2);
    ASSERT_NE(ev.e, nullptr);
    // These values are exact in binary, so (t, t) lies exactly on the diagonal from (0, 0) to (1,
    // 1). The first and last are the diagonal's own ends.
    for (double t : {0.0, 0.125, 0.5, 0.75, 1.0}) {
        const double uv[2] = {t, t};
        double xyz[3];
        ASSERT_EQ(ks_tss_poly_uv_eval(ev.e, uv, xyz), 0) << t;
        expect_point(xyz, t, t, "diagonal");
    }
}

TEST(MeshEval, ModeZeroOnOnePolygonAnswersEverywhere)
{
    SurfacePtr s = tilted();
    Mesh m;
    m.m = hand_mesh({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}});
    Eval ev;
    ev.e = ks_tss_init_mesh_eval(m.m, s.get(), 0);
    ASSERT_NE(ev.e, nullptr);
    // The one map is the plane itself, so every answer is the plane point,
    // in the triangle, beside it and beyond the domain.
    const double pts[][2] = {{0.2, 0.2}, {0.9, 0.9}, {1.0, 1.0}, {-3.0, 0.5}, {4.0, 5.0}};
    for (const auto &uv : pts) {
        double xyz[3];
        ASSERT_EQ(ks_tss_poly_uv_eval(ev.e, uv, xyz), 0) << uv[0] << " " << uv[1];
        expect_point(xyz, uv[0], uv[1], "mode 0");
    }
    // Mode 2 on the same mesh: the point beside the triangle is outside.
    Eval ev2;
    ev2.e = ks_tss_init_mesh_eval(m.m, s.get(), 2);
    // Here u + v = 1.8 lies past the slanted side u + v = 1, yet the point is within the
    // triangle's extent [0, 1] x [0, 1]. A test of extents alone would wrongly accept it.
    const double uv[2] = {0.9, 0.9};
    double xyz[3];
    EXPECT_EQ(ks_tss_poly_uv_eval(ev2.e, uv, xyz), -1);
}

// Twelve triangles fanned around (0.5, 0.5).
KS_TSS_MESH *fan12()
{
    std::vector<std::array<double, 2>> uv{{0.5, 0.5}};
    std::vector<std::vector<int>> tris;
    for (int k = 0; k < 12; ++k) {
        const double a = 2 * M_PI * k / 12;
        uv.push_back({0.5 + 0.2 * std::cos(a), 0.5 + 0.2 * std::sin(a)});
        // Vertex 0 is the hub and 1 to 12 are the rim. The last triangle, k = 11, is {0, 12, 1},
        // which closes the fan, so all twelve meet at the hub.
        tris.push_back({0, 1 + k, 1 + (k + 1) % 12});
    }
    return hand_mesh(uv, tris);
}

TEST(MeshEval, TwelvePolygonsInABucketKeepEightInlineAndFourInOneBlock)
{
    SurfacePtr s = tilted();
    Mesh m;
    m.m = fan12();
    Eval ev;
    ev.e = ks_tss_init_mesh_eval(m.m, s.get(), 2);
    ASSERT_NE(ev.e, nullptr);
    int full = 0;
    for (int b = 0; b < ev.e->nu * ev.e->nv; ++b) {
        const ks_tss_eval_bucket &bk = ev.e->buckets[b];
        ASSERT_LE(bk.count, 12);
        // Up to eight indices fit in the bucket itself, so no overflow record may have been made
        // for it.
        if (bk.count <= 8) {
            EXPECT_EQ(bk.more, nullptr);
            continue;
        }
        ASSERT_EQ(bk.count, 12);
        ++full;
        ASSERT_NE(bk.more, nullptr);
        EXPECT_EQ(bk.more->count, 1);
        ASSERT_EQ(bk.more->first, bk.more->last);
        const ks_tss_eval_block *blk = bk.more->first;
        EXPECT_EQ(blk->size, 8);
        EXPECT_EQ(blk->next, nullptr);
        // Eight inline indices and the first four of the block fill twelve places. A set equal to
        // 0 to 11 therefore proves that none is missing and none is stored twice. The block's four
        // unused places must hold -1.
        std::set<int> seen(bk.index, bk.index + 8);
        for (int i = 0; i < 8; ++i)
            if (i < 4)
                seen.insert(blk->index[i]);
            else
                EXPECT_EQ(blk->index[i], -1);
        EXPECT_EQ(seen, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    }
    // Without this the loop could pass without having met a single crowded bucket.
    EXPECT_GT(full, 0);
    // Points in the crowded buckets are found in the right triangle.
    for (int k = 0; k < 12; ++k) {
        // The half step aims at the middle of triangle k, and radius 0.1 is half the rim's 0.2, so
        // the point is well inside that triangle and off the shared spokes.
        const double a = 2 * M_PI * (k + 0.5) / 12;
        const double uv[2] = {0.5 + 0.1 * std::cos(a), 0.5 + 0.1 * std::sin(a)};
        double xyz[3];
        ASSERT_EQ(ks_tss_poly_uv_eval(ev.e, uv, xyz), 0);
        expect_point(xyz, uv[0], uv[1], "fan");
    }
}

TEST(MeshEval, ModeOneCoveringPolygonGoesFirst)
{
    // Two triangles on the unit square: the grid is a few buckets each way,
    // and a bucket wholly inside one triangle's extent is covered by it.
    SurfacePtr s = tilted();
    Mesh m;
    m.m = hand_mesh({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2, 3}});
    Eval ev;
    ev.e = ks_tss_init_mesh_eval(m.m, s.get(), 1);
    ASSERT_NE(ev.e, nullptr);
    for (int b = 0; b < ev.e->nu * ev.e->nv; ++b) {
        // Both extents are the whole square: the first one covers every
        // bucket, and nothing is added after it.
        EXPECT_EQ(ev.e->buckets[b].covered, 1);
        EXPECT_EQ(ev.e->buckets[b].count, 1);
        EXPECT_EQ(ev.e->buckets[b].index[0], 0);
    }
}

TEST(MeshEval, EmptyAndShortPolygonsAndGridCap)
{
    SurfacePtr s = tilted();
    Mesh empty;
    empty.m = ks_tss_fetch_mesh(4, 4, 4);
    // A mesh without polygons gets the same answer as no mesh at all: no evaluator.
    EXPECT_EQ(ks_tss_init_mesh_eval(empty.m, s.get(), 2), nullptr);
    EXPECT_EQ(ks_tss_init_mesh_eval(nullptr, s.get(), 2), nullptr);

    // A two-edge polygon gets no map and no bucket place.
    Mesh m;
    // The short polygon sits between the two triangles, at index 1, so the checks also show that
    // skipping it does not shift the numbering: its place in maps stays, as null.
    m.m = hand_mesh({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 1, 2}, {0, 2}, {0, 2, 3}});
    Eval ev;
    ev.e = ks_tss_init_mesh_eval(m.m, s.get(), 2);
    ASSERT_NE(ev.e, nullptr);
    EXPECT_EQ(ev.e->maps[1], nullptr);
    for (int b = 0; b < ev.e->nu * ev.e->nv; ++b)
        for (int i = 0; i < ev.e->buckets[b].count && i < 8; ++i)
            EXPECT_NE(ev.e->buckets[b].index[i], 1);
    const double uv[2] = {0.5, 0.5};
    double xyz[3];
    ASSERT_EQ(ks_tss_poly_uv_eval(ev.e, uv, xyz), 0);
    expect_point(xyz, 0.5, 0.5, "short");

    // A sliver a millionth wide asks for a million columns: 4096 at most.
    Mesh thin;
    thin.m = hand_mesh({{0, 0}, {1e-6, 0.5}, {0, 1}}, {{0, 1, 2}});
    Eval et;
    et.e = ks_tss_init_mesh_eval(thin.m, s.get(), 2);
    ASSERT_NE(et.e, nullptr);
    EXPECT_EQ(et.e->nu, 4096);
    EXPECT_EQ(et.e->nv, 1);

    // The call sets the pointer to null, so the repeat below, and later the destructor of Eval,
    // find nothing to free. A null address is accepted too.
    ks_tss_dealloc_mesh_eval(&ev.e);
    EXPECT_EQ(ev.e, nullptr);
    ks_tss_dealloc_mesh_eval(&ev.e);
    ks_tss_dealloc_mesh_eval(nullptr);
}

TEST(MeshEval, RefusedAllocationsLeaveNothing)
{
    SurfacePtr s = tilted();
    Mesh m;
    // The fan is chosen because its crowded buckets need overflow storage, so those allocations
    // get their turn at being refused as well.
    m.m = fan12();
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        // Pass k refuses the allocation numbered k, counted from 0. The loop ends at the first
        // pass that refuses nothing, when k equals the number of allocations a full build makes.
        mem.fail_once(k);
        ks_tss_mesh_eval *ev = ks_tss_init_mesh_eval(m.m, s.get(), 2);
        const bool refused = mem.refusals() != 0;
        if (refused)
            EXPECT_EQ(ev, nullptr) << k;
        else
            ASSERT_NE(ev, nullptr);
        // After a refusal ev is null and this does nothing, so the live count below shows whether
        // the failed build cleaned up after itself.
        ks_tss_dealloc_mesh_eval(&ev);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_GT(k, 5); // record, arrays, maps, buckets, overflow
            break;
        }
    }
}

// ------------------------------------------------------------ strips

// Walks the strips from the head, checking the numbering and the shared
// edges; answers the strip lengths.
std::vector<int> walk_strips(KS_TSS_MESH *m)
{
    std::vector<int> lengths;
    std::set<ks_tss_poly *> seen;
    ks_tss_poly *s = nullptr, *e = nullptr, *prev_end = nullptr;
    // s and e carry the walk's state between calls: both null asks for the first strip, and
    // afterwards they must be passed back unchanged to get the next one.
    for (int len; (len = ks_tss_get_next_strip(m, &s, &e)) > 0;) {
        if (prev_end) {
            EXPECT_EQ(s, prev_end->next);
            // Numbers rise by 1 inside a strip and by 2 between strips: after a strip numbered 1,
            // 2, 3 the next starts at 5. The skipped number marks the break.
            EXPECT_EQ(s->flag, prev_end->flag + 2);
        } else {
            EXPECT_EQ(s, m->poly);
            EXPECT_EQ(s->flag, 1);
        }
        ks_tss_poly *p = s;
        for (int a = 1; a <= len; ++a, p = p->next) {
            EXPECT_TRUE(seen.insert(p).second);
            EXPECT_EQ(p->num_edge, 3);
            if (a > 1) {
                EXPECT_EQ(p->flag, p->prev->flag + 1);
                // Entered through its first edge, from the edge the one
                // before leaves by: index 1 after an odd position, 2 after
                // an even one.
                ks_tss_poly *q = p->prev;
                // Position a = 2 is entered from index 1 of the first triangle, a = 3 from index 2
                // of the second, and so on in turn.
                ks_tss_edge *out = (a - 1) % 2 == 1 ? q->edge->pnext : q->edge->pnext->pnext;
                EXPECT_EQ(p->edge->twin, out) << "position " << a;
            }
        }
        // p now stands one past the strip. As the polygons form a ring, p->prev is the strip's
        // last triangle even when p has wrapped round to the head.
        EXPECT_EQ(p->prev, e);
        lengths.push_back(len);
        prev_end = e;
    }
    EXPECT_EQ(static_cast<int>(seen.size()), m->num_poly);
    return lengths;
}

// Ring links, owners and counts are intact.
void expect_ring_sound(KS_TSS_MESH *m, int n)
{
    EXPECT_EQ(m->num_poly, n);
    ks_tss_poly *p = m->poly;
    // Stepping n times must lead back to the head, which the last check confirms; a ring that is
    // too short or too long would normally end elsewhere.
    for (int i = 0; i < n; ++i, p = p->next) {
        EXPECT_EQ(p->next->prev, p);
        ks_tss_edge *e = p->edge;
        for (int k = 0; k < p->num_edge; ++k, e = e->pnext)
            EXPECT_EQ(e->poly, p);
    }
    EXPECT_EQ(p, m->poly);
}

TEST(TriStrip, EmptyAndOneTriangle)
{
    EXPECT_EQ(ks_tss_tri_strip_sort(nullptr, 10), 0);
    Mesh empty;
    empty.m = ks_tss_fetch_mesh(4, 4, 4);
    EXPECT_EQ(ks_tss_tri_strip_sort(empty.m, 10), 0);
    ks_tss_poly *s = nullptr, *e = nullptr;
    EXPECT_EQ(ks_tss_get_next_strip(empty.m, &s, &e), 0);

    Mesh one;
    one.m = hand_mesh({{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}});
    EXPECT_EQ(ks_tss_tri_strip_sort(one.m, 10), 1);
    EXPECT_EQ(one.m->poly->flag, 1);
    EXPECT_EQ(ks_tss_get_next_strip(one.m, &s, &e), 1);
    EXPECT_EQ(s, one.m->poly);
    EXPECT_EQ(e, one.m->poly);
    EXPECT_EQ(ks_tss_get_next_strip(one.m, &s, &e), 0);
    ks_tss_poly *none = nullptr;
    // A start left from the last call with a null end stops the walk; it does not begin again at
    // the head.
    EXPECT_EQ(ks_tss_get_next_strip(one.m, &s, &none), 0);
}

TEST(TriStrip, PlaneMeshStripsVisitEveryTriangleOnce)
{
    SurfacePtr s = tilted();
    for (int max_len : {1000, 5, 2, 1}) {
        Mesh m;
        ASSERT_EQ(ks_tss_num_tri(s.get(), 32, 0, &m.m), 0);
        ASSERT_EQ(m.m->num_poly, 32);
        // Sorting may reorder polygons and change which edge is first, but it must not add or drop
        // edges or vertices.
        const int edges = m.m->num_edge, verts = m.m->num_vert;
        const int strips = ks_tss_tri_strip_sort(m.m, max_len);
        expect_ring_sound(m.m, 32);
        EXPECT_EQ(m.m->num_edge, edges);
        EXPECT_EQ(m.m->num_vert, verts);
        const std::vector<int> lengths = walk_strips(m.m);
        EXPECT_EQ(static_cast<int>(lengths.size()), strips) << max_len;
        int sum = 0;
        for (int len : lengths) {
            sum += len;
            // A strip may run one triangle past the limit: lengths up to 6 for 5, 3 for 2 and 2
            // for 1.
            EXPECT_LE(len, max_len == 1 ? 2 : max_len + 1) << max_len;
        }
        EXPECT_EQ(sum, 32) << max_len;
        if (max_len == 1000) {
            EXPECT_LT(strips, 32); // strips do grow on a regular grid
        }
        // The strips are ordered by the smallest v of their first triangle.
        double last_v = -1.0;
        ks_tss_poly *a = nullptr, *b = nullptr;
        while (ks_tss_get_next_strip(m.m, &a, &b) > 0) {
            double v;
            ks_tss_poly_get_v_min(a, &v);
            // Equal values are allowed, since triangles in the same row of the grid can share
            // their smallest v.
            EXPECT_GE(v, last_v);
            last_v = v;
        }
    }
}

// Two triangles of the unit square, the second to the lower right of the
// first.
struct TwoTriangles {
    Mesh m;
    ks_tss_poly *upper, *lower;
    ks_tss_edge *du, *dl; // the edges along the diagonal, upper's and lower's
    TwoTriangles()
    {
        m.m = hand_mesh({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{0, 2, 3}, {0, 1, 2}});
        upper = m.m->poly;
        lower = upper->next;
        // The upper triangle {0, 2, 3} starts with the diagonal 0 to 2; the lower one {0, 1, 2}
        // ends with it, as 2 to 0. Both are kept as pointers because sorting changes which edge
        // comes first, so they could not be found by position afterwards.
        du = upper->edge;
        dl = lower->edge->pnext->pnext;
    }
    ks_tss_edge *diag_upper() { return du; }
    ks_tss_edge *diag_lower() { return dl; }
};

TEST(TriStrip, TwoTrianglesToTheLowerRightMakeOneStrip)
{
    TwoTriangles t;
    ASSERT_EQ(t.diag_upper()->twin, t.diag_lower());
    EXPECT_EQ(ks_tss_tri_strip_sort(t.m.m, 10), 1);
    EXPECT_EQ(t.m.m->poly, t.upper);
    EXPECT_EQ(t.upper->flag, 1);
    EXPECT_EQ(t.lower->flag, 2);
    EXPECT_EQ(t.lower->edge, t.diag_lower());
    // A first triangle is left by its second edge. For the diagonal to be second, the upper
    // triangle must now start at 3 to 0, while the lower one, entered by the diagonal, starts with
    // it.
    EXPECT_EQ(t.upper->edge->pnext, t.diag_upper());
    EXPECT_EQ(walk_strips(t.m.m), std::vector<int>{2});
}

TEST(TriStrip, TrimmingEdgeOrParameterGapKeepsTrianglesApart)
{
    for (int which = 0; which < 3; ++which) {
        TwoTriangles t;
        if (which == 0) {
            t.diag_upper()->on_bnd = 1;
            t.diag_lower()->on_bnd = 1;
        } else {
            // The lower triangle's diagonal end off by the knot tolerance,
            // or by a hair less (which still joins).
            const double d = which == 1 ? KS_tol_knot : 0.5 * KS_tol_knot;
            // Only this end's u moves; the twin's matching end and the vertex position stay. The
            // two sides then disagree by d where they should meet.
            t.diag_lower()->end[0].u += d;
        }
        const int strips = ks_tss_tri_strip_sort(t.m.m, 10);
        // A gap of exactly the tolerance already separates the triangles, giving two strips, so
        // the comparison must be strict; half of it still gives one.
        EXPECT_EQ(strips, which == 2 ? 1 : 2) << which;
        expect_ring_sound(t.m.m, 2);
        const std::vector<int> lengths = walk_strips(t.m.m);
        EXPECT_EQ(static_cast<int>(lengths.size()), strips);
    }
}

TEST(TriStrip, RefusedArrayLeavesTheMeshAsItWas)
{
    SurfacePtr s = tilted();
    Mesh m;
    ASSERT_EQ(ks_tss_num_tri(s.get(), 32, 0, &m.m), 0);
    // Order, first edge and flag are what a sort rewrites, so these three are recorded to show
    // that a refused run changed none of them.
    std::vector<ks_tss_poly *> order;
    std::vector<ks_tss_edge *> firsts;
    std::vector<int> flags;
    ks_tss_poly *p = m.m->poly;
    for (int i = 0; i < 32; ++i, p = p->next) {
        order.push_back(p);
        firsts.push_back(p->edge);
        flags.push_back(p->flag);
    }
    {
        KsCountingMemory mem;
        mem.fail_once(0);
        EXPECT_EQ(ks_tss_tri_strip_sort(m.m, 10), -1);
        EXPECT_EQ(mem.refusals(), 1);
        EXPECT_EQ(mem.live(), 0u);
    }
    p = m.m->poly;
    for (int i = 0; i < 32; ++i, p = p->next) {
        EXPECT_EQ(p, order[i]);
        EXPECT_EQ(p->edge, firsts[i]);
        EXPECT_EQ(p->flag, flags[i]);
    }
    // The same mesh must still sort after the refused run, and the sort must release its working
    // memory on success too.
    KsCountingMemory mem;
    EXPECT_GT(ks_tss_tri_strip_sort(m.m, 10), 0);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
