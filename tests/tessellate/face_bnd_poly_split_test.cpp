// The boundary polygon of a face tessellation and its cuts along iso
// lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "tessellate/face/tss_iso_lists.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface_fixtures.h"
#include "tessellate/edit/tss_mesh_edit.h"
#include "tessellate/face/tss_bnd_poly.h"
#include "tessellate/face/tss_iso_split.h"
#include "tessellate/query/tss_poly_uv.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_mesh.h"
#include "topology_fixtures.h"

namespace {

// Gives the polygon's edges in pnext order, which the tests then index by position. The walk is
// bounded by num_edge, so it stops after one round even where pnext leads back to the first edge.
std::vector<ks_tss_edge *> edges_of(ks_tss_poly *p)
{
    std::vector<ks_tss_edge *> out;
    ks_tss_edge *e = p->edge;
    for (int k = 0; e && k < p->num_edge; ++k, e = e->pnext)
        out.push_back(e);
    return out;
}

// Counts edges that have a twin, not pairs: one joining segment between two polygons adds 2. The
// walk is bounded by num_edge in the same way as in edges_of.
int twin_count(KS_TSS_MESH *m)
{
    int n = 0;
    ks_tss_edge *e = m->edge;
    for (int k = 0; e && k < m->num_edge; ++k, e = e->next)
        n += e->twin != nullptr;
    return n;
}

// Edge records handed out by the mesh's pool so far, in the mesh or not.
int edges_taken(KS_TSS_MESH *m)
{
    int n = 0;
    ks_tss_block *b = m->pool->edge_blocks;
    for (int k = 0; b && k < 1000; ++k, b = b->next) {
        // The records handed out by a block are its capacity less what it still has. A record
        // given back unused still counts here, which is how a test can tell that a split took more
        // edges than it kept.
        n += b->capacity - b->remaining;
        // The block list may close on its head. Leaving here, after the last block has been added,
        // keeps the first from being counted twice; the limit of 1000 only bounds the walk.
        if (b->next == m->pool->edge_blocks)
            break;
    }
    return n;
}

// The object being tessellated with its mesh and first polygon.
struct Tess {
    // Borrowed: the destructor returns the mesh and leaves the object alone. Tests that build a
    // face by hand therefore put the Tess in an inner scope and free the face after it.
    ks_ob *obj;
    ks_tss_obp ctx;
    KS_TSS_MESH *mesh;
    ks_tss_poly *poly;
    // One number serves for all three sizes given to the mesh. The context must be initialised
    // from the object before build() or a split uses it, so that is done first in the body.
    Tess(ks_ob *o, int block = 16) : obj(o), mesh(ks_tss_fetch_mesh(block, block, block))
    {
        ks_tss_obp_init(obj, &ctx);
        poly = ks_tss_fetch_poly(mesh);
        ks_tss_mesh_add_poly(mesh, poly);
        // A negative level marks the polygon as part of the initial grid. Splits leave such a
        // level as it is and may take their points from a grid of ready positions; tests that want
        // ordinary subdivision set the level to 0 or more after build().
        poly->level = -1;
    }
    ~Tess() { ks_tss_return_mesh(&mesh); }
    // nu and nv are the numbers of iso lines in the two directions, ends included. They decide the
    // labels of iso sides: with nu = 5 the u-max side gets index 4. The answer is 0 on success and
    // -1 on failure.
    int build(int nu = 2, int nv = 2) { return ks_tss_bnd_poly_srf_cb(&ctx, nullptr, mesh, poly, nu, nv, nullptr, nullptr); }
};

// Evaluates the surface at the (u, v) of both ends of each mesh edge and compares the result with
// the vertex stored there. A vertex shared across a seam is reached from two different parameter
// pairs, so this also shows that both lead to the same point. A failed ASSERT leaves only this
// helper; the calling test goes on.
void expect_on_surface(ks_tss_obp *ctx, KS_TSS_MESH *m)
{
    ks_tss_edge *e = m->edge;
    for (int k = 0; e && k < m->num_edge; ++k, e = e->next)
        for (int j = 0; j < 2; ++j) {
            double P[3];
            ASSERT_GE(ks_eval2_0(e->end[j].u, e->end[j].v, reinterpret_cast<ks_ob *>(ctx->srf), P), 0);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(e->vert[j]->xyz[i], P[i], 1e-12) << "edge " << k << " end " << j;
        }
}

} // namespace

TEST(TssBoundaryPolygon, BarePlaneIsItsDomainRectangle)
{
    SurfacePtr s(topotest::plane(0, 2, 0, 1));
    Tess t(reinterpret_cast<ks_ob *>(s.get()));
    // Five u lines and three v lines make the last indices 4 and 2. The two counts differ, so a
    // label that mixed up the directions would show.
    ASSERT_EQ(t.build(5, 3), 0);
    EXPECT_EQ(t.mesh->num_vert, 4);
    EXPECT_EQ(t.mesh->num_edge, 4);
    EXPECT_EQ(twin_count(t.mesh), 0);
    std::vector<ks_tss_edge *> e = edges_of(t.poly);
    ASSERT_EQ(e.size(), 4u);
    // Counter-clockwise from (umin, vmin); sides labelled (direction, index).
    const double corner[5][2] = {{0, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}};
    const int label[4][2] = {{1, 0}, {0, 4}, {1, 2}, {0, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(e[k]->end[0].u, corner[k][0]);
        EXPECT_EQ(e[k]->end[0].v, corner[k][1]);
        EXPECT_EQ(e[k]->end[1].u, corner[k + 1][0]);
        EXPECT_EQ(e[k]->end[1].v, corner[k + 1][1]);
        // Neighbouring edges must share the vertex record itself, not just its coordinates; the
        // modulus closes the ring from edge 3 back to edge 0.
        EXPECT_EQ(e[k]->vert[1], e[(k + 1) % 4]->vert[0]);
        // On a bare surface the ends refer to the surface, and s and t hold the iso label. On a
        // face the ends of a trimming edge refer to that edge instead, and s and t are curve
        // parameters.
        EXPECT_EQ(e[k]->end[0].obj, t.obj);
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(e[k]->end[j].s, label[k][0]) << k;
            EXPECT_EQ(e[k]->end[j].t, label[k][1]) << k;
        }
    }
    expect_on_surface(&t.ctx, t.mesh);
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(t.mesh)), 0);
}

