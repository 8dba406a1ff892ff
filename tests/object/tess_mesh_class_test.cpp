// Tessellation meshes: the record pools, the class operations of
// KS_TSS_MESH (check, compare, copy, print, box) and its object-file body,
// including hostile bodies and refused allocations.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "core/tolerance.h"
#include "object/file/object_file.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/tessellation/tss_mesh_class.h"
#include "print_capture.h"
#include "surface_fixtures.h"
#include "tessellate/tss_mesh.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Pos = std::array<double, 3>;

// ------------------------------------------------------------------ helpers

void del(KS_TSS_MESH *&m) { ks_tss_return_mesh(&m); }

// A mesh of polygons given as loops of vertex indices.  Edge k of a polygon
// runs from its k-th to its (k+1)-th vertex; each vertex's incident edge is
// the last edge built that starts there; twins are the pairs of edges
// running between the same two vertices in opposite directions.  End data:
// (u, v) the (x, y) of the vertex, s and t numbered from the edge's ring
// position so that every value differs.  Null when memory runs out (what
// was built is returned).
KS_TSS_MESH *build_mesh(const std::vector<Pos> &pos, const std::vector<std::vector<int>> &polys,
                        int level = 0, int pb = 20, int eb = 40, int vb = 20)
{
    // The block sizes set how many records the pool takes at a time. The defaults 20, 40 and 20
    // are the ones ks_create gives, which the layout tests rely on.
    KS_TSS_MESH *m = ks_tss_fetch_mesh(pb, eb, vb);
    if (!m)
        return nullptr;
    // V turns an index from polys into its record. A position that no polygon uses still becomes a
    // vertex, with a null incident edge.
    std::vector<ks_tss_vert *> V;
    for (const Pos &p : pos) {
        ks_tss_vert *v = ks_tss_fetch_vert(m);
        if (!v) {
            // The pool owns each record it hands out, so returning the mesh also frees records
            // that were fetched but not yet added to a ring.
            del(m);
            return nullptr;
        }
        std::memcpy(v->xyz, p.data(), sizeof v->xyz);
        ks_tss_mesh_add_vert(m, v);
        V.push_back(v);
    }
    // The key is the directed pair (start, end). If two polygons run an edge the same way, the
    // later one replaces the earlier in the map, and only the later can be found as a twin.
    std::map<std::pair<int, int>, ks_tss_edge *> by_ends;
    // k counts edges over all polygons and is not reset per loop, so it equals the edge's position
    // in the mesh ring.
    int k = 0;
    for (const auto &loop : polys) {
        ks_tss_poly *p = ks_tss_fetch_poly(m);
        if (!p) {
            del(m);
            return nullptr;
        }
        p->level = level;
        ks_tss_mesh_add_poly(m, p);
        ks_tss_edge *first = nullptr, *last = nullptr;
        const int n = static_cast<int>(loop.size());
        for (int i = 0; i < n; ++i, ++k) {
            ks_tss_edge *e = ks_tss_fetch_edge(m);
            if (!e) {
                del(m);
                return nullptr;
            }
            // The modulo closes the loop: with n = 3 and i = 2, b is loop[0].
            const int a = loop[i], b = loop[(i + 1) % n];
            e->vert[0] = V[a];
            e->vert[1] = V[b];
            e->poly = p;
            // Only the very first edge of the mesh is marked, so that a reader or printer mixing
            // up the flag between edges shows.
            e->on_bnd = k == 0;
            // For edge 2 of triangle(), which runs from (1, 1) to (0, 0), the start gets u 1, v 1,
            // s 2, t 12 and the end gets u 0, v 0, s 2.5, t 12.5.
            e->end[0] = ks_tss_end{nullptr, pos[a][0], pos[a][1], double(k), 10.0 + k};
            e->end[1] = ks_tss_end{nullptr, pos[b][0], pos[b][1], k + 0.5, 10.5 + k};
            // Later polygons overwrite this. In two_triangles() vertex 0 starts edges 0 and 3 and
            // ends up with edge 3; vertex 2 starts edges 2 and 4 and ends up with edge 4.
            V[a]->edge = e;
            if (!first) {
                first = e;
            } else {
                // Fetched edges are linked to themselves, so inside the loop only the links
                // between neighbours are set; the ring is closed once the last edge is known.
                e->pprev = last;
                last->pnext = e;
            }
            last = e;
            ks_tss_mesh_add_edge(m, e);
            by_ends[{a, b}] = e;
        }
        // An empty loop gives a polygon with no first edge and num_edge 0, and there is no ring to
        // close.
        if (first) {
            last->pnext = first;
            first->pprev = last;
        }
        p->edge = first;
        p->num_edge = n;
    }
    // Each pass sets only the side it stands on. The link becomes mutual because the reversed pair
    // is visited as well; an edge without a partner keeps the null twin it was fetched with.
    for (auto &[ends, e] : by_ends) {
        auto twin = by_ends.find({ends.second, ends.first});
        if (twin != by_ends.end())
            e->twin = twin->second;
    }
    m->max_level = level;
    return m;
}

// One polygon at level 2 whose three edges have no twins. The level differs from zero so that it
// is visible in the body and in print.
KS_TSS_MESH *triangle() { return build_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}, {{0, 1, 2}}, 2); }

// The unit square split along its diagonal: polygon 0 (0 1 2), polygon 1
// (0 2 3); edges 2 (2 -> 0) and 3 (0 -> 2) are twins.
KS_TSS_MESH *two_triangles()
{
    return build_mesh({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 1, 2}, {0, 2, 3}});
}

// A grid of nx x ny quadrilaterals over [0, nx] x [0, ny], every inner edge
// with its twin.
KS_TSS_MESH *quad_grid(int nx, int ny)
{
    // Vertices are laid out row by row, so the one at (i, j) has index j * (nx + 1) + i. The
    // height 0.01 * i * j gives the positions a varying third coordinate.
    std::vector<Pos> pos;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i)
            pos.push_back({double(i), double(j), 0.01 * i * j});
    // Corners go round each cell in one sense, which makes neighbours run their shared edge in
    // opposite directions and so become twins. With nx = 3 a row has 4 vertices and cell (1, 0) is
    // 1, 2, 6, 5.
    std::vector<std::vector<int>> polys;
    const int row = nx + 1;
    for (int j = 0; j < ny; ++j)
        for (int i = 0; i < nx; ++i)
            polys.push_back({j * row + i, j * row + i + 1, (j + 1) * row + i + 1, (j + 1) * row + i});
    // The result has nx * ny polygons, four times as many edges and (nx + 1) * (ny + 1) vertices:
    // 6, 24 and 12 for a 3 x 2 grid.
    return build_mesh(pos, polys, 1);
}

