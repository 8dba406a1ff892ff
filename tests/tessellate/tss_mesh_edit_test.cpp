// Mesh edits, parameter-space polygon queries and the array and curve
// exports, on small meshes laid over a plane whose point at (u, v) is
// (u, v, 0).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface_fixtures.h"
#include "tessellate/edit/tss_mesh_edit.h"
#include "tessellate/export/tss_mesh_export.h"
#include "tessellate/query/tss_poly_uv.h"
#include "tessellate/query/tss_poly_uv_internal.h"
#include "tessellate/setup/tss_setup.h"
#include "core/tolerance.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_mesh.h"
#include "curve/editing/curve_edit.h"
#include "topology_fixtures.h"

namespace {

using UV = std::pair<double, double>;

// A mesh over a surface from polygons given as rings of (u, v) corners;
// corners with equal (u, v) share a vertex and opposite edges become twins.
struct MeshBuild {
    // Stored in both ends of every edge poly() makes. The destructor returns only the mesh, so the
    // caller must keep this object alive for as long as the mesh is in use.
    ks_ob *obj;
    KS_TSS_MESH *mesh;
    // Keys compare as exact doubles, so a corner is shared only when each ring spells it with the
    // very same values.
    std::map<UV, ks_tss_vert *> verts;
    // Keyed by direction, start then end. When two rings lay the same directed edge, the later one
    // replaces the earlier entry.
    std::map<std::pair<UV, UV>, ks_tss_edge *> edges;

    // The one block size goes to all three arguments of the fetch; the refused-memory test passes
    // 1 so that each further record costs an allocation.
    MeshBuild(ks_ob *o, int block = 8) : obj(o), mesh(ks_tss_fetch_mesh(block, block, block)) {}
    ~MeshBuild() { ks_tss_return_mesh(&mesh); }

    // Gives back the vertex already made at p, or makes one at (u, v, 0), the point the plane has
    // at those parameters.
    ks_tss_vert *vert(UV p)
    {
        auto it = verts.find(p);
        if (it != verts.end())
            return it->second;
        ks_tss_vert *v = ks_tss_fetch_vert(mesh);
        const double xyz[3] = {p.first, p.second, 0.0};
        ks_tss_vert_set_xyz(v, xyz);
        // Must be read before the vertex is added: the count so far is the new vertex's zero-based
        // number, 0 for the first and 4 for the fifth. The split test expects a vertex made by the
        // split to carry on this numbering.
        v->flag = mesh->num_vert;
        ks_tss_mesh_add_vert(mesh, v);
        return verts[p] = v;
    }

    // Lays one edge per corner, from that corner to the next. Pass false for link_twins when rings
    // overlap or repeat an edge, as pairing by (u, v) alone would then join polygons that are not
    // meant to be neighbours.
    ks_tss_poly *poly(const std::vector<UV> &ring, bool link_twins = true)
    {
        ks_tss_poly *p = ks_tss_fetch_poly(mesh);
        ks_tss_mesh_add_poly(mesh, p);
        for (size_t k = 0; k < ring.size(); ++k) {
            // The modulo closes the ring: with four corners, k = 3 runs from ring[3] back to
            // ring[0].
            const UV a = ring[k], b = ring[(k + 1) % ring.size()];
            ks_tss_edge *e = ks_tss_fetch_edge(mesh);
            ks_tss_mesh_add_edge(mesh, e);
            ks_tss_poly_add_edge(p, e, nullptr);
            ks_tss_edge_set_vert(e, 0, vert(a));
            ks_tss_edge_set_vert(e, 1, vert(b));
            // Each end holds its own copy of the parameters besides the shared vertex, so a test
            // can move an end while the vertex stays where it is.
            e->end[0] = {obj, a.first, a.second, 0.0, 0.0};
            e->end[1] = {obj, b.first, b.second, 0.0, 0.0};
            // A neighbour walks the shared side the other way, so for (1,1)-(1,0) the key sought
            // is (1,0)-(1,1). It is found only if that neighbour was laid earlier; the later
            // polygon of a pair makes the link for both.
            auto tw = edges.find({b, a});
            if (link_twins && tw != edges.end())
                ks_tss_edge_set_twin(e, tw->second);
            // Recorded even when twins are not linked, so edge() finds it, and a later ring laid
            // with linking on can still pair with it.
            edges[{a, b}] = e;
        }
        return p;
    }

    // Throws when no ring laid this directed edge. Mesh edits do not update the map, so fetch the
    // edges a test needs before an edit that may remove them.
    ks_tss_edge *edge(UV a, UV b) { return edges.at({a, b}); }
};

// Owns the surface whose bare pointer ob() hands out. The tests declare it ahead of their
// MeshBuild so that it is destroyed after the mesh that refers to it.
struct Plane {
    SurfacePtr srf = srftest::unit_grid(4, 4);
    ks_ob *ob() { return reinterpret_cast<ks_ob *>(srf.get()); }
};

// Counts edges that have a twin, so one shared side adds 2, and checks on the way that each pair
// points at each other and runs in opposite directions. The walk is bounded by num_edge, not by a
// null next.
int twins_paired(KS_TSS_MESH *m)
{
    int n = 0;
    ks_tss_edge *e = m->edge;
    for (int k = 0; k < m->num_edge; ++k, e = e->next)
        if (e->twin) {
            EXPECT_EQ(e->twin->twin, e);
            EXPECT_EQ(e->twin->vert[0], e->vert[1]);
            EXPECT_EQ(e->twin->vert[1], e->vert[0]);
            ++n;
        }
    return n;
}

} // namespace