TEST(TssBoundaryPolygon, ClosedSurfaceSharesItsSeam)
{
    SurfacePtr s = srftest::periodic_ring();
    // The shared seam depends on the surface being marked as closed in u; without the mark the
    // test would say nothing about seams.
    ASSERT_NE(s->formu, 0);
    Tess t(reinterpret_cast<ks_ob *>(s.get()));
    ASSERT_EQ(t.build(4, 2), 0);
    std::vector<ks_tss_edge *> e = edges_of(t.poly);
    ASSERT_EQ(e.size(), 4u);
    // The u-max corners are the u-min ones; the u sides are twins.
    EXPECT_EQ(t.mesh->num_vert, 2);
    // Both u sides stay in the polygon as separate edges, so there are still four edges but only
    // two vertices, one at v-min and one at v-max. Twins run in opposite directions, hence the
    // crossed vertex comparison below.
    EXPECT_EQ(e[1]->twin, e[3]);
    EXPECT_EQ(e[3]->twin, e[1]);
    EXPECT_EQ(e[0]->twin, nullptr);
    EXPECT_EQ(e[2]->twin, nullptr);
    EXPECT_EQ(e[1]->vert[0], e[3]->vert[1]);
    EXPECT_EQ(e[1]->vert[1], e[3]->vert[0]);
    expect_on_surface(&t.ctx, t.mesh);
}

TEST(TssBoundaryPolygon, FaceLoopsFollowTheirTrimmingEdges)
{
    ks_face *face = topotest::make_square_face_with_hole(0.4, 0.6);
    {
        Tess t(reinterpret_cast<ks_ob *>(face));
        ASSERT_EQ(t.build(), 0);
        EXPECT_EQ(t.mesh->num_edge, 8);
        EXPECT_EQ(t.mesh->num_vert, 8);
        EXPECT_EQ(twin_count(t.mesh), 0);
        std::vector<ks_tss_edge *> e = edges_of(t.poly);
        // Edges are expected in loop order: 0 to 3 from the outer boundary, then 4 to 7 from the
        // hole, which is the next boundary in the face's list.
        std::vector<ks_tedge *> te = topotest::loop_edges(face->ob);
        for (ks_tedge *h : topotest::loop_edges(face->ob->next))
            te.push_back(h);
        ASSERT_EQ(te.size(), 8u);
        for (size_t k = 0; k < 8; ++k) {
            EXPECT_EQ(e[k]->end[0].obj, reinterpret_cast<ks_ob *>(te[k]));
            EXPECT_EQ(e[k]->end[1].obj, reinterpret_cast<ks_ob *>(te[k]));
            EXPECT_EQ(e[k]->on_bnd, 1);
            // On a trimming edge s is the parameter on the curve in the (u, v) plane and t the
            // parameter on the curve in space. Both run from 0 to 1 here, so an uncut edge covers
            // its whole range.
            EXPECT_EQ(e[k]->end[0].s, 0.0);
            EXPECT_EQ(e[k]->end[1].s, 1.0);
            EXPECT_EQ(e[k]->end[0].t, 0.0);
            EXPECT_EQ(e[k]->end[1].t, 1.0);
            // Each loop closes on its own first vertex.
            size_t next = k % 4 == 3 ? k - 3 : k + 1;
            // The successor wraps within groups of four: k = 3 goes back to 0 and k = 7 back to 4.
            // No edge links the outer loop with the hole.
            EXPECT_EQ(e[k]->vert[1], e[next]->vert[0]) << k;
        }
        EXPECT_EQ(e[4]->end[0].u, 0.4);
        EXPECT_EQ(e[4]->end[0].v, 0.4);
        expect_on_surface(&t.ctx, t.mesh);
        ks_tss_edge *last = nullptr;
        // The answer is the number of closed loops in the polygon: the outer square and the hole,
        // held by one polygon.
        EXPECT_EQ(ks_tss_poly_connect_edges(t.poly, &last), 2);
    }
    // Edge ends in the mesh point at the face's trimming edges, so the inner scope gives the mesh
    // back before the face goes.
    topotest::free_hand_face(face);
}

TEST(TssBoundaryPolygon, SeamEdgesBecomeTwinIsoEdges)
{
    topotest::SeamFace sf;
    sf.face->srf->formu = 1; // the tube closes in u
    Tess t(reinterpret_cast<ks_ob *>(sf.face));
    ASSERT_EQ(t.build(5, 2), 0);
    std::vector<ks_tss_edge *> e = edges_of(t.poly);
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0]->on_bnd, 1);
    EXPECT_EQ(e[2]->on_bnd, 1);
    // A seam is crossed by the surface rather than bounding it, so its two edges do not count as
    // boundary and carry iso labels in place of curve parameters.
    EXPECT_EQ(e[1]->on_bnd, 0);
    EXPECT_EQ(e[3]->on_bnd, 0);
    EXPECT_EQ(e[1]->twin, e[3]);
    // u-max seam: (0, last u index); u-min seam: (0, 0).
    for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(e[1]->end[j].s, 0.0);
        EXPECT_EQ(e[1]->end[j].t, 4.0);
        EXPECT_EQ(e[3]->end[j].s, 0.0);
        EXPECT_EQ(e[3]->end[j].t, 0.0);
    }
    // The seams share their vertices; the top edge ends where the seam at
    // u = 4 ends, the same point as the top-left corner.
    EXPECT_EQ(e[3]->vert[0], e[1]->vert[1]);
    EXPECT_EQ(e[3]->vert[1], e[1]->vert[0]);
    // One vertex has two parameter positions here: the top edge ends at (0, 1) while the u-max
    // seam reaches the same vertex at u = 4. Parameters must therefore be read from the edge end,
    // not derived from the vertex.
    EXPECT_EQ(e[2]->vert[1], e[1]->vert[1]);
    EXPECT_EQ(e[2]->end[1].u, 0.0);
    EXPECT_EQ(e[2]->end[1].v, 1.0);
    expect_on_surface(&t.ctx, t.mesh);
    ks_tss_edge *last = nullptr;
    // Following the edges gives a single loop: bottom, one seam, top, then the other seam back.
    EXPECT_EQ(ks_tss_poly_connect_edges(t.poly, &last), 1);
}