// Follows k next links from head, so k = 0 is head itself and a k beyond the count wraps round.
// Null links are not tested: the links on the way must be whole when it is called.
template <class R> R *nth(R *head, int k)
{
    for (int i = 0; i < k; ++i)
        head = head->next;
    return head;
}

// Returns whatever reached the stream, also when the write failed, so a caller can test that a
// refused mesh left no bytes behind. The code of ks_write is handed out only if result is given.
Bytes write_bytes(KS_TSS_MESH *m, int *result = nullptr)
{
    MemoryStream s;
    const int r = ks_write(m, s.stream());
    if (result)
        *result = r;
    return s.bytes();
}

// The cast does not look at the class, so b must hold a KS_TSS_MESH body or something the reader
// refuses. The caller owns the mesh that comes back.
KS_TSS_MESH *read_bytes(const Bytes &b)
{
    MemoryStream s(b);
    return static_cast<KS_TSS_MESH *>(ks_read(s.stream()));
}

// Overwrites one number in place, going through put_double so that it has the same encoding as the
// rest of the body. Eight bytes must be left from at onwards.
void set_double(Bytes &b, size_t at, double v)
{
    Bytes one;
    put_double(one, v);
    std::memcpy(&b[at], one.data(), 8);
}

// The body of triangle(), built by hand.
Bytes triangle_body()
{
    FileBytes f;
    // The name is followed by the counts of polygons, edges and vertices and the maximum level.
    f.name("KS_TSS_MESH").i(1).i(3).i(3).i(2);
    // A polygon is its level, edge count and first edge. An edge is its next edge in the polygon,
    // boundary flag, twin number + 1 (0 for none), start and end vertex, then u, v, s, t of each
    // end. Owner and previous edge are not stored; the reader has to derive them.
    f.i(2).i(3).i(0);
    // edge 0: 0 -> 1, along the boundary
    f.i(1).i(1).i(0).i(0).i(1).d(0).d(0).d(0).d(10).d(1).d(0).d(0.5).d(10.5);
    // edge 1: 1 -> 2
    f.i(2).i(0).i(0).i(1).i(2).d(1).d(0).d(1).d(11).d(1).d(1).d(1.5).d(11.5);
    // edge 2: 2 -> 0
    f.i(0).i(0).i(0).i(2).i(0).d(1).d(1).d(2).d(12).d(0).d(0).d(2.5).d(12.5);
    // A vertex is the number of its incident edge followed by its position.
    f.i(0).d(0).d(0).d(0);
    f.i(1).d(1).d(0).d(0);
    f.i(2).d(1).d(1).d(0);
    // The three block sizes close the body, in the order polygons, edges, vertices.
    f.i(20).i(40).i(20);
    return f.b;
}

// Byte offsets in triangle_body().
constexpr size_t kHead = 12;        // after "KS_TSS_MESH\0"
// The head is four ints, so the polygon starts at byte 28.
constexpr size_t kPoly = kHead + 16; // level, n, first edge
// The single polygon takes three ints, which puts edge 0 at byte 40. This offset holds for one
// polygon only.
constexpr size_t kEdge = kPoly + 12; // 84 bytes per edge
// Five ints and eight doubles: 20 + 64 bytes.
constexpr size_t kEdgeSize = 84;
// 40 + 252 = 292. Within a vertex, the position starts 4 bytes in.
constexpr size_t kVert = kEdge + 3 * kEdgeSize; // 28 bytes per vertex
// 292 + 84 = 376; with the three block sizes the body ends at byte 388.
constexpr size_t kBlocks = kVert + 3 * 28;

// Structural equality of two meshes through their rings and numbers.
void expect_same_mesh(KS_TSS_MESH *a, KS_TSS_MESH *b)
{
    // The counts must agree before the walks below, which step through both rings together by the
    // counts of a. A failed ASSERT leaves only this helper, not the calling test.
    ASSERT_EQ(a->num_poly, b->num_poly);
    ASSERT_EQ(a->num_edge, b->num_edge);
    ASSERT_EQ(a->num_vert, b->num_vert);
    EXPECT_EQ(a->max_level, b->max_level);
    // Links of two meshes cannot be compared as pointers. Numbering writes each record's ring
    // position into flag, so equal flags mean that the links lead to corresponding records. This
    // overwrites the flags of both meshes.
    ks_tss_mesh_number_parts(a);
    ks_tss_mesh_number_parts(b);
    ks_tss_poly *pa = a->poly, *pb = b->poly;
    for (int i = 0; i < a->num_poly; ++i, pa = pa->next, pb = pb->next) {
        EXPECT_EQ(pa->level, pb->level);
        ASSERT_EQ(pa->num_edge, pb->num_edge);
        // A polygon without edges may have a null first edge.
        if (pa->num_edge > 0) {
            EXPECT_EQ(pa->edge->flag, pb->edge->flag);
        }
    }
    ks_tss_edge *ea = a->edge, *eb = b->edge;
    for (int i = 0; i < a->num_edge; ++i, ea = ea->next, eb = eb->next) {
        EXPECT_EQ(ea->pnext->flag, eb->pnext->flag) << i;
        EXPECT_EQ(ea->pprev->flag, eb->pprev->flag) << i;
        EXPECT_EQ(ea->poly->flag, eb->poly->flag) << i;
        EXPECT_EQ(ea->on_bnd, eb->on_bnd);
        // Numbers start at 0, so -1 can only mean a missing twin, and a twin present on one side
        // alone is a mismatch.
        EXPECT_EQ(ea->twin ? ea->twin->flag : -1, eb->twin ? eb->twin->flag : -1) << i;
        for (int k = 0; k < 2; ++k) {
            EXPECT_EQ(ea->vert[k]->flag, eb->vert[k]->flag);
            // The parameters are compared exactly, without a tolerance: writing and reading must
            // not lose a digit.
            EXPECT_EQ(ea->end[k].u, eb->end[k].u);
            EXPECT_EQ(ea->end[k].v, eb->end[k].v);
            EXPECT_EQ(ea->end[k].s, eb->end[k].s);
            EXPECT_EQ(ea->end[k].t, eb->end[k].t);
            // Only b is tested, because a may have objects on its ends while a mesh read from a
            // file has none.
            EXPECT_EQ(eb->end[k].obj, nullptr);
        }
    }
    ks_tss_vert *va = a->vert, *vb = b->vert;
    for (int i = 0; i < a->num_vert; ++i, va = va->next, vb = vb->next) {
        EXPECT_EQ(va->edge->flag, vb->edge->flag);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(va->xyz[k], vb->xyz[k]);
    }
    // The block sizes are part of the body, so a mesh read back goes on growing in the same steps.
    EXPECT_EQ(a->pool->poly_block, b->pool->poly_block);
    EXPECT_EQ(a->pool->edge_block, b->pool->edge_block);
    EXPECT_EQ(a->pool->vert_block, b->pool->vert_block);
}