// Two unit squares have 6 vertices and 8 edges. Splitting the shared side adds one vertex and one
// edge on each side of it, giving 7 and 10, and the two halves with their twins make four paired
// edges.
TEST(TssEdgeSplit, TwinnedEdgeGivesFourPairedPieces)
{
    Plane pl;
    MeshBuild b(pl.ob());
    ks_tss_poly *left = b.poly({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    b.poly({{1, 0}, {2, 0}, {2, 1}, {1, 1}});
    ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(b.mesh)), 0);
    ks_tss_obp ctx;
    ks_tss_obp_init(pl.ob(), &ctx);
    ks_tss_edge *shared = b.edge({1, 0}, {1, 1});
    const int nv = b.mesh->num_vert, ne = b.mesh->num_edge;
    ASSERT_EQ(ks_tss_edge_split(&ctx, nullptr, b.mesh, left, shared, nullptr, 1.0, 0.25, 0.0, 0.0), 0);
    EXPECT_EQ(b.mesh->num_vert, nv + 1);
    EXPECT_EQ(b.mesh->num_edge, ne + 2);
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(b.mesh)), 0);
    EXPECT_EQ(twins_paired(b.mesh), 4);
    EXPECT_EQ(left->num_edge, 5);
    // The split edge keeps its start and now ends at the new vertex, where its successor begins.
    // Its twin runs backwards, from (1, 0.25) to (1, 0), which is why the twin's first end has v =
    // 0.25.
    ks_tss_vert *w = shared->vert[1];
    EXPECT_EQ(w->xyz[0], 1.0);
    EXPECT_EQ(w->xyz[1], 0.25);
    EXPECT_EQ(w->xyz[2], 0.0);
    EXPECT_EQ(w->flag, nv);
    EXPECT_EQ(shared->pnext->vert[0], w);
    EXPECT_EQ(shared->pnext->end[0].v, 0.25);
    EXPECT_EQ(shared->twin->end[0].v, 0.25);
}