TEST(TssBoundaryPolygon, CurvedFreeEdgeGetsVerticesAtItsJoints)
{
    // One trimming edge over two splines bulging up to v = 0.9 between
    // ends at v = 0.5, closed by a straight edge: the bulge gets a vertex
    // at the joint.
    ks_curve *arc = topotest::line({0.2, 0.5}, {0.5, 0.9});
    // The second piece has the parameter range 1 to 2, so that it carries on where the first, from
    // 0 to 1, stops and the joint lies at parameter 1.
    ks_curve *rest = topotest::line({0.5, 0.9}, {0.8, 0.5}, 1, 2);
    // Links the two splines into a ring of two under the first curve: each one's next and prev is
    // the other.
    arc->bs0->next = arc->bs0->prev = rest->bs0;
    rest->bs0->next = rest->bs0->prev = arc->bs0;
    arc->nbs = 2;
    // The spline now belongs to the first curve. Clearing both pointers and the count before the
    // delete keeps the emptied curve from taking the spline with it.
    rest->bs0 = rest->bs = nullptr;
    rest->nbs = 0;
    ks_ob *r = reinterpret_cast<ks_ob *>(rest);
    ks_delete(&r);
    ks_tedge *te0 = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, arc, 0.0, nullptr);
    ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, topotest::line({0.8, 0.5}, {0.2, 0.5}), 0.0, nullptr);
    ks_face *face = topotest::hand_face(topotest::plane(), 0, te0);
    {
        Tess t(reinterpret_cast<ks_ob *>(face));
        ASSERT_EQ(t.build(), 0);
        std::vector<ks_tss_edge *> e = edges_of(t.poly);
        // Two trimming edges give three polygon edges, because the first is cut at its joint: s
        // runs from 0 to 1 on one part and from 1 to 2 on the other, and both parts still refer to
        // te0.
        ASSERT_EQ(e.size(), 3u);
        EXPECT_NEAR(e[0]->end[1].u, 0.5, 1e-15);
        EXPECT_NEAR(e[0]->end[1].v, 0.9, 1e-15);
        EXPECT_EQ(e[0]->end[1].s, 1.0);
        EXPECT_EQ(e[1]->end[0].s, 1.0);
        EXPECT_EQ(e[1]->end[1].s, 2.0);
        EXPECT_EQ(e[0]->end[1].obj, reinterpret_cast<ks_ob *>(te0));
        expect_on_surface(&t.ctx, t.mesh);
    }
    topotest::free_hand_face(face);
}