// ------------------------------------------------------------ the pools

TEST(TssMeshPool, FetchMeshIsEmptyWithItsBlockSizes)
{
    // Three different sizes, so that a mix-up between the kinds of record shows.
    KS_TSS_MESH *m = ks_tss_fetch_mesh(3, 5, 7);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->id, KS_TSS_MESH_ID);
    EXPECT_EQ(m->num_poly + m->num_edge + m->num_vert + m->max_level, 0);
    EXPECT_EQ(m->poly, nullptr);
    EXPECT_EQ(m->edge, nullptr);
    EXPECT_EQ(m->vert, nullptr);
    EXPECT_EQ(m->object, nullptr);
    EXPECT_EQ(m->box, nullptr);
    ASSERT_NE(m->pool, nullptr);
    EXPECT_EQ(m->pool->poly_block, 3);
    EXPECT_EQ(m->pool->edge_block, 5);
    EXPECT_EQ(m->pool->vert_block, 7);
    // No block is taken before the first record is asked for.
    EXPECT_EQ(m->pool->poly_blocks, nullptr);
    EXPECT_EQ(ks_tss_mesh_number_parts(m), 0);
    del(m);
    // The mesh is returned through the address of the pointer, which is cleared on the way.
    EXPECT_EQ(m, nullptr);
}

TEST(TssMeshPool, BlockSizesBelowOneAreRefused)
{
    // Each size in turn is the only one below one, and the last case is negative instead of zero.
    const int cases[][3] = {{0, 1, 1}, {1, 0, 1}, {1, 1, 0}, {-4, 40, 20}};
    for (const auto &c : cases)
        EXPECT_EQ(ks_tss_fetch_mesh(c[0], c[1], c[2]), nullptr) << c[0] << c[1] << c[2];
}

TEST_F(BalancedMemoryTest, TssPoolGrowsByWholeBlocks)
{
    // With blocks of two, the third polygon is the first that does not fit.
    KS_TSS_MESH *m = ks_tss_fetch_mesh(2, 2, 2);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(mem.allocations(), 2); // the mesh and its pool
    ks_tss_poly *p0 = ks_tss_fetch_poly(m);
    EXPECT_EQ(mem.allocations(), 4); // a block record and its array
    ks_tss_poly *p1 = ks_tss_fetch_poly(m);
    EXPECT_EQ(mem.allocations(), 4);
    // Neighbouring records of one block lie next to each other in memory, so the second fetch
    // needs no allocation.
    EXPECT_EQ(p1, p0 + 1) << "records in allocation order";
    ks_tss_poly *p2 = ks_tss_fetch_poly(m);
    EXPECT_EQ(mem.allocations(), 6) << "block size plus one takes a second block";
    ASSERT_TRUE(p0 && p1 && p2);
    ASSERT_NE(m->pool->poly_blocks, nullptr);
    // The blocks form a closed ring: two steps from the head lead back to it.
    EXPECT_EQ(m->pool->poly_blocks->next->next, m->pool->poly_blocks);
    // Records come back cleared and linked to themselves.
    EXPECT_EQ(p2->next, p2);
    EXPECT_EQ(p2->prev, p2);
    EXPECT_EQ(p2->num_edge, 0);
    EXPECT_EQ(p2->edge, nullptr);
    ks_tss_edge *e = ks_tss_fetch_edge(m);
    ASSERT_NE(e, nullptr);
    // An edge sits in two rings, that of the mesh and that of its polygon, and starts as a ring of
    // one in both.
    EXPECT_TRUE(e->next == e && e->prev == e && e->pnext == e && e->pprev == e);
    EXPECT_TRUE(e->poly == nullptr && e->twin == nullptr && e->vert[0] == nullptr &&
                e->end[1].obj == nullptr && e->end[1].t == 0.0);
    ks_tss_vert *v = ks_tss_fetch_vert(m);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(v->next == v && v->prev == v && v->edge == nullptr && v->xyz[2] == 0.0);
    del(m);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(TssMeshPool, AddAppendsAtTheTailAndNumberingFollowsRingOrder)
{
    KS_TSS_MESH *m = ks_tss_fetch_mesh(4, 4, 4);
    ASSERT_NE(m, nullptr);
    ks_tss_vert *v[3];
    for (auto &x : v)
        x = ks_tss_fetch_vert(m);
    // The add functions answer with the head the ring had before the call, hence null for the
    // first record and v[0] for both later ones.
    EXPECT_EQ(ks_tss_mesh_add_vert(m, v[0]), nullptr) << "first into an empty ring";
    EXPECT_EQ(ks_tss_mesh_add_vert(m, v[1]), v[0]);
    EXPECT_EQ(ks_tss_mesh_add_vert(m, v[2]), v[0]);
    EXPECT_EQ(m->num_vert, 3);
    EXPECT_EQ(m->vert, v[0]);
    EXPECT_EQ(v[0]->next, v[1]);
    EXPECT_EQ(v[2]->next, v[0]);
    // The back link of the head is the tail, so the ring is closed in both directions.
    EXPECT_EQ(v[0]->prev, v[2]);
    // Numbering from a moved head.
    m->vert = v[1];
    // From head v[1] the walk is v[1], v[2], v[0], which gives flags 0, 1, 2. Numbers therefore
    // belong to the present head, not to the order of insertion.
    EXPECT_EQ(ks_tss_mesh_number_parts(m), 3);
    EXPECT_EQ(v[1]->flag, 0);
    EXPECT_EQ(v[2]->flag, 1);
    EXPECT_EQ(v[0]->flag, 2);
    del(m);
}

TEST(TssMeshPool, NumberingEndsOnBrokenAndShortClosingRings)
{
    KS_TSS_MESH *m = ks_tss_fetch_mesh(8, 8, 8);
    ASSERT_NE(m, nullptr);
    ks_tss_vert *v[4];
    for (auto &x : v) {
        x = ks_tss_fetch_vert(m);
        ks_tss_mesh_add_vert(m, x);
    }
    // The ring closes on its second member instead of its head.
    v[3]->next = v[1];
    // The walk goes v0, v1, v2, v3, v1, v2, ... and does not meet its head again, so something
    // other than the return to the head has to stop it. It must reach all four vertices, and v0 is
    // passed only once and keeps 0.
    const int n = ks_tss_mesh_number_parts(m);
    EXPECT_GE(n, 4);
    EXPECT_LE(n, 16);
    EXPECT_EQ(v[0]->flag, 0);
    // A missing link ends the walk.
    v[3]->next = v[0];
    v[1]->next = nullptr;
    // Only v0 and v1 are reached before the null link.
    EXPECT_EQ(ks_tss_mesh_number_parts(m), 2);
    // The ring is made whole again before the mesh is returned.
    v[1]->next = v[2];
    del(m);
}

TEST(TssMeshPool, ReturnDeletesTheAttachedObject)
{
    // The counter is set up before the mesh, so that it sees every allocation the mesh makes.
    KsCountingMemory mem;
    KS_TSS_MESH *m = ks_tss_fetch_mesh(1, 1, 1);
    ASSERT_NE(m, nullptr);
    // The mesh owns its attached object. Here that is a second mesh with its own pool, so the
    // balance below also shows that the object's inner memory was freed.
    m->object = ks_create(KS_TSS_MESH_ID);
    ASSERT_NE(m->object, nullptr);
    ks_box(m); // a cached box goes too
    // This time the mesh goes through the general ks_delete on a base pointer, which must reach
    // the same clean-up as ks_tss_return_mesh.
    ks_ob *ob = m;
    EXPECT_EQ(ks_delete(&ob), 0);
    EXPECT_EQ(ob, nullptr);
    EXPECT_EQ(mem.allocations(), mem.frees());
    KS_TSS_MESH *none = nullptr;
    // Both a null mesh and a null address are accepted and do nothing.
    ks_tss_return_mesh(&none);
    ks_tss_return_mesh(nullptr);
}

TEST(TssMeshPool, FetchWithoutPoolGivesNothing)
{
    EXPECT_EQ(ks_tss_fetch_poly(nullptr), nullptr);
    EXPECT_EQ(ks_tss_fetch_edge(nullptr), nullptr);
    EXPECT_EQ(ks_tss_fetch_vert(nullptr), nullptr);
}

// ------------------------------------------------------ class operations

TEST(TssMeshClass, RegisteredLastUnderItsId)
{
    const ks_class_record *rec = ks_get_class_record(KS_TSS_MESH_ID);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->name, "KS_TSS_MESH");
    EXPECT_EQ(rec->parent, KS_GOB_ID);
    EXPECT_EQ(rec->size, static_cast<int>(sizeof(KS_TSS_MESH)));
    EXPECT_EQ(ks_id("KS_TSS_MESH"), KS_TSS_MESH_ID);
    // Zero means that id, parent, name and structure size all agree with the registry.
    EXPECT_EQ(ks_check_class_rec(KS_TSS_MESH_ID, KS_GOB_ID, "KS_TSS_MESH", sizeof(KS_TSS_MESH)), 0);
}