TEST(TssEdgeSplit, CallbackPlacesTheVertexAndBorderEdgesSplitAlone)
{
    Plane pl;
    MeshBuild b(pl.ob());
    ks_tss_poly *p = b.poly({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    ks_tss_obp ctx;
    ks_tss_obp_init(pl.ob(), &ctx);
    // Captures nothing and reaches its call counter through the user pointer. A z of 5 is off the
    // plane, so finding it in the new vertex proves that the point came from here and not from
    // evaluating the surface.
    auto cb = [](void *user, double u, double v, double *xyz) {
        ++*static_cast<int *>(user);
        xyz[0] = u;
        xyz[1] = v;
        xyz[2] = 5.0;
        return 0;
    };
    int calls = 0;
    ks_tss_edge *e = b.edge({0, 0}, {1, 0});
    ASSERT_EQ(ks_tss_edge_split_srf_cb(&ctx, nullptr, b.mesh, p, e, nullptr, 0.5, 0.0, 0.0, 0.0, cb, &calls), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(e->vert[1]->xyz[2], 5.0);
    // With no twin to divide, the split adds a single edge, 4 to 5.
    EXPECT_EQ(b.mesh->num_edge, 5);
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(b.mesh)), 0);
    // A parameter that is not a number is refused with -1, and the count shows that no edge was
    // added before the refusal.
    EXPECT_EQ(ks_tss_edge_split(&ctx, nullptr, b.mesh, p, e, nullptr, NAN, 0.0, 0.0, 0.0), -1);
    EXPECT_EQ(b.mesh->num_edge, 5);
}

TEST(TssEdgeSplit, RefusedMemoryLeavesTheMeshWhole)
{
    Plane pl;
    // Each pass refuses a later allocation on a fresh mesh, until a pass ends with nothing
    // refused. That last pass checks the full split, so the test need not know how many
    // allocations a split makes.
    for (long k = 0;; ++k) {
        // Declared outside the inner block so that the mesh has already been returned when live()
        // is read below.
        KsCountingMemory mem;
        bool refused;
        {
            // Blocks of one record: every record the split takes needs a
            // new block.
            MeshBuild b(pl.ob(), 1);
            b.poly({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
            ks_tss_poly *right = b.poly({{1, 0}, {2, 0}, {2, 1}, {1, 1}});
            ks_tss_obp ctx;
            ks_tss_obp_init(pl.ob(), &ctx);
            const int nv = b.mesh->num_vert, ne = b.mesh->num_edge;
            // Armed only once the mesh and the context are ready, so that the refusal falls on the
            // split and not on the building of its input.
            mem.fail_once(k);
            const int rc =
                ks_tss_edge_split(&ctx, nullptr, b.mesh, right, b.edge({1, 1}, {1, 0}), nullptr, 1.0, 0.5, 0, 0);
            refused = mem.refusals() > 0;
            if (refused) {
                // A failed split must report -1 and leave both counts as they were; the check
                // below then confirms that the links are intact too.
                EXPECT_EQ(rc, -1) << k;
                EXPECT_EQ(b.mesh->num_vert, nv) << k;
                EXPECT_EQ(b.mesh->num_edge, ne) << k;
            } else {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(b.mesh->num_edge, ne + 2);
            }
            EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(b.mesh)), 0) << k;
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

TEST(TssEdgeSplit, GridPointVersion)
{
    Plane pl;
    MeshBuild b(pl.ob());
    ks_tss_poly *p = b.poly({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    b.poly({{0, 1}, {1, 1}, {1, 2}, {0, 2}});
    // The point's z of 7 is off the plane, so the new vertex shows whether the grid entry was
    // used. The grid is 1 by 1, and the indices 0, 0 passed to the split pick this point.
    double pt[3] = {0.5, 1.0, 7.0};
    double *row[1] = {pt};
    double **grid[1] = {row};
    ks_tss_edge *e = b.edge({1, 1}, {0, 1});
    e->on_bnd = 1;
    ASSERT_EQ(ks_tss_edge_split_ij(pl.ob(), nullptr, b.mesh, p, e, 0.5, 1.0, 0, 0, grid), 0);
    EXPECT_EQ(e->vert[1]->xyz[2], 7.0);
    // The boundary mark set on the edge before the split is not carried over to the new half.
    EXPECT_EQ(e->pnext->on_bnd, 0);
    EXPECT_EQ(twins_paired(b.mesh), 4);
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(b.mesh)), 0);
}

TEST(TssEdgeContract, TrianglesOnlyBorderEdgeCollapsesIt)
{
    Plane pl;
    MeshBuild b(pl.ob());
    // Triangle T with its border edge (0,0)-(2,0) and two neighbours.
    ks_tss_poly *t = b.poly({{0, 0}, {2, 0}, {1, 1}});
    b.poly({{2, 0}, {3, 1}, {1, 1}});
    b.poly({{0, 0}, {1, 1}, {0, 2}});
    ASSERT_EQ(ks_check(reinterpret_cast<ks_ob *>(b.mesh)), 0);
    ks_tss_edge *e = b.edge({0, 0}, {2, 0});
    ASSERT_EQ(e->twin, nullptr);
    // Fetched beforehand: n1 faces T's edge (2,0)-(1,1) and n2 faces T's edge (1,1)-(0,0). These
    // two edges of T vanish with it, which leaves n1 and n2 without their old partners.
    ks_tss_edge *n1 = b.edge({1, 1}, {2, 0}), *n2 = b.edge({0, 0}, {1, 1});
    // All three edges of T go, 9 down to 6, and that number is the result. The caller's pointer is
    // set to null because its edge no longer exists.
    ASSERT_EQ(ks_tss_edge_contract(&e, 0, b.mesh), 3);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(b.mesh->num_poly, 2);
    EXPECT_EQ(b.mesh->num_vert, 4);
    EXPECT_EQ(b.mesh->num_edge, 6);
    // T is only compared by address here and not read, since it has been taken out of the mesh.
    ks_tss_poly *q = b.mesh->poly;
    for (int k = 0; k < b.mesh->num_poly; ++k, q = q->next)
        EXPECT_NE(q, t);
    // The neighbours' edges that faced T are now each other's twins.
    EXPECT_EQ(n1->twin, n2);
    // n1 used to end at (2,0); it now ends at the vertex of (0,0), the one that survives when 0 is
    // passed for the contraction.
    EXPECT_EQ(n1->vert[1], b.verts.at({0, 0}));
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(b.mesh)), 0);
}

TEST(TssEdgeContract, TwinnedEdgeCountsTheTwin)
{
    Plane pl;
    MeshBuild b(pl.ob());
    b.poly({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    b.poly({{1, 0}, {2, 0}, {2, 1}, {1, 1}});
    ks_tss_edge *e = b.edge({1, 0}, {1, 1});
    // Each square loses one side and becomes a triangle, so no polygon disappears. The result 2 is
    // the edge plus its twin, 8 edges down to 6, and the two end vertices merge into one.
    EXPECT_EQ(ks_tss_edge_contract(&e, 1, b.mesh), 2);
    EXPECT_EQ(b.mesh->num_vert, 5);
    EXPECT_EQ(b.mesh->num_edge, 6);
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(b.mesh)), 0);
}

TEST(TssPolySplit, EdgesMoveToTheNewPolygonOneLevelUp)
{
    Plane pl;
    MeshBuild b(pl.ob());
    ks_tss_poly *p = b.poly({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    ks_tss_edge *first = b.edge({1, 0}, {1, 1}), *last = b.edge({1, 1}, {0, 1});
    // The run from first to last moves as it is and no closing edge is added: the four edges are
    // merely shared out, two to each polygon.
    ASSERT_EQ(ks_tss_poly_split_in_two(b.mesh, p, first, last), 0);
    EXPECT_EQ(b.mesh->num_poly, 2);
    ks_tss_poly *q = p->next;
    EXPECT_EQ(q->num_edge, 2);
    EXPECT_EQ(p->num_edge, 2);
    EXPECT_EQ(q->edge, first);
    EXPECT_EQ(first->pnext, last);
    EXPECT_EQ(first->poly, q);
    EXPECT_EQ(p->level, 1);
    EXPECT_EQ(q->level, 1);
    EXPECT_EQ(b.mesh->max_level, 1);
    EXPECT_EQ(q->flag, 1);
}

TEST(TssPolySplit, EveryRunOfAHexagonMovesInRingOrder)
{
    // Every run of a hexagon's ring (every start, every length, the whole
    // ring too, runs through the polygon's first edge included) moves to
    // the new polygon in ring order from its first edge; the polygon keeps
    // the others in their order, from its first edge or, when the run held
    // it, from the edge after the run.
    Plane pl;
    const std::vector<UV> ring = {{0, 0}, {1, 0}, {2, 0.5}, {2, 1.5}, {1, 2}, {0, 1}};
    const int n = static_cast<int>(ring.size());
    // Heads 0 and 3, six starts and six lengths make 72 splits, each on a mesh of its own because
    // a split alters the ring.
    for (int head = 0; head < n; head += 3)
        for (int start = 0; start < n; ++start)
            for (int len = 1; len <= n; ++len) {
                MeshBuild b(pl.ob());
                ks_tss_poly *p = b.poly(ring, false);
                std::vector<ks_tss_edge *> e(n);
                for (int k = 0; k < n; ++k)
                    e[k] = b.edge(ring[k], ring[(k + 1) % n]);
                // Changes which edge the polygon counts as its first without touching the ring, so
                // runs can begin before, at or after it.
                p->edge = e[head];
                // The last edge wraps round the ring: start 4 with length 3 ends at (4 + 3 - 1) %
                // 6 = 0, the run 4, 5, 0. Length 1 passes the same edge as first and last.
                ASSERT_EQ(ks_tss_poly_split_in_two(b.mesh, p, e[start], e[(start + len - 1) % n]), 0);
                ks_tss_poly *q = p->next;
                std::vector<ks_tss_edge *> want_q, want_p;
                bool held = false;
                for (int k = 0; k < len; ++k) {
                    want_q.push_back(e[(start + k) % n]);
                    held = held || (start + k) % n == head;
                }
                // With head 0 and the run 4, 5, 0 the head has moved away, so the polygon should
                // start at (4 + 3) % 6 = 1 and keep 1, 2, 3. With head 3 it stays first and the
                // rest is 3, 1, 2.
                const int from = held ? (start + len) % n : head;
                for (int k = 0; k < n; ++k) {
                    const int i = (from + k) % n;
                    if (std::find(want_q.begin(), want_q.end(), e[i]) == want_q.end())
                        want_p.push_back(e[i]);
                }
                const std::string at = std::to_string(head) + " " + std::to_string(start) + " " + std::to_string(len);
                // Collects the edges in ring order, checking the back link and the owner of each.
                // It takes num_edge steps, after which it must stand on the first edge again; a
                // ring that is too short or too long fails there.
                const auto walk = [](ks_tss_poly *x) {
                    std::vector<ks_tss_edge *> got;
                    ks_tss_edge *y = x->edge;
                    for (int k = 0; y && k < x->num_edge; ++k, y = y->pnext) {
                        got.push_back(y);
                        EXPECT_EQ(y->pnext->pprev, y);
                        EXPECT_EQ(y->poly, x);
                    }
                    if (y) {
                        EXPECT_EQ(y, x->edge); // the ring closes
                    }
                    return got;
                };
                EXPECT_EQ(q->num_edge, len) << at;
                EXPECT_EQ(walk(q), want_q) << at;
                EXPECT_EQ(p->num_edge, n - len) << at;
                if (len == n) {
                    // Once the whole ring has moved, nothing is left to walk, and the first edge
                    // must be null instead of pointing into the new polygon's ring.
                    EXPECT_EQ(p->edge, nullptr) << at;
                } else {
                    EXPECT_EQ(walk(p), want_p) << at;
                }
                EXPECT_EQ(p->level, 1);
                EXPECT_EQ(q->level, 1);
            }
}

TEST(TssPolyConnect, TwoSeparateSquaresGiveTwoLoops)
{
    Plane pl;
    MeshBuild b(pl.ob());
    // One polygon holding two disjoint squares, their edges interleaved.
    const std::vector<std::pair<UV, UV>> order = {
        {{0, 0}, {1, 0}}, {{3, 0}, {4, 0}}, {{1, 1}, {0, 1}}, {{4, 1}, {3, 1}},
        {{1, 0}, {1, 1}}, {{4, 0}, {4, 1}}, {{0, 1}, {0, 0}}, {{3, 1}, {3, 0}}};
    // Built by hand because poly() lays edges that already follow each other, while here
    // neighbours in the ring must not meet, so that the connecting has real sorting to do.
    ks_tss_poly *p = ks_tss_fetch_poly(b.mesh);
    ks_tss_mesh_add_poly(b.mesh, p);
    for (const auto &s : order) {
        ks_tss_edge *e = ks_tss_fetch_edge(b.mesh);
        ks_tss_mesh_add_edge(b.mesh, e);
        ks_tss_poly_add_edge(p, e, nullptr);
        ks_tss_edge_set_vert(e, 0, b.vert(s.first));
        ks_tss_edge_set_vert(e, 1, b.vert(s.second));
        e->end[0] = {b.obj, s.first.first, s.first.second, 0, 0};
        e->end[1] = {b.obj, s.second.first, s.second.second, 0, 0};
    }
    ks_tss_edge *out = nullptr;
    // The result is the number of closed loops found, here 2, and out receives the last edge of
    // the first loop, as checked in run 0.
    ASSERT_EQ(ks_tss_poly_connect_edges(p, &out), 2);
    // Every edge of each run of four starts where the one before ends.
    ks_tss_edge *e = p->edge;
    for (int run = 0; run < 2; ++run) {
        ks_tss_edge *start = e;
        // Three steps test the joints inside a loop of four; the two checks after the loop test
        // the fourth joint, from the last edge back to the start.
        for (int k = 0; k < 3; ++k, e = e->pnext) {
            EXPECT_EQ(e->end[1].u, e->pnext->end[0].u);
            EXPECT_EQ(e->end[1].v, e->pnext->end[0].v);
        }
        EXPECT_EQ(e->end[1].u, start->end[0].u);
        EXPECT_EQ(e->end[1].v, start->end[0].v);
        if (run == 0) {
            EXPECT_EQ(out, e);
        }
        e = e->pnext;
    }
    // After two runs of four the walk is back at the first edge, so the eight edges still form one
    // ring and none was lost.
    EXPECT_EQ(e, p->edge);
    EXPECT_EQ(p->num_edge, 8);
}

TEST(TssPolyConnect, SmallCases)
{
    Plane pl;
    MeshBuild b(pl.ob());
    // Fetched but not added to the mesh or given edges: a polygon with nothing to connect has 0
    // loops, which is different from the -1 for a chain that does not close.
    ks_tss_poly *empty = ks_tss_fetch_poly(b.mesh);
    ks_tss_edge *out = nullptr;
    EXPECT_EQ(ks_tss_poly_connect_edges(empty, &out), 0);
    ks_tss_poly *open = b.poly({{0, 0}, {1, 0}, {1, 1}});
    // Break the ring: the last edge ends away from the first start.
    open->edge->pprev->end[1].u = 0.5;
    EXPECT_EQ(ks_tss_poly_connect_edges(open, &out), -1);
    ks_tss_poly *sq = b.poly({{2, 0}, {3, 0}, {3, 1}, {2, 1}});
    EXPECT_EQ(ks_tss_poly_connect_edges(sq, &out), 1);
    EXPECT_EQ(out, sq->edge->pprev);
}

TEST(TssPolyQueries, CentroidCounterClockwiseAndClockwise)
{
    Plane pl;
    MeshBuild b(pl.ob());
    struct {
        std::vector<UV> ring;
        double u, v;
    } const cases[] = {
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.5, 0.5},
        {{{0, 1}, {1, 1}, {1, 0}, {0, 0}}, 0.5, 0.5},
        // A rectangle with a fifth corner on its base: area centroid (2, 0.5)
        // counter-clockwise, the mean of the five corners clockwise.
        {{{0, 0}, {1, 0}, {4, 0}, {4, 1}, {0, 1}}, 2.0, 0.5},
        {{{0, 1}, {4, 1}, {4, 0}, {1, 0}, {0, 0}}, 1.8, 0.4},
    };
    // Twins stay unlinked because these rings lie on top of each other and repeat the same sides
    // in both directions.
    for (const auto &c : cases) {
        ks_tss_poly *p = b.poly(c.ring, false);
        double u = -1, v = -1;
        ks_tss_poly_get_uv_centroid(p, &u, &v);
        EXPECT_NEAR(u, c.u, 1e-14);
        EXPECT_NEAR(v, c.v, 1e-14);
    }
    double u = -1, v = -1;
    // A polygon without edges has no corners to average; it gives (0, 0), overwriting the -1 put
    // in beforehand.
    ks_tss_poly_get_uv_centroid(ks_tss_fetch_poly(b.mesh), &u, &v);
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 0.0);
}

TEST(TssPolyQueries, ExtentConvexityAndInclusion)
{
    Plane pl;
    MeshBuild b(pl.ob());
    // An L shape: not convex.
    ks_tss_poly *L = b.poly({{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}}, false);
    double a, c, d, e;
    ks_tss_poly_get_uv_maxmin(L, &a, &c, &d, &e);
    EXPECT_EQ(a, 0.0);
    EXPECT_EQ(c, 2.0);
    EXPECT_EQ(d, 0.0);
    EXPECT_EQ(e, 2.0);
    EXPECT_EQ(ks_tss_q_poly_uv_convex(L), 0);
    ks_tss_poly *sq = b.poly({{3, 0}, {4, 0}, {4, 1}, {3, 1}}, false);
    EXPECT_EQ(ks_tss_q_poly_uv_convex(sq), 1);
    double um;
    ks_tss_poly_get_u_min(sq, &um);
    EXPECT_EQ(um, 3.0);
    // The point (1.5, 1.5) lies in the bounding box but in the quarter the L lacks, so the box
    // alone cannot answer. The last two points lie outside the box.
    struct {
        double u, v;
        int in;
    } const pts[] = {{0.5, 0.5, 1}, {1.5, 0.5, 1}, {1.5, 1.5, 0}, {0.5, 1.5, 1},
                     {1.0, 0.5, 1}, // u of an edge start, v of none: ray along v
                     {-0.5, 0.5, 0}, {0.5, 2.5, 0}};
    // The inside test with the box worked out once by its caller answers
    // alike; with a null polygon or a point not finite, 0.
    const double box[4] = {a, c, d, e};
    for (const auto &q : pts) {
        EXPECT_EQ(ks_tss_q_uv_in_poly(L, q.u, q.v), q.in) << q.u << " " << q.v;
        EXPECT_EQ(tss_poly::uv_in_poly_boxed(L, q.u, q.v, box), q.in) << q.u << " " << q.v;
    }
    EXPECT_EQ(tss_poly::uv_in_poly_boxed(nullptr, 0.5, 0.5, box), 0);
    EXPECT_EQ(tss_poly::uv_in_poly_boxed(L, std::nan(""), 0.5, box), 0);
    EXPECT_EQ(tss_poly::uv_in_poly_boxed(L, 0.5, INFINITY, box), 0);
    // The nearest value wins: 2.6 is closer to 3 than to 2, and 1.4 is closer to 1 than to 2.
    EXPECT_EQ(ks_tss_mesh_get_near_knot(0, 2.6, b.mesh), 3.0);
    EXPECT_EQ(ks_tss_mesh_get_near_knot(1, 1.4, b.mesh), 1.0);
}

TEST(TssPolyQueries, StarShaped)
{
    Plane pl;
    MeshBuild b(pl.ob());
    ks_tss_poly *p = b.poly({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, false);
    ks_tss_obp ctx;
    ks_tss_obp_init(pl.ob(), &ctx);
    double xyz[3] = {0, 0, 0};
    // From the centre every corner is in view, and xyz receives the surface point there. The
    // points below must fail: two are corners and one has u = 3, beyond the square's 2.
    EXPECT_EQ(ks_tss_q_poly_star_shaped(&ctx, p, 1.0, 1.0, xyz), 1);
    EXPECT_EQ(xyz[0], 1.0);
    EXPECT_EQ(xyz[1], 1.0);
    EXPECT_EQ(ks_tss_q_poly_star_shaped(&ctx, p, 0.0, 0.0, xyz), 0); // on a vertex
    EXPECT_EQ(ks_tss_q_poly_star_shaped(&ctx, p, 2.0, 2.0, xyz), 0);
    EXPECT_EQ(ks_tss_q_poly_star_shaped(&ctx, p, 3.0, 1.0, xyz), 0); // outside
}

TEST(TssVlist, NormalisedParametersAndIndices)
{
    // Maps u in [2, 4] and v in [0, 1] to (u, v, 0), so normalised and plain u differ while a
    // vertex still shows its parameters in its coordinates.
    SurfacePtr srf = srftest::surface(3, 1, 1, {2, 4}, {0, 1}, {2, 0, 0, 4, 0, 0, 2, 1, 0, 4, 1, 0});
    ks_ob *ob = reinterpret_cast<ks_ob *>(srf.get());
    MeshBuild b(ob);
    b.poly({{2, 0}, {3, 0}, {3, 1}, {2, 1}});
    b.poly({{3, 0}, {4, 0}, {4, 1}, {3, 1}});
    // Reuses two corners and adds one, hence 7 vertices and 4 + 4 + 3 = 11 corners in all. Its
    // side (4,0)-(3,0) would pair with the second square's base, so linking is off.
    b.poly({{3, 0}, {3.5, 0.5}, {4, 0}}, false);
    int nv, np, ne;
    ks_tss_vert **V;
    ks_tss_end **E;
    int *ps, *pn, *ev;
    double *U, *W;
    ASSERT_EQ(ks_tss_vlist_vpar(ob, b.mesh, &nv, &V, &E, &np, &ps, &pn, &ne, &ev, &U, &W, 1), 0);
    EXPECT_EQ(nv, 7);
    EXPECT_EQ(np, 3);
    EXPECT_EQ(ne, 11);
    // Each polygon's corners are a run in the flat arrays: ps holds where it starts and pn how
    // long it is, so the triangle fills entries 8 to 10.
    EXPECT_EQ(std::vector<int>(ps, ps + np), (std::vector<int>{0, 4, 8}));
    EXPECT_EQ(std::vector<int>(pn, pn + np), (std::vector<int>{4, 4, 3}));
    for (int k = 0; k < ne; ++k) {
        EXPECT_GE(U[k], 0.0);
        EXPECT_LE(U[k], 1.0);
        EXPECT_GE(W[k], 0.0);
        EXPECT_LE(W[k], 1.0);
        // Corner k is described three ways that must agree: its end record E[k], its normalised
        // pair U[k], W[k], and the vertex that ev[k] picks from V. For u = 3 the normalised value
        // is (3 - 2) / 2 = 0.5.
        EXPECT_EQ(U[k], (E[k]->u - 2.0) / 2.0);
        EXPECT_EQ(W[k], E[k]->v);
        EXPECT_EQ(V[ev[k]]->xyz[0], E[k]->u);
        EXPECT_EQ(V[ev[k]]->xyz[1], E[k]->v);
    }
    EXPECT_EQ(U[1], 0.5);
    // Releases the first set of arrays before the same variables are filled again below; the
    // pointers come back null.
    ks_tss_vlist_vpar_dealloc(nv, &V, &E, np, &ps, &pn, ne, &ev, &U, &W);
    EXPECT_EQ(V, nullptr);
    EXPECT_EQ(U, nullptr);

    // With 0 as the last argument the parameters are not normalised, so the same corner now reads
    // 3.0 instead of 0.5.
    ASSERT_EQ(ks_tss_vlist(ob, b.mesh, &nv, &V, &np, &ps, &pn, &ne, &ev, &U, &W, 0), 0);
    EXPECT_EQ(U[1], 3.0);
    ks_tss_vlist_dealloc(nv, &V, np, &ps, &pn, ne, &ev, &U, &W);
}

TEST(TssVlist, RefusedMemoryGivesNothing)
{
    Plane pl;
    MeshBuild b(pl.ob());
    b.poly({{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    b.poly({{1, 0}, {2, 0}, {2, 1}, {1, 1}});
    for (long k = 0;; ++k) {
        // Made after the mesh and gone before it, so the balance checked below concerns the lists
        // alone.
        KsCountingMemory mem;
        int nv, np, ne;
        // Left unset on purpose to the test's benefit: the null checks after a refusal pass only
        // if the call itself writes these outputs.
        ks_tss_vert **V;
        int *ps, *pn, *ev;
        double *U, *W;
        mem.fail_once(k);
        const int rc = ks_tss_vlist(pl.ob(), b.mesh, &nv, &V, &np, &ps, &pn, &ne, &ev, &U, &W, 1);
        const bool refused = mem.refusals() > 0;
        if (refused) {
            EXPECT_EQ(rc, -1) << k;
            EXPECT_EQ(V, nullptr);
            EXPECT_EQ(U, nullptr);
            EXPECT_EQ(ne, 0);
        } else {
            ASSERT_EQ(rc, 0);
            ks_tss_vlist_dealloc(nv, &V, np, &ps, &pn, ne, &ev, &U, &W);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (!refused)
            break;
    }
}

TEST(TssCrvL, LinesAndCirclesForZeroLengthEdges)
{
    Plane pl;
    MeshBuild b(pl.ob());
    ks_tss_poly *p = b.poly({{1, 1}, {2, 1}, {2, 2}}, false);
    // Collapse the last edge's end onto its start: (2, 2) -> (2, 2) in both
    // spaces.
    ks_tss_edge *z = p->edge->pprev;
    // Both the parameters and the vertex are collapsed, because the 2D curves come from the former
    // and the 3D ones from the latter.
    z->end[1] = z->end[0];
    ks_tss_edge_set_vert(z, 1, z->vert[0]);
    for (int dim : {2, 3}) {
        ks_crvs_list *L = ks_tss_mesh_crvL_linear(dim, b.mesh);
        ASSERT_NE(L, nullptr);
        ASSERT_EQ(L->n, 1);
        ks_curve *c = L->crvs0->crv;
        ASSERT_EQ(c->nbs, 3);
        ks_spline *bs = c->bs0;
        // First edge: the line from (1, 1) to (2, 1).
        double dom[2];
        ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(bs), dom), 0);
        for (double f : {0.0, 0.3, 1.0}) {
            double P[3] = {0, 0, 0};
            // At a fraction f of the spline's domain the point should be (1 + f, 1), so f = 0.3
            // gives (1.3, 1).
            ks_eval1_0(dom[0] + f * (dom[1] - dom[0]), reinterpret_cast<ks_ob *>(bs), P);
            EXPECT_NEAR(P[0], 1.0 + f, 1e-12);
            EXPECT_NEAR(P[1], 1.0, 1e-12);
        }
        // Third: a circle about (2, 2).
        ks_spline *circle = bs->next->next;
        // The circle standing in for an edge without length has a radius that depends on the
        // dimension asked for, ten times larger in space than in parameter space.
        const double r = dim == 2 ? 0.001 : 0.01;
        ASSERT_EQ(ks_domain(reinterpret_cast<ks_ob *>(circle), dom), 0);
        // Sixteen even steps from the start of the domain; its end is left out because it would
        // repeat the first point of a closed circle.
        for (int k = 0; k < 16; ++k) {
            double P[3] = {0, 0, 0};
            ks_eval1_0(dom[0] + k * (dom[1] - dom[0]) / 16, reinterpret_cast<ks_ob *>(circle), P);
            double d2 = (P[0] - 2) * (P[0] - 2) + (P[1] - 2) * (P[1] - 2);
            if (dim == 3)
                d2 += P[2] * P[2];
            EXPECT_NEAR(std::sqrt(d2), r, 1e-12) << dim << " " << k;
        }
        ks_ob *o = reinterpret_cast<ks_ob *>(L);
        ks_delete(&o);
    }
    EXPECT_EQ(ks_tss_mesh_crvL_linear(4, b.mesh), nullptr);
}

TEST(TssSetupRtol, FtolFromTheObjectsSize)
{
    // A 4 x 4 plane: diagonal sqrt(32), control rows 4 long in both
    // directions, so ftol = min(1, sqrt(32) / 4) x d = x d.
    SurfacePtr plane = srftest::unit_grid(4, 4);
    ks_tss_setup *s = ks_tss_fetch_setup();
    const double d = std::sqrt(32.0);
    // The diagonal is about 5.657, so a relative 0.01 gives about 0.0566, both as the result and
    // as the stored ftol.
    EXPECT_NEAR(ks_tss_setup_subd_crit_rtol(s, reinterpret_cast<ks_ob *>(plane.get()), 0.01), 0.01 * d, 1e-12);
    EXPECT_EQ(s->use_ftol, 1);
    EXPECT_NEAR(s->ftol, 0.01 * d, 1e-12);
    // Below KS_tol_dist the stored value is raised, the answer is not.
    const double tiny = 1e-9;
    EXPECT_NEAR(ks_tss_setup_subd_crit_rtol(s, reinterpret_cast<ks_ob *>(plane.get()), tiny), tiny * d, 1e-20);
    EXPECT_EQ(s->ftol, KS_tol_dist);
    ks_tss_return_setup(&s);

    // An object whose box is a point changes nothing.
    SurfacePtr dot = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3});
    // All four control points coincide, so the diagonal is zero and there is no size to scale by.
    // The result is 0, and the fresh setup keeps its ftol of 0.001 switched off.
    s = ks_tss_fetch_setup();
    EXPECT_EQ(ks_tss_setup_subd_crit_rtol(s, reinterpret_cast<ks_ob *>(dot.get()), 0.01), 0.0);
    EXPECT_EQ(s->use_ftol, 0);
    EXPECT_EQ(s->ftol, 0.001);
    ks_tss_return_setup(&s);
}

namespace {

// A border edge along a trimming edge whose pcurve dips below the edge's
// end points between them: the extent with trimming edges takes in the
// start points of the pcurve's splines met along the edge, the plain one
// only the vertices.
TEST(TssPolyQueries, ExtentWithTrimmingEdgesTakesInSplineStarts)
{
    Plane pl;
    ks_curve *pc = ks_bld_crv(2);
    ASSERT_NE(pc, nullptr);
    // Two straight pieces, (0,0) to (1,-1) and (1,-1) to (2,0), make a V whose lowest point is the
    // start of the second spline, at parameter 1.
    ks_crv_app_bs(pc, clamped_spline(1, {0, 1}, {{0, 0}, {1, -1}}));
    ks_crv_app_bs(pc, clamped_spline(1, {1, 2}, {{1, -1}, {2, 0}}));
    ASSERT_EQ(pc->nbs, 2);
    ks_tedge *te = topotest::tedge(pc, nullptr);
    ASSERT_NE(te, nullptr);
    {
        // The inner block returns the mesh before the trimming edge is deleted, since the edge's
        // ends point at it.
        MeshBuild b(pl.ob());
        ks_tss_poly *p = b.poly({{0, 0}, {2, 0}, {2, 1}, {0, 1}}, false);
        ks_tss_edge *e = b.edge({0, 0}, {2, 0});
        e->on_bnd = 1;
        for (int k = 0; k < 2; ++k) {
            e->end[k].obj = reinterpret_cast<ks_ob *>(te);
            // The ends sit at pcurve parameters 0 and 2, its whole range, so the spline start at
            // parameter 1 lies strictly between them.
            e->end[k].s = 2.0 * k;
        }
        double u0, u1, v0, v1;
        ks_tss_poly_get_uv_maxmin(p, &u0, &u1, &v0, &v1);
        EXPECT_EQ(v0, 0.0);
        EXPECT_EQ(ks_tss_poly_get_uv_maxmin_with_tedges(p, &u0, &u1, &v0, &v1), 4);
        EXPECT_EQ(u0, 0.0);
        EXPECT_EQ(u1, 2.0);
        EXPECT_NEAR(v0, -1.0, 1e-15);
        EXPECT_EQ(v1, 1.0);
        // The cut's range in one direction is the box's in that direction,
        // with and without the edge on the trimming edge.
        for (int on : {1, 0}) {
            e->on_bnd = on;
            ks_tss_poly_get_uv_maxmin_with_tedges(p, &u0, &u1, &v0, &v1);
            // The value 7 lies outside the extents here, so a bound left unwritten would fail the
            // comparison.
            double lo = 7, hi = 7;
            tss_poly::range_with_tedges(p, 0, &lo, &hi);
            EXPECT_TRUE(lo == u0 && hi == u1) << on;
            tss_poly::range_with_tedges(p, 1, &lo, &hi);
            EXPECT_TRUE(lo == v0 && hi == v1) << on;
        }
        // An edge off the trimming edge adds nothing.
        e->on_bnd = 0;
        ks_tss_poly_get_uv_maxmin_with_tedges(p, &u0, &u1, &v0, &v1);
        EXPECT_EQ(v0, 0.0);
    }
    ks_db_te(&te);
}

} // namespace