TEST(TssBoundaryPolygon, RefusedAllocationsFail)
{
    // Refuses one allocation per round, a later one each time, and ends with the first round in
    // which nothing was refused. By then the failure of every allocation that build() makes has
    // been tried.
    for (long k = 0;; ++k) {
        // Declared outside the inner block so that it outlives the face and the mesh; live() can
        // then show that a failed build left nothing allocated.
        KsCountingMemory mem;
        bool refused;
        {
            ks_face *face = topotest::make_square_face_with_hole(0.4, 0.6);
            {
                Tess t(reinterpret_cast<ks_ob *>(face), 1);
                // Set only after the face and the mesh exist, so that the refusal falls within
                // build() and not in the preparation.
                mem.fail_once(k);
                const int rc = t.build();
                refused = mem.refusals() > 0;
                // A refusal the evaluators get round is no failure; any
                // other gives -1.
                EXPECT_TRUE(rc == -1 || (rc == 0 && t.mesh->num_edge == 8)) << k;
                if (!refused) {
                    EXPECT_EQ(rc, 0);
                }
            }
            topotest::free_hand_face(face);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

// ------------------------------------------------------------------ splits

TEST(TssIsoSplit, RectangleSplitsIntoTwoJoinedRectangles)
{
    SurfacePtr s(topotest::plane());
    double iso[] = {0.0, 0.5, 1.0};
    // Covers the initial grid (-1), the first level of subdivision and a deeper one, since the
    // level rule differs between negative and other values.
    for (int level : {-1, 0, 3}) {
        Tess t(reinterpret_cast<ks_ob *>(s.get()));
        ASSERT_EQ(t.build(3, 2), 0);
        t.poly->level = level;
        ks_tss_poly *p = t.poly, *low = nullptr, *high = nullptr;
        // The cut is given as direction 0, the value list and index 1, that is u = 0.5. The index
        // matters as well as the value, because it becomes the label of the new edges.
        ASSERT_EQ(ks_tss_poly_split_at_iso(&t.ctx, nullptr, t.mesh, &p, 0, iso, 1, &low, &high, nullptr, nullptr,
                                           nullptr),
                  0);
        ASSERT_NE(low, nullptr);
        // The high side keeps the record of the polygon that was cut; the low side is a new
        // polygon added to the mesh.
        ASSERT_EQ(high, t.poly);
        EXPECT_EQ(t.mesh->num_poly, 2);
        EXPECT_EQ(t.mesh->num_vert, 6);
        // Four sides, plus one more for each of the two sides cut at u = 0.5, plus the pair of
        // twins along the cut: 4 + 2 + 2 = 8. The two crossings likewise take the vertices from 4
        // to 6.
        EXPECT_EQ(t.mesh->num_edge, 8);
        // A cut with two crossings takes no edge record it does not keep
        // (records given up stay in the pool unused).
        EXPECT_EQ(edges_taken(t.mesh), 8);
        EXPECT_EQ(low->num_edge, 4);
        EXPECT_EQ(high->num_edge, 4);
        // Level -1 stays -1, 0 becomes 1 and 3 becomes 4. The mesh's max_level follows the new
        // level but stays 0 for the initial grid.
        EXPECT_EQ(low->level, level < 0 ? level : level + 1);
        EXPECT_EQ(high->level, low->level);
        EXPECT_EQ(t.mesh->max_level, level < 0 ? 0 : level + 1);
        double umin, umax, vmin, vmax;
        ks_tss_poly_get_uv_maxmin(low, &umin, &umax, &vmin, &vmax);
        EXPECT_EQ(umin, 0.0);
        EXPECT_EQ(umax, 0.5);
        ks_tss_poly_get_uv_maxmin(high, &umin, &umax, &vmin, &vmax);
        EXPECT_EQ(umin, 0.5);
        EXPECT_EQ(umax, 1.0);
        // One pair of twins on u = 0.5, labelled (0, 1).
        EXPECT_EQ(twin_count(t.mesh), 2);
        for (ks_tss_edge *e : edges_of(low))
            if (e->twin) {
                EXPECT_EQ(e->twin->poly, high);
                EXPECT_EQ(e->end[0].u, 0.5);
                EXPECT_EQ(e->end[1].u, 0.5);
                EXPECT_GT(e->end[1].v, e->end[0].v); // up the low side's right
                for (int j = 0; j < 2; ++j) {
                    EXPECT_EQ(e->end[j].s, 0.0);
                    EXPECT_EQ(e->end[j].t, 1.0);
                    EXPECT_EQ(e->twin->end[j].s, 0.0);
                    EXPECT_EQ(e->twin->end[j].t, 1.0);
                }
            }
        ks_tss_edge *last;
        EXPECT_EQ(ks_tss_poly_connect_edges(low, &last), 1);
        EXPECT_EQ(ks_tss_poly_connect_edges(high, &last), 1);
        expect_on_surface(&t.ctx, t.mesh);
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(t.mesh)), 0);
        // Split again in v: the low side's quarter.
        double viso[] = {0.0, 0.25, 1.0};
        ks_tss_poly *q = low, *ql = nullptr, *qh = nullptr;
        // Cuts the low side at v = 0.25. The line crosses its edge on u = 0.5, and that edge has a
        // twin in the high polygon which must be cut at the same point to go on matching.
        ASSERT_EQ(ks_tss_poly_split_at_iso(&t.ctx, nullptr, t.mesh, &q, 1, viso, 1, &ql, &qh, nullptr, nullptr,
                                           nullptr),
                  0);
        ASSERT_NE(ql, nullptr);
        ASSERT_NE(qh, nullptr);
        ks_tss_poly_get_uv_maxmin(ql, &umin, &umax, &vmin, &vmax);
        EXPECT_EQ(vmax, 0.25);
        EXPECT_EQ(ks_tss_poly_connect_edges(ql, &last), 1);
        EXPECT_EQ(ks_tss_poly_connect_edges(qh, &last), 1);
        EXPECT_EQ(ks_tss_poly_connect_edges(high, &last), 1);
        // The split of the shared side reached the high side too.
        EXPECT_EQ(high->num_edge, 5);
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(t.mesh)), 0);
    }
}

TEST(TssIsoSplit, ValueOnTheBorderLeavesThePolygonWhole)
{
    SurfacePtr s(topotest::plane());
    struct Case {
        double x;
        // True if the whole polygon is expected as the high side, false for the low side. The
        // other result must then be null.
        bool high;
    } cases[] = {{0.0, true}, {0.5 * 1e-10, true}, {-1.0, true}, {1.0, false}, {2.0, false}};
    for (const Case &c : cases) {
        Tess t(reinterpret_cast<ks_ob *>(s.get()));
        ASSERT_EQ(t.build(), 0);
        // A list of one value, cut at index 0. The value 0.5e-10 is not exactly on the border, yet
        // it must be treated as if it were.
        double iso[] = {c.x};
        ks_tss_poly *p = t.poly, *low = nullptr, *high = nullptr;
        EXPECT_EQ(ks_tss_poly_split_at_iso(&t.ctx, nullptr, t.mesh, &p, 0, iso, 0, &low, &high, nullptr, nullptr,
                                           nullptr),
                  0);
        EXPECT_EQ(c.high ? high : low, t.poly) << c.x;
        EXPECT_EQ(c.high ? low : high, nullptr) << c.x;
        EXPECT_EQ(t.mesh->num_edge, 4);
        EXPECT_EQ(t.mesh->num_poly, 1);
    }
}