TEST(TssMeshClass, EmptyMeshChecksPrintsWritesSevenIntsAndReadsBack)
{
    ks_ob *ob = ks_create(KS_TSS_MESH_ID);
    ASSERT_NE(ob, nullptr);
    auto *m = static_cast<KS_TSS_MESH *>(ob);
    EXPECT_EQ(m->pool->poly_block, 20);
    EXPECT_EQ(m->pool->edge_block, 40);
    EXPECT_EQ(m->pool->vert_block, 20);
    // An empty mesh counts as sound; the rule against polygons without edges needs a polygon to
    // apply to.
    EXPECT_EQ(ks_check(ob), 0);
    {
        PrintCapture cap;
        // Depth 3 would list the records, but there are none, so only the summary appears.
        EXPECT_EQ(ks_print(ob, 3), 0);
        EXPECT_EQ(cap.text(), "CLASS: KS_TSS_MESH\n"
                              "Number of polygons:        0\n"
                              "Number of edges:           0\n"
                              "Number of vertices:        0\n"
                              "Maximum subdivision level: 0\n");
    }
    // Starts at a value other than success, so that the 0 has to come from the write.
    int r = -1;
    const Bytes bytes = write_bytes(m, &r);
    EXPECT_EQ(r, 0);
    FileBytes expected;
    expected.name("KS_TSS_MESH").i(0).i(0).i(0).i(0).i(20).i(40).i(20);
    EXPECT_EQ(hex(bytes), hex(expected.b));
    KS_TSS_MESH *back = read_bytes(bytes);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ks_compare(m, back), 0);
    EXPECT_EQ(ks_check(back), 0);
    del(back);
    // ob and m are the same mesh, so this one call frees it and m must not be used afterwards.
    ks_delete(&ob);
}

TEST(TssMeshClass, TriangleBodyMatchesItsLayout)
{
    KS_TSS_MESH *m = triangle();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ks_check(m), 0);
    // A byte-for-byte match with the hand-built body. It also ties the offset constants used by
    // the reader tests to what the writer really produces.
    EXPECT_EQ(hex(write_bytes(m)), hex(triangle_body()));
    del(m);
}

TEST(TssMeshClass, RoundTripKeepsEveryLinkAndNumber)
{
    using Maker = std::function<KS_TSS_MESH *()>;
    // The large grid has 1200 polygons, 4800 edges and 1271 vertices.
    const std::vector<std::pair<const char *, Maker>> cases = {
        {"triangle", triangle},
        {"two triangles", two_triangles},
        {"quad grid", [] { return quad_grid(3, 2); }},
        // More records of every kind than one read block holds, and more
        // numbers than the first stash.
        {"large grid", [] { return quad_grid(40, 30); }},
    };
    for (const auto &[name, make] : cases) {
        SCOPED_TRACE(name);
        KS_TSS_MESH *m = make();
        ASSERT_NE(m, nullptr);
        // A mesh that is not sound to begin with would make the comparisons after the round trip
        // meaningless, so the test stops here.
        ASSERT_EQ(ks_check(m), 0);
        const Bytes bytes = write_bytes(m);
        KS_TSS_MESH *back = read_bytes(bytes);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(ks_check(back), 0);
        EXPECT_EQ(ks_compare(m, back), 0);
        expect_same_mesh(m, back);
        // Writing the copy must give the same bytes, which shows that the reader keeps ring order
        // and hence the numbering.
        EXPECT_EQ(write_bytes(back), bytes);
        del(back);
        del(m);
    }
}