TEST(TssIsoSplit, LineWithinTheKnotToleranceOfASideLeavesThePolygonWhole)
{
    // The unit square cut at u = x or v = x: whole on the high side while
    // x < 0 + tol, whole on the low side while x > 1 - tol, else cut into
    // two pieces meeting at x (an end on the line or well inside it).
    SurfacePtr s(topotest::plane());
    const double tol = KS_tol_knot;
    // Values far outside, exactly on a side, just within the tolerance of it (0.5 and 0.99 times)
    // and clearly beyond it (3 times). At 0.99 times the polygon stays whole, at 3 times a thin
    // piece is cut off.
    const double xs[] = {-1.0, -tol, 0.0, 0.5 * tol, 0.99 * tol, 3.0 * tol, 0.5,
                         1.0 - 3.0 * tol, 1.0 - 0.99 * tol, 1.0 - 0.5 * tol, 1.0, 1.0 + tol, 2.0};
    for (int dir = 0; dir < 2; ++dir)
        for (double x : xs) {
            Tess t(reinterpret_cast<ks_ob *>(s.get()));
            ASSERT_EQ(t.build(), 0);
            // A polygon left whole keeps its level; a cut one goes a level
            // down.
            t.poly->level = 0;
            double iso[] = {x};
            ks_tss_poly *p = t.poly, *low = nullptr, *high = nullptr;
            ASSERT_EQ(ks_tss_poly_split_at_iso(&t.ctx, nullptr, t.mesh, &p, dir, iso, 0, &low, &high, nullptr,
                                               nullptr, nullptr),
                      0);
            // Written in the same form as the rule stated above, so that values near the limit
            // round the same way; 1.0 - tol below is used for the same reason.
            if (x < 0.0 + tol) {
                EXPECT_EQ(high, t.poly) << dir << " " << x;
                EXPECT_EQ(low, nullptr) << dir << " " << x;
                EXPECT_EQ(t.mesh->num_poly, 1);
                EXPECT_EQ(t.poly->level, 0) << dir << " " << x;
            } else if (x > 1.0 - tol) {
                EXPECT_EQ(low, t.poly) << dir << " " << x;
                EXPECT_EQ(high, nullptr) << dir << " " << x;
                EXPECT_EQ(t.mesh->num_poly, 1);
                EXPECT_EQ(t.poly->level, 0) << dir << " " << x;
            } else {
                ASSERT_NE(low, nullptr) << dir << " " << x;
                ASSERT_NE(high, nullptr) << dir << " " << x;
                EXPECT_EQ(low->level, 1);
                EXPECT_EQ(high->level, 1);
                // Filled as umin, umax, vmin, vmax, so 2 * dir picks the lower bound in the cut
                // direction and 2 * dir + 1 the upper one: elements 0 and 1 for u, 2 and 3 for v.
                double lo[4], hi[4];
                ks_tss_poly_get_uv_maxmin(low, &lo[0], &lo[1], &lo[2], &lo[3]);
                ks_tss_poly_get_uv_maxmin(high, &hi[0], &hi[1], &hi[2], &hi[3]);
                EXPECT_EQ(lo[2 * dir], 0.0);
                // An exact comparison: the new ends must carry the iso value itself and not a
                // crossing found by rounding arithmetic. Otherwise the two pieces could miss each
                // other by a hair.
                EXPECT_EQ(lo[2 * dir + 1], x);
                EXPECT_EQ(hi[2 * dir], x);
                EXPECT_EQ(hi[2 * dir + 1], 1.0);
                ks_tss_edge *last;
                EXPECT_EQ(ks_tss_poly_connect_edges(low, &last), 1);
                EXPECT_EQ(ks_tss_poly_connect_edges(high, &last), 1);
                EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(t.mesh)), 0);
            }
        }
}

TEST(TssIsoSplit, InitialGridPointsComeFromTheGrid)
{
    SurfacePtr s(topotest::plane());
    // Grid point [i][j] marked (100 + i, 200 + j, 7).
    std::vector<std::vector<double>> store(9, std::vector<double>(3));
    double *rows[3][3];
    double **P[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            store[3 * i + j] = {100.0 + i, 200.0 + j, 7.0};
            // The address is taken after the assignment, because assigning to a vector may move
            // its storage. The table only points into store, which must stay unchanged while P is
            // in use.
            rows[i][j] = store[3 * i + j].data();
        }
        P[i] = rows[i];
    }
    double uiso[] = {0.0, 0.5, 1.0};
    for (int level : {-1, 0}) {
        Tess t(reinterpret_cast<ks_ob *>(s.get()));
        ASSERT_EQ(t.build(3, 3), 0);
        t.poly->level = level;
        ks_tss_poly *p = t.poly, *low, *high;
        // Cuts along grid line i = 1. The marked positions lie far off the plane, so a vertex
        // shows at once whether it was copied from the grid or evaluated on the surface.
        ASSERT_EQ(ks_tss_poly_split_at_iso(&t.ctx, nullptr, t.mesh, &p, 0, uiso, 1, &low, &high, P, nullptr, nullptr),
                  0);
        std::set<std::vector<double>> got;
        ks_tss_vert *w = t.mesh->vert;
        for (int k = 0; k < t.mesh->num_vert; ++k, w = w->next)
            got.insert({w->xyz[0], w->xyz[1], w->xyz[2]});
        // For the initial grid the new vertices are P[1][0] and P[1][2]: the cut gives the first
        // index and the label of the side it crosses gives the second. At level 0 the same grid is
        // passed but the points are evaluated, giving (0.5, 0, 0) and (0.5, 1, 0).
        if (level < 0) {
            // The v-min side is iso line 0, the v-max side iso line 2.
            EXPECT_TRUE(got.count({101, 200, 7}));
            EXPECT_TRUE(got.count({101, 202, 7}));
        } else {
            EXPECT_TRUE(got.count({0.5, 0, 0}));
            EXPECT_TRUE(got.count({0.5, 1, 0}));
        }
    }
}