TEST(TssMeshClass, ObjectsOfEdgeEndsAreNotWritten)
{
    // The mesh only borrows the surface: plane is released by its own pointer after the mesh has
    // been returned.
    SurfacePtr plane = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    ASSERT_TRUE(plane);
    KS_TSS_MESH *m = triangle();
    ASSERT_NE(m, nullptr);
    ks_tss_edge *e = m->edge;
    for (int i = 0; i < 3; ++i, e = e->next)
        e->end[0].obj = e->end[1].obj = plane.get();
    // All ends lie in the unit square, which is the domain of the plane, so the check still passes
    // with the objects attached.
    EXPECT_EQ(ks_check(m), 0);
    EXPECT_EQ(hex(write_bytes(m)), hex(triangle_body()));
    KS_TSS_MESH *back = read_bytes(triangle_body());
    ASSERT_NE(back, nullptr);
    expect_same_mesh(m, back); // every end of the copy has no object
    del(back);
    del(m);
}

TEST(TssMeshClass, PrintAtDepthListsEveryRecord)
{
    KS_TSS_MESH *m = triangle();
    ASSERT_NE(m, nullptr);
    PrintCapture cap;
    // Depth 1 stops at the counts; the records are listed from depth 2 on.
    EXPECT_EQ(ks_print(m, 1), 0);
    EXPECT_EQ(cap.text(), "CLASS: KS_TSS_MESH\n"
                          "Number of polygons:        1\n"
                          "Number of edges:           3\n"
                          "Number of vertices:        3\n"
                          "Maximum subdivision level: 2\n");
    cap.clear();
    // Numbering is ring order from the heads.
    m->vert = m->vert->next;
    // The head has moved by one, so the former vertices 1, 2, 0 are now 0, 1, 2. That is why edge
    // 0 runs from vertex 2 to vertex 0 below, while edges and polygons keep their numbers.
    EXPECT_EQ(ks_print(m, 2), 0);
    EXPECT_EQ(cap.text(), "CLASS: KS_TSS_MESH\n"
                          "Number of polygons:        1\n"
                          "Number of edges:           3\n"
                          "Number of vertices:        3\n"
                          "Maximum subdivision level: 2\n"
                          "Polygon 0:\n"
                          "   Subdivision level:  2\n"
                          "   Number of edges:    3\n"
                          "   Edges:              0 1 2\n"
                          "Edge 0:\n"
                          "   Next in polygon:     1\n"
                          "   Previous in polygon: 2\n"
                          "   Along boundary:      yes\n"
                          "   Owner polygon:       0\n"
                          "   Twin edge:           NULL\n"
                          "   Start vertex:        2 (0, 0)\n"
                          "   End vertex:          0 (1, 0)\n"
                          "Edge 1:\n"
                          "   Next in polygon:     2\n"
                          "   Previous in polygon: 0\n"
                          "   Along boundary:      no\n"
                          "   Owner polygon:       0\n"
                          "   Twin edge:           NULL\n"
                          "   Start vertex:        0 (1, 0)\n"
                          "   End vertex:          1 (1, 1)\n"
                          "Edge 2:\n"
                          "   Next in polygon:     0\n"
                          "   Previous in polygon: 1\n"
                          "   Along boundary:      no\n"
                          "   Owner polygon:       0\n"
                          "   Twin edge:           NULL\n"
                          "   Start vertex:        1 (1, 1)\n"
                          "   End vertex:          2 (0, 0)\n"
                          "Vertex 0:\n"
                          "   First incident edge: 1\n"
                          "   Position:            (1, 0, 0)\n"
                          "Vertex 1:\n"
                          "   First incident edge: 2\n"
                          "   Position:            (1, 1, 0)\n"
                          "Vertex 2:\n"
                          "   First incident edge: 0\n"
                          "   Position:            (0, 0, 0)\n");
    // Missing links print as NULL rather than being followed.
    cap.clear();
    ks_tss_edge *e = m->edge;
    e->pprev = nullptr;
    e->poly = nullptr;
    e->vert[1] = nullptr;
    // The head is still the moved one, so this is the vertex printed as number 0.
    m->vert->edge = nullptr;
    EXPECT_EQ(ks_print(m, 2), 0);
    EXPECT_NE(cap.text().find("   Previous in polygon: NULL\n   Along boundary:      yes\n"
                              "   Owner polygon:       NULL\n"),
              std::string::npos);
    // The pair in brackets is still there without a vertex: it is the (u, v) of the edge end, not
    // the position of the vertex.
    EXPECT_NE(cap.text().find("   End vertex:          NULL (1, 0)\n"), std::string::npos);
    EXPECT_NE(cap.text().find("Vertex 0:\n   First incident edge: NULL\n"), std::string::npos);
    del(m);
}

TEST(TssMeshClass, CompareCopyAndFixedOperations)
{
    KS_TSS_MESH *a = two_triangles();
    ASSERT_NE(a, nullptr);
    // Differs from the default 20, so the copy can have the 7 only from its source.
    a->pool->poly_block = 7;
    KS_TSS_MESH *copy = static_cast<KS_TSS_MESH *>(ks_copy(a));
    ASSERT_NE(copy, nullptr);
    // Copying takes over the block sizes but no records.
    EXPECT_EQ(copy->num_poly + copy->num_edge + copy->num_vert, 0);
    EXPECT_EQ(copy->pool->poly_block, 7);
    EXPECT_EQ(copy->pool->edge_block, 40);
    EXPECT_EQ(ks_compare(copy, a), 501) << "an empty copy differs in its polygons";

    KS_TSS_MESH *b = two_triangles();
    ASSERT_NE(b, nullptr);
    // The block sizes are not compared: a has 7 for its polygons here and b has 20.
    EXPECT_EQ(ks_compare(a, b), 0);
    // Differences are piled up from the last one compared to the first: level 504, vertices 503,
    // edges 502. Each new one hides those before it, which shows the order of comparison.
    b->max_level = 3;
    EXPECT_EQ(ks_compare(a, b), 504);
    b->num_vert = 5;
    EXPECT_EQ(ks_compare(a, b), 503);
    b->num_edge = 1;
    EXPECT_EQ(ks_compare(a, b), 502);
    // The true counts are put back before b is used up and returned.
    b->num_edge = 6;
    b->num_vert = 4;

    EXPECT_EQ(ks_dim(a), 3);
    EXPECT_EQ(ks_next(a), nullptr);
    EXPECT_EQ(ks_owner(a), nullptr);
    EXPECT_EQ(ks_count(a), 0);
    EXPECT_EQ(ks_size(a), 0);
    const double P[3] = {0, 0, 0}, N[3] = {0, 0, 1}, V[3] = {1, 2, 3};
    // The bytes serve as a snapshot; they hold every position and parameter a move could have
    // changed.
    const Bytes before = write_bytes(a);
    EXPECT_EQ(ks_mirror(a, P, N), -1);
    EXPECT_EQ(ks_scale(a, P, 2.0), -1);
    EXPECT_EQ(ks_translate(a, V), -1);
    EXPECT_EQ(write_bytes(a), before) << "the failed moves left the mesh as it was";
    del(copy);
    del(b);
    del(a);
}

TEST(TssMeshClass, BoxOfTheVertexPositions)
{
    KS_TSS_MESH *m = two_triangles();
    ASSERT_NE(m, nullptr);
    // Vertex 2 is at (1, 1, 0). Lowering it makes the box differ from the flat square in one
    // coordinate, the minimum of z.
    nth(m->vert, 2)->xyz[2] = -0.5;
    double lo[3], hi[3];
    ASSERT_EQ(ks_box_get(m, lo, hi), 0);
    EXPECT_EQ(std::vector<double>(lo, lo + 3), (std::vector<double>{0, 0, -0.5}));
    EXPECT_EQ(std::vector<double>(hi, hi + 3), (std::vector<double>{1, 1, 0}));
    // A cached box stands until it is marked stale.
    nth(m->vert, 1)->xyz[0] = 4.0;
    ASSERT_EQ(ks_box_get(m, lo, hi), 0);
    // Vertex 1 now lies at x = 4, but the answer still comes from the cached box.
    EXPECT_EQ(hi[0], 1.0);
    EXPECT_EQ(ks_boxdel(m), 0);
    // Marking stale keeps the box record and turns its corners round, min 1 above max -1. The next
    // query sees this and computes the box anew.
    EXPECT_EQ(m->box->min[0], 1.0);
    EXPECT_EQ(m->box->max[0], -1.0);
    ASSERT_EQ(ks_box_get(m, lo, hi), 0);
    EXPECT_EQ(hi[0], 4.0);
    // box_set replaces the corners.
    const double a[3] = {-1, -1, -1}, b[3] = {2, 2, 2};
    // The given corners are taken as they are: vertex 1 at x = 4 lies outside them.
    EXPECT_EQ(ks_box_set(m, a, b), 0);
    ASSERT_EQ(ks_box_get(m, lo, hi), 0);
    EXPECT_EQ(lo[2], -1.0);
    del(m);

    // Without vertices the new box stays empty.
    KS_TSS_MESH *e = ks_tss_fetch_mesh(1, 1, 1);
    ASSERT_NE(e, nullptr);
    ks_mmbox *box = ks_box(e);
    ASSERT_NE(box, nullptr);
    EXPECT_GT(box->min[0], box->max[0]);
    del(e);
}

// --------------------------------------------------------------- check