namespace {

// A comb of 30 teeth on the plane [0, 30] x [0, 2]: teeth [k, k + 1/2] up
// to v = 2, gaps down to v = 1/2; the line v = 1 crosses it 60 times.
ks_tss_poly *comb(KS_TSS_MESH *mesh, ks_ob *obj)
{
    // The outline runs counter-clockwise: along the bottom, up to (30, 0.5), then back from right
    // to left over the teeth, four points per tooth. That makes 3 + 4 * 30 = 123 points and as
    // many edges.
    std::vector<std::vector<double>> c = {{0, 0}, {30, 0}, {30, 0.5}};
    for (int k = 29; k >= 0; --k) {
        c.push_back({k + 0.5, 0.5});
        c.push_back({k + 0.5, 2});
        c.push_back({double(k), 2});
        c.push_back({double(k), 0.5});
    }
    ks_tss_poly *p = ks_tss_fetch_poly(mesh);
    ks_tss_mesh_add_poly(mesh, p);
    std::vector<ks_tss_vert *> v;
    for (const auto &q : c) {
        ks_tss_vert *w = ks_tss_fetch_vert(mesh);
        const double xyz[3] = {q[0], q[1], 0};
        ks_tss_vert_set_xyz(w, xyz);
        ks_tss_mesh_add_vert(mesh, w);
        v.push_back(w);
    }
    for (size_t k = 0; k < c.size(); ++k) {
        // The last point, (0, 0.5), is joined to the first, (0, 0), which closes the outline.
        size_t n = (k + 1) % c.size();
        ks_tss_edge *e = ks_tss_fetch_edge(mesh);
        ks_tss_mesh_add_edge(mesh, e);
        ks_tss_poly_add_edge(p, e, nullptr);
        ks_tss_edge_set_vert(e, 0, v[k]);
        ks_tss_edge_set_vert(e, 1, v[n]);
        e->end[0] = {obj, c[k][0], c[k][1], 0, 0};
        e->end[1] = {obj, c[n][0], c[n][1], 0, 0};
    }
    return p;
}

} // namespace

TEST(TssIsoSplit, SixtyCrossingPoints)
{
    SurfacePtr s(topotest::plane(0, 30, 0, 2));
    ks_ob *obj = reinterpret_cast<ks_ob *>(s.get());
    ks_tss_obp ctx;
    ks_tss_obp_init(obj, &ctx);
    KS_TSS_MESH *mesh = ks_tss_fetch_mesh(16, 64, 64);
    ks_tss_poly *p = comb(mesh, obj);
    const int edges = mesh->num_edge;
    double iso[] = {0.0, 1.0, 2.0};
    ks_tss_poly *low = nullptr, *high = nullptr;
    ASSERT_EQ(ks_tss_poly_split_at_iso(&ctx, nullptr, mesh, &p, 1, iso, 1, &low, &high, nullptr, nullptr, nullptr), 0);
    ASSERT_NE(low, nullptr);
    ASSERT_NE(high, nullptr);
    // Each of the 60 crossings cuts an edge in two and so adds one. The crossings pair up along
    // the line into 30 segments, one across each tooth, and each segment is two twins: another 60.
    EXPECT_EQ(mesh->num_edge, edges + 60 + 60);
    EXPECT_EQ(twin_count(mesh), 60);
    ks_tss_edge *last;
    EXPECT_EQ(ks_tss_poly_connect_edges(low, &last), 1);
    // The 30 tips are separate pieces but stay together in one polygon as 30 loops. The low side
    // is still connected through the base of the comb and makes one loop.
    EXPECT_EQ(ks_tss_poly_connect_edges(high, &last), 30);
    for (ks_tss_edge *e : edges_of(low))
        EXPECT_LE(std::max(e->end[0].v, e->end[1].v), 1.0);
    for (ks_tss_edge *e : edges_of(high))
        EXPECT_GE(std::min(e->end[0].v, e->end[1].v), 1.0);
    expect_on_surface(&ctx, mesh);
    ks_tss_return_mesh(&mesh);
}

TEST(TssIsoSplit, TrimmedFaceSplitsOnItsTrimmingEdges)
{
    // The plane face [0, 4]^2 with a diamond hole (2, 1), (1, 2), (2, 3),
    // (3, 2); the line u = 2.3 crosses the outer loop at v = 0 and 4 and
    // the hole at v = 1.3 and 2.7.
    ks_boundary *outer = ks_bld_bnd(nullptr, nullptr, nullptr, 0,
                                    topotest::polygon_ring({{0, 0}, {4, 0}, {4, 4}, {0, 4}}));
    // The hole is listed clockwise and the outer loop counter-clockwise, so the face lies to the
    // left of both.
    ks_bld_bnd(nullptr, outer, nullptr, 1, topotest::polygon_ring({{2, 1}, {1, 2}, {2, 3}, {3, 2}}));
    ks_face *face = ks_bld_face(nullptr, nullptr, nullptr, topotest::plane(0, 4, 0, 4), 0, 0, outer);
    {
        Tess t(reinterpret_cast<ks_ob *>(face));
        ASSERT_EQ(t.build(), 0);
        double iso[] = {0.0, 2.3, 4.0};
        ks_tss_poly *p = t.poly, *low = nullptr, *high = nullptr;
        ASSERT_EQ(ks_tss_poly_split_at_iso(&t.ctx, nullptr, t.mesh, &p, 0, iso, 1, &low, &high, nullptr, nullptr,
                                           nullptr),
                  0);
        ASSERT_NE(low, nullptr);
        ASSERT_NE(high, nullptr);
        ks_tss_edge *last;
        // The cut runs from v = 0 to 1.3 and from 2.7 to 4, leaving out the stretch inside the
        // hole. These two segments join the outer loop with half of the hole, so both sides come
        // out as one loop; as twin pairs they give the four edges counted below.
        EXPECT_EQ(ks_tss_poly_connect_edges(low, &last), 1);
        EXPECT_EQ(ks_tss_poly_connect_edges(high, &last), 1);
        EXPECT_EQ(twin_count(t.mesh), 4);
        std::vector<double> on_line;
        ks_tss_edge *e = t.mesh->edge;
        for (int k = 0; k < t.mesh->num_edge; ++k, e = e->next) {
            // Of the two parts of a cut trimming edge, one ends on the line and the other starts
            // there. Looking at end 1 alone finds each crossing once, and on_bnd leaves out the
            // new edges along the cut.
            if (e->end[1].u == 2.3 && e->on_bnd) {
                on_line.push_back(e->end[1].v);
                // The new end lies on the trimming edge's curves at s and t.
                ks_tedge *te = reinterpret_cast<ks_tedge *>(e->end[1].obj);
                double uv[3], P[3];
                ASSERT_GE(ks_eval1_0(e->end[1].s, reinterpret_cast<ks_ob *>(te->pedge), uv), 0);
                EXPECT_NEAR(uv[0], 2.3, 1e-12);
                EXPECT_NEAR(uv[1], e->end[1].v, 1e-12);
                // The end has to be consistent on both curves: s gives the point on the curve in
                // (u, v) and t the point on the curve in space. On this plane x and y equal u and
                // v, so the same numbers can be compared.
                ASSERT_GE(ks_eval1_0(e->end[1].t, reinterpret_cast<ks_ob *>(te->edge), P), 0);
                EXPECT_NEAR(P[0], 2.3, 1e-12);
                EXPECT_NEAR(P[1], e->end[1].v, 1e-12);
            }
        }
        std::sort(on_line.begin(), on_line.end());
        ASSERT_EQ(on_line.size(), 4u);
        EXPECT_NEAR(on_line[0], 0.0, 1e-12);
        EXPECT_NEAR(on_line[1], 1.3, 1e-12);
        EXPECT_NEAR(on_line[2], 2.7, 1e-12);
        EXPECT_NEAR(on_line[3], 4.0, 1e-12);
        expect_on_surface(&t.ctx, t.mesh);
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(t.mesh)), 0);
    }
    topotest::free_hand_face(face);
}

TEST(TssIsoSplit, RefusedAllocationsMoveNothing)
{
    // Shape 0 is the unit square cut at u = 0.5, shape 1 the comb cut at v = 1. The shape number
    // also serves as the cut direction in the call.
    for (int shape = 0; shape < 2; ++shape)
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            bool refused;
            {
                SurfacePtr s(shape == 0 ? topotest::plane() : topotest::plane(0, 30, 0, 2));
                ks_ob *obj = reinterpret_cast<ks_ob *>(s.get());
                ks_tss_obp ctx;
                ks_tss_obp_init(obj, &ctx);
                KS_TSS_MESH *mesh = ks_tss_fetch_mesh(1, 1, 1);
                ks_tss_poly *p;
                if (shape == 0) {
                    p = ks_tss_fetch_poly(mesh);
                    ks_tss_mesh_add_poly(mesh, p);
                    ASSERT_EQ(ks_tss_bnd_poly_srf_cb(&ctx, nullptr, mesh, p, 3, 2, nullptr, nullptr), 0);
                } else {
                    p = comb(mesh, obj);
                }
                double iso[] = {0.0, shape == 0 ? 0.5 : 1.0, 2.0};
                // Both results start out as the polygon, not null, so the checks for null show
                // that a failing call clears them itself.
                ks_tss_poly *low = p, *high = p, *q = p;
                mem.fail_once(k);
                const int rc =
                    ks_tss_poly_split_at_iso(&ctx, nullptr, mesh, &q, shape, iso, 1, &low, &high, nullptr, nullptr, nullptr);
                refused = mem.refusals() > 0;
                // After a refusal the caller must be able to go on with the old polygon: there is
                // no second polygon, no edge has been paired with a twin, and the outline still
                // closes in one loop.
                if (refused) {
                    EXPECT_EQ(rc, -1) << k;
                    EXPECT_EQ(low, nullptr);
                    EXPECT_EQ(high, nullptr);
                    EXPECT_EQ(mesh->num_poly, 1) << k;
                    EXPECT_EQ(twin_count(mesh), 0) << k;
                    ks_tss_edge *last;
                    EXPECT_EQ(ks_tss_poly_connect_edges(p, &last), 1) << k;
                } else {
                    EXPECT_EQ(rc, 0);
                    EXPECT_EQ(mesh->num_poly, 2);
                }
                // (The comb's tips make one polygon of several loops, which
                // the mesh check does not accept.)
                if (refused || shape == 0) {
                    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(mesh)), 0) << k;
                }
                ks_tss_return_mesh(&mesh);
            }
            EXPECT_EQ(mem.live(), 0u) << k;
            if (!refused)
                break;
        }
}

TEST(TssIsoSplit, PerSpanIsoListsCutThreeSpansIntoSixCells)
{
    // Three u spans, two values per span, two v values: the u list cuts the
    // domain rectangle into six cells, each a rectangle joined to its
    // neighbours by twins.
    SurfacePtr s = srftest::unit_grid(3, 1);
    ks_tss_setup *st = ks_tss_fetch_setup();
    // Type 3 asks for values per span, two in each u span; type 2 with a count of 2 gives just the
    // ends in v. The u list is thus 0, 0.5, 1, 1.5, 2, 2.5, 3.
    ks_tss_setup_ini_mesh_isoparam(st, 3, 2, 0, 2, 2, 0);
    ks_tss_setup_output_type(st, 1);
    Tess t(reinterpret_cast<ks_ob *>(s.get()));
    double *u = nullptr, *v = nullptr;
    int nu = 0, nv = 0, au = 0, av = 0;
    ASSERT_EQ(ks_tss_get_iso_list(&t.ctx, st, 0, &u, &nu, &au), 0);
    ASSERT_EQ(ks_tss_get_iso_list(&t.ctx, st, 1, &v, &nv, &av), 0);
    ASSERT_EQ(nu, 7);
    ASSERT_EQ(nv, 2);
    ASSERT_EQ(t.build(nu, nv), 0);
    ks_tss_poly *rest = t.poly;
    // Only the inner values 1 to 5 are cut, since the first and last are the domain's own sides.
    // Going upwards, the part still to be cut is the high side of the previous cut, so rest moves
    // on to it.
    for (int i = 1; i < nu - 1; ++i) {
        ks_tss_poly *low = nullptr, *high = nullptr;
        ASSERT_EQ(ks_tss_poly_split_at_iso(&t.ctx, st, t.mesh, &rest, 0, u, i, &low, &high, nullptr, nullptr, nullptr),
                  0);
        ASSERT_NE(low, nullptr);
        ASSERT_NE(high, nullptr);
        rest = high;
    }
    EXPECT_EQ(t.mesh->num_poly, 6);
    // Seven u lines with a vertex at both ends give 14 vertices, shared by neighbouring cells.
    // Five cuts of two twins each give the 10 edges counted next.
    EXPECT_EQ(t.mesh->num_vert, 14);
    EXPECT_EQ(twin_count(t.mesh), 10);
    ks_tss_poly *p = t.mesh->poly;
    for (int k = 0; k < 6; ++k, p = p->next) {
        EXPECT_EQ(p->num_edge, 4);
        double umin, umax, vmin, vmax;
        ks_tss_poly_get_uv_maxmin(p, &umin, &umax, &vmin, &vmax);
        EXPECT_DOUBLE_EQ(umax - umin, 0.5);
    }
    expect_on_surface(&t.ctx, t.mesh);
    EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(t.mesh)), 0);
    // The lists belong to the caller and are released by the size allocated (au, av), which need
    // not be the number of values in use (nu, nv).
    ks_dal_mem(reinterpret_cast<void **>(&u), sizeof(double) * au);
    ks_dal_mem(reinterpret_cast<void **>(&v), sizeof(double) * av);
    ks_tss_return_setup(&st);
}