TEST(TssMeshCheck, EachRuleOnItsFault)
{
    // spoil damages a fresh two_triangles() mesh, and rule is the number ks_check must then
    // return, 0 for a sound mesh.
    struct Case {
        const char *what;
        int rule;
        std::function<void(KS_TSS_MESH *)> spoil;
    };
    // These look records up by ring position at the time of the call, so each spoil fetches what
    // it needs before it breaks a link.
    auto P = [](KS_TSS_MESH *m, int k) { return nth(m->poly, k); };
    auto E = [](KS_TSS_MESH *m, int k) { return nth(m->edge, k); };
    auto V = [](KS_TSS_MESH *m, int k) { return nth(m->vert, k); };
    const std::vector<Case> cases = {
        {"sound", 0, [](KS_TSS_MESH *) {}},
        {"polygon ring broken", 2, [&](KS_TSS_MESH *m) { P(m, 0)->next = nullptr; }},
        {"polygon back link wrong", 3, [&](KS_TSS_MESH *m) { P(m, 1)->prev = P(m, 1); }},
        {"polygon without edges", 4, [&](KS_TSS_MESH *m) { P(m, 0)->num_edge = 0; }},
        {"polygon edge ring broken", 5, [&](KS_TSS_MESH *m) { E(m, 1)->pnext = nullptr; }},
        {"polygon edge back link wrong", 6, [&](KS_TSS_MESH *m) { E(m, 1)->pprev = E(m, 1); }},
        {"edge owned by the other polygon", 7, [&](KS_TSS_MESH *m) { E(m, 1)->poly = P(m, 1); }},
        {"two edges counted as three", 8,
         [&](KS_TSS_MESH *m) {
             // Edges 0 and 1 become a closed ring of two with matching back links, so the
             // broken-ring and back-link rules stay quiet and only the count of 3 is wrong.
             E(m, 1)->pnext = E(m, 0);
             E(m, 0)->pprev = E(m, 1);
         }},
        {"polygon count short", 9, [](KS_TSS_MESH *m) { m->num_poly = 1; }},
        {"edge ring broken", 10, [&](KS_TSS_MESH *m) { E(m, 5)->next = nullptr; }},
        {"edge back link wrong", 11, [&](KS_TSS_MESH *m) { E(m, 3)->prev = E(m, 3); }},
        {"edge without owner", 12,
         [](KS_TSS_MESH *m) {
             // The loose edge joins the ring of the mesh but no polygon. It is given vertices, so
             // that its missing owner is the fault found.
             ks_tss_edge *loose = ks_tss_fetch_edge(m);
             loose->vert[0] = loose->vert[1] = m->vert;
             ks_tss_mesh_add_edge(m, loose);
         }},
        {"twin not mutual", 13, [&](KS_TSS_MESH *m) { E(m, 3)->twin = nullptr; }},
        {"twin between other vertices", 14,
         [&](KS_TSS_MESH *m) {
             // Edge 0 (0 -> 1) and edge 2 (2 -> 0) name each other, so the twins are mutual but do
             // not run between the same vertices. Edge 3 still names edge 2, but edge 0 comes
             // first in the ring.
             E(m, 0)->twin = E(m, 2);
             E(m, 2)->twin = E(m, 0);
         }},
        {"edges do not meet", 15, [&](KS_TSS_MESH *m) { E(m, 1)->vert[1] = V(m, 3); }},
        {"vertex ring broken", 22, [&](KS_TSS_MESH *m) { V(m, 1)->next = nullptr; }},
        {"vertex back link wrong", 23, [&](KS_TSS_MESH *m) { V(m, 2)->prev = V(m, 2); }},
        {"vertex without edge", 24, [&](KS_TSS_MESH *m) { V(m, 3)->edge = nullptr; }},
        {"vertex not on its edge", 25, [&](KS_TSS_MESH *m) { V(m, 3)->edge = E(m, 0); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KS_TSS_MESH *m = two_triangles();
        ASSERT_NE(m, nullptr);
        c.spoil(m);
        EXPECT_EQ(ks_check(m), c.rule);
        int answer = -1;
        const std::vector<int> printed = debug_numbers(m, 0, &answer);
        // In debug mode the return value only tells whether there were faults, 100 or 0; the rule
        // numbers are in the printed list.
        EXPECT_EQ(answer, c.rule ? 100 : 0);
        if (c.rule) {
            ASSERT_FALSE(printed.empty());
            // Further faults may follow from the same damage, so only the first number printed is
            // compared with the answer of ks_check.
            EXPECT_EQ(printed.front(), c.rule);
        }
        del(m);
    }
}

TEST(TssMeshCheck, DebugReportsEveryFault)
{
    KS_TSS_MESH *m = two_triangles();
    ASSERT_NE(m, nullptr);
    m->poly->num_edge = 0;
    nth(m->vert, 3)->edge = nullptr;
    int answer = 0;
    // Unlike the plain check, the debug run goes on after the first fault, and reports in the
    // order polygons, then vertices.
    EXPECT_EQ(debug_numbers(m, 0, &answer), (std::vector<int>{4, 24}));
    EXPECT_EQ(answer, 100);
    del(m);
}

TEST(TssMeshCheck, CorruptClassRecordIsRuleOne)
{
    KS_TSS_MESH *m = triangle();
    ASSERT_NE(m, nullptr);
    m->id = KS_POINT_ID;
    // The check is taken from the record of KS_TSS_MESH_ID, so that it runs on the mesh in spite
    // of the foreign id.
    EXPECT_EQ(ks_get_class_record(KS_TSS_MESH_ID)->check(m), 1);
    // The true id is restored so that del gets a proper mesh.
    m->id = KS_TSS_MESH_ID;
    del(m);
}

TEST(TssMeshCheck, EdgeEndOutsideSurfaceDomain)
{
    SurfacePtr plane = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    ASSERT_TRUE(plane);
    KS_TSS_MESH *m = triangle();
    ASSERT_NE(m, nullptr);
    ks_tss_end &end = m->edge->end[1]; // at (1, 0)
    end.obj = plane.get();
    EXPECT_EQ(ks_check(m), 0);
    // Within the knot tolerance of the domain still counts as inside.
    end.u = 1.0 + 0.5 * std::sqrt(KS_tol_knot2);
    EXPECT_EQ(ks_check(m), 0);
    end.u = 1.0 + 1e-6;
    // The check prints a report for this rule, which is caught here both to compare it and to keep
    // it out of the test output.
    testing::internal::CaptureStdout();
    const int rule = ks_check(m);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rule, 21);
    // The point appears as (1, 0) although u is 1.000001, because the printed form is rounded.
    EXPECT_EQ(out, "Object: KS_SURFACE\n"
                   "Parameters: 2\n"
                   "Domain: (0, 0) to (1, 1)\n"
                   "Point:  (1, 0)\n");
    // Ends on objects that are neither surfaces nor faces are not tested.
    end.obj = m;
    // The parameter is still outside the unit square; only the class of the object has changed.
    EXPECT_EQ(ks_check(m), 0);
    del(m);
}

// ----------------------------------------------------- hostile bodies

TEST_F(BalancedMemoryTest, TssReaderRefusesNumbersOutsideTheirCounts)
{
    // value replaces the int at byte at of a sound body, and reads tells whether the reader should
    // still give a mesh.
    struct Case {
        const char *what;
        size_t at;
        int value;
        bool reads;
    };
    // Numbers are tested at the edges of their range. Twins are stored plus one, so with three
    // edges 3 means edge 2 and is allowed, while 4 would mean edge 3. The cases that read show
    // that the reader tests ranges, not structure: the twin is not mutual and the moved end vertex
    // no longer meets the next edge.
    const Case cases[] = {
        {"edge number equal to the edge count", kEdge, 3, false},
        {"negative edge number", kEdge + kEdgeSize, -1, false},
        {"twin number + 1 above the edge count", kEdge + 8, 4, false},
        {"negative twin number + 1", kEdge + 8, -1, false},
        {"twin number + 1 equal to the edge count", kEdge + 8, 3, true},
        {"start vertex equal to the vertex count", kEdge + 12, 3, false},
        {"end vertex equal to the vertex count", kEdge + 2 * kEdgeSize + 16, 3, false},
        {"last vertex", kEdge + 16, 2, true},
        {"first edge equal to the edge count", kPoly + 8, 3, false},
        {"incident edge equal to the edge count", kVert + 28, 3, false},
        {"negative polygon count", kHead, -1, false},
        {"negative edge count", kHead + 4, -1, false},
        {"negative vertex count", kHead + 8, -1, false},
        {"fewer edges than numbered", kHead + 4, 2, false},
        {"fewer vertices than numbered", kHead + 8, 2, false},
        {"negative polygon edge count", kPoly + 4, -1, false},
        {"polygon claiming more edges than the mesh", kPoly + 4, 4, false},
        {"zero block size", kBlocks, 0, false},
        {"negative block size", kBlocks + 8, -5, false},
        {"any subdivision level", kHead + 12, -7, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = triangle_body();
        set_int(b, c.at, c.value);
        KS_TSS_MESH *m = read_bytes(b);
        EXPECT_EQ(m != nullptr, c.reads);
        if (m)
            del(m);
    }
}

TEST_F(BalancedMemoryTest, TssReaderRefusesNonFiniteNumbersAndShortBodies)
{
    const double bad[] = {std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity()};
    // The first and last double of the edges (u at the start of edge 0, t at the end of edge 2)
    // and of the vertices (x of vertex 0, z of vertex 2).
    const size_t where[] = {kEdge + 20, kEdge + 2 * kEdgeSize + 20 + 7 * 8, kVert + 4, kVert + 2 * 28 + 20};
    for (double x : bad)
        for (size_t at : where) {
            Bytes b = triangle_body();
            set_double(b, at, x);
            EXPECT_EQ(read_bytes(b), nullptr) << at;
        }
    const Bytes whole = triangle_body();
    // Cuts the body at every length from 0 to one byte less than the whole, so the stream runs out
    // inside each field once.
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_EQ(read_bytes(Bytes(whole.begin(), whole.begin() + n)), nullptr) << n;
}

TEST(TssMeshFile, HugeCountsCostOnlyWhatTheStreamHolds)
{
    KsCountingMemory mem;
    Bytes b = triangle_body();
    // All three counts claim 2147483647 records, while the stream has only the few bytes of one
    // triangle.
    set_int(b, kHead, 0x7fffffff);
    set_int(b, kHead + 4, 0x7fffffff);
    set_int(b, kHead + 8, 0x7fffffff);
    EXPECT_EQ(read_bytes(b), nullptr);
    EXPECT_EQ(mem.allocations(), mem.frees());
    // The sizes of the released blocks stand for those allocated, as the counts of both have just
    // been found equal. None may reach 1 MiB, so memory must grow with what was read and not with
    // the claimed counts.
    size_t largest = 0;
    for (const auto &r : mem.released())
        largest = std::max(largest, r.second);
    EXPECT_LT(largest, size_t(1) << 20);
}

TEST_F(BalancedMemoryTest, TssWriterRefusesWhatTheReaderRefuses)
{
    struct Case {
        const char *what;
        std::function<void(KS_TSS_MESH *)> spoil;
    };
    const std::vector<Case> cases = {
        {"non-finite position", [](KS_TSS_MESH *m) { m->vert->xyz[1] = NAN; }},
        {"non-finite end parameter", [](KS_TSS_MESH *m) { m->edge->next->end[1].t = INFINITY; }},
        {"vertex without edge", [](KS_TSS_MESH *m) { m->vert->edge = nullptr; }},
        {"edge without end vertex", [](KS_TSS_MESH *m) { m->edge->vert[1] = nullptr; }},
        {"edge without next edge", [](KS_TSS_MESH *m) { m->edge->pnext = nullptr; }},
        {"polygon without first edge", [](KS_TSS_MESH *m) { m->poly->edge = nullptr; }},
        {"more polygon edges than the mesh has", [](KS_TSS_MESH *m) { m->poly->num_edge = 4; }},
        {"negative polygon edge count", [](KS_TSS_MESH *m) { m->poly->num_edge = -1; }},
        {"ring shorter than its count", [](KS_TSS_MESH *m) { m->vert->next->next = nullptr; }},
        {"zero block size", [](KS_TSS_MESH *m) { m->pool->vert_block = 0; }},
        // A vertex in no ring keeps its number, outside the vertex count.
        {"reference outside the mesh",
         [](KS_TSS_MESH *m) {
             // Fetched but not added, so numbering does not reach it and the 3 stays. Valid vertex
             // numbers are 0 to 2.
             ks_tss_vert *stray = ks_tss_fetch_vert(m);
             stray->flag = 3;
             m->edge->vert[0] = stray;
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        KS_TSS_MESH *m = triangle();
        ASSERT_NE(m, nullptr);
        c.spoil(m);
        // Starts at success, so that the failure code has to come from the write.
        int r = 0;
        const Bytes out = write_bytes(m, &r);
        EXPECT_NE(r, 0);
        // Not even the class name may be out: the writer has to find the fault before its first
        // byte.
        EXPECT_TRUE(out.empty()) << hex(out);
        del(m);
    }
}

// ------------------------------------------------- refused allocations

// Runs make under a refusal of allocation k for k = 0, 1, ... until it
// succeeds: each refusal must give null and leave nothing allocated.
void each_refusal(const std::function<void *(KsCountingMemory &)> &make,
                  const std::function<void(void *)> &release)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        // Only allocation k is refused and later ones succeed, so code that ignored the refusal
        // and went on would be noticed.
        mem.fail_once(k);
        void *made = make(mem);
        // No refusal means that make needed no more than k allocations. Every one of them has then
        // been refused once, and the loop is done.
        if (mem.refusals() == 0) {
            ASSERT_NE(made, nullptr) << k;
            release(made);
            EXPECT_EQ(mem.allocations(), mem.frees()) << k;
            return;
        }
        EXPECT_EQ(made, nullptr) << "refused allocation " << k;
        // Keeps the balance below meaningful even when a mesh came back against expectation.
        if (made)
            release(made);
        EXPECT_EQ(mem.allocations(), mem.frees()) << "refused allocation " << k;
        // Ends the loop should the number of allocations fail to settle; it also limits makers to
        // about a thousand allocations.
        ASSERT_LT(k, 1000);
    }
}

void release_mesh(void *p)
{
    auto *m = static_cast<KS_TSS_MESH *>(p);
    del(m);
}

TEST(TssMeshRefusals, CreateCopyAndBuild)
{
    each_refusal([](KsCountingMemory &) -> void * { return ks_create(KS_TSS_MESH_ID); },
                 release_mesh);
    each_refusal([](KsCountingMemory &) -> void * { return ks_tss_fetch_mesh(2, 3, 4); },
                 release_mesh);
    // 9 polygons, 36 edges and 16 vertices fit in one block of each kind, so the refusals fall on
    // the mesh, its pool and each first block.
    each_refusal([](KsCountingMemory &) -> void * { return quad_grid(3, 3); }, release_mesh);

    // Built outside each_refusal, so its own allocations are neither counted nor refused.
    KS_TSS_MESH *src = two_triangles();
    ASSERT_NE(src, nullptr);
    each_refusal([&](KsCountingMemory &) -> void * { return ks_copy(src); }, release_mesh);
    del(src);
}

TEST(TssMeshRefusals, Read)
{
    KS_TSS_MESH *small = triangle();
    // Needs many blocks of each kind, so refusals also strike when part of the mesh has already
    // been read.
    KS_TSS_MESH *large = quad_grid(40, 30);
    ASSERT_TRUE(small && large);
    const Bytes a = write_bytes(small), b = write_bytes(large);
    for (const Bytes *bytes : {&a, &b})
        each_refusal([&](KsCountingMemory &) -> void * { return read_bytes(*bytes); },
                     release_mesh);
    del(small);
    del(large);
}

TEST(TssMeshRefusals, Box)
{
    KS_TSS_MESH *m = two_triangles();
    ASSERT_NE(m, nullptr);
    {
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        EXPECT_EQ(ks_box(m), nullptr);
        // A failed box leaves no half-made record behind, so the call after this scope, with
        // memory available again, can start afresh.
        EXPECT_EQ(m->box, nullptr);
    }
    EXPECT_NE(ks_box(m), nullptr);
    del(m);
}

} // namespace