TEST(TssIsoSplit, TrimmingEdgeCrossingTwiceIsSplitTwice)
{
    // One trimming edge over two straight splines, (0.8, 0.5) up to
    // (0.5, 0.9) and down to (0.2, 0.5), closed by two straight edges (a
    // loop of two edges would be split beforehand, to have three
    // vertices).  It has a twin in another face, so it is not cut at its
    // joint beforehand: the line v = 0.7 crosses it at s = 0.5 and, in the
    // piece left after that cut, at s = 1.5.
    ks_curve *bump = topotest::line({0.8, 0.5}, {0.5, 0.9});
    ks_curve *rest = topotest::line({0.5, 0.9}, {0.2, 0.5}, 1, 2);
    bump->bs0->next = bump->bs0->prev = rest->bs0;
    rest->bs0->next = rest->bs0->prev = bump->bs0;
    bump->nbs = 2;
    // As in the curved edge test, the spline has moved to the first curve, so the emptied one is
    // cleared before it is deleted.
    rest->bs0 = rest->bs = nullptr;
    rest->nbs = 0;
    ks_ob *r = reinterpret_cast<ks_ob *>(rest);
    ks_delete(&r);
    ks_tedge *other = topotest::tedge(topotest::line({0, 0}, {1, 0}), nullptr);
    ks_tedge *te0 = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, bump, 0.0, nullptr);
    // The link goes one way only: the other edge is there just to make te0 count as shared and
    // belongs to no face.
    te0->twin = other;
    ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, topotest::line({0.2, 0.5}, {0.5, 0.5}), 0.0, nullptr);
    ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, topotest::line({0.5, 0.5}, {0.8, 0.5}), 0.0, nullptr);
    ks_face *face = topotest::hand_face(topotest::plane(), 0, te0);
    {
        Tess t(reinterpret_cast<ks_ob *>(face));
        ASSERT_EQ(t.build(), 0);
        ASSERT_EQ(t.poly->num_edge, 3);
        double iso[] = {0.0, 0.7, 1.0};
        ks_tss_poly *p = t.poly, *low = nullptr, *high = nullptr;
        ASSERT_EQ(ks_tss_poly_split_at_iso(&t.ctx, nullptr, t.mesh, &p, 1, iso, 1, &low, &high, nullptr, nullptr,
                                           nullptr),
                  0);
        ASSERT_NE(low, nullptr);
        ASSERT_NE(high, nullptr);
        // The low side has the two outer parts of the bump, the two straight edges and the new
        // edge on the cut: five. The high side has the middle part of the bump and the twin of
        // that new edge: two.
        EXPECT_EQ(low->num_edge, 5);
        EXPECT_EQ(high->num_edge, 2);
        std::vector<ks_tss_edge *> tip = edges_of(high);
        // The order of the two edges is not fixed by the test, so on_bnd tells the part of the
        // trimming edge from the edge along the cut.
        ks_tss_edge *piece = tip[0]->on_bnd ? tip[0] : tip[1];
        ks_tss_edge *join = tip[0]->on_bnd ? tip[1] : tip[0];
        EXPECT_NEAR(piece->end[0].u, 0.65, 1e-12);
        // The first spline rises from v = 0.5 to 0.9 as s goes from 0 to 1, so v = 0.7 is half
        // way, at s = 0.5 and u = 0.65. The second mirrors it: s = 1.5 and u = 0.35.
        EXPECT_NEAR(piece->end[0].s, 0.5, 1e-12);
        EXPECT_NEAR(piece->end[1].u, 0.35, 1e-12);
        EXPECT_NEAR(piece->end[1].s, 1.5, 1e-12);
        EXPECT_EQ(piece->end[0].v, 0.7);
        // The new edge is labelled as an iso line: direction 1 for v, index 1 in the list.
        EXPECT_EQ(join->end[0].s, 1.0);
        EXPECT_EQ(join->end[0].t, 1.0);
        EXPECT_EQ(join->twin->poly, low);
        ks_tss_edge *last;
        EXPECT_EQ(ks_tss_poly_connect_edges(low, &last), 1);
        EXPECT_EQ(ks_tss_poly_connect_edges(high, &last), 1);
        expect_on_surface(&t.ctx, t.mesh);
    }
    // The link is removed before the face is freed, so that freeing it does not meet an edge
    // outside the face. That edge is owned by the test and deleted separately.
    te0->twin = nullptr;
    topotest::free_hand_face(face);
    ks_ob *o = reinterpret_cast<ks_ob *>(other);
    ks_delete(&o);
}
