// The general polygon mesh: building from vertex-number tables, incidence
// arrays, counting and labelling, the class operations of KS_MESH, and
// refused allocations.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "object/mesh/mesh.h"
#include "object/mesh/mesh_vertex_class.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/file/object_file.h"
#include "object/point/box.h"
#include "ks_test.h"
#include "print_capture.h"
#include "surface_fixtures.h"

namespace {

// Lets a unique_ptr own a mesh. ks_delete wants the address of a ks_ob pointer and sets that
// pointer to null, so the deleter hands it a local copy converted to the base type.
struct MeshDeleter {
    void operator()(KS_MESH *m) const
    {
        ks_ob *ob = m;
        ks_delete(&ob);
    }
};
using MeshPtr = std::unique_ptr<KS_MESH, MeshDeleter>;

// Four points of a unit square, corners 1..4 counter-clockwise.
const double kP1[3] = {0, 0, 0}, kP2[3] = {1, 0, 0}, kP3[3] = {1, 1, 0}, kP4[3] = {0, 1, 0};
const double *kSquare[4] = {kP1, kP2, kP3, kP4};
// Vertex numbers count from 1, so number n means kSquare[n - 1]. Both triangles run
// counter-clockwise and share the diagonal 1-3: the first goes along it from 3 to 1, the second
// from 1 to 3.
const int kTwoFaces[2][3] = {{1, 2, 3}, {1, 3, 4}};

// No edge table is given, so the edges come from the faces alone: 2 * 3 sides less the shared
// diagonal makes 5. Many tests below depend on these counts of 4, 5 and 2. The caller owns the
// result.
KS_MESH *square_mesh() { return ks_bld_mesh(4, 0, 2, kSquare, nullptr, kTwoFaces); }

// Collects a circular list, starting at first, into a vector so that tests can address members by
// position. A null first gives an empty vector. The walk also ends at a null next or after 1000
// members, so a damaged ring fails a test instead of looping forever; do not use it on a mesh with
// more elements than that.
template <class T> std::vector<T *> ring(T *first)
{
    std::vector<T *> out;
    T *x = first;
    if (x)
        do {
            out.push_back(x);
            x = x->next;
        } while (x && x != first && out.size() < 1000);
    return out;
}

// Reads the labels in ring order, so one comparison checks the number of members, their order and
// their numbering together.
template <class T> std::vector<int> labels(T *first)
{
    std::vector<int> out;
    for (T *x : ring(first))
        out.push_back(x->label);
    return out;
}

// The face's vertices in face order: V1 = start(2), V2 = start(0), V3 = start(1).
KS_MESHVERTEX *start(const KS_MESHFACE *f, int k) { return f->edge[k]->vertex[ks_mf_reverse(f, k) ? 1 : 0]; }
// Mirror of start: a set reverse bit swaps which stored vertex counts as the end. Slot 2 is
// therefore the side a to b, slot 0 is b to c and slot 1 is c to a.
KS_MESHVERTEX *end(const KS_MESHFACE *f, int k) { return f->edge[k]->vertex[ks_mf_reverse(f, k) ? 0 : 1]; }

TEST(MeshBuild, TwoTrianglesShareTheEdgeFromThreeToOne)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    EXPECT_EQ(ks_count_mesh(m.get(), 0), 4);
    EXPECT_EQ(ks_count_mesh(m.get(), 1), 5);
    EXPECT_EQ(ks_count_mesh(m.get(), 2), 2);
    EXPECT_EQ(labels(m->vertex0), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(labels(m->edge0), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(labels(m->face0), (std::vector<int>{1, 2}));

    const auto v = ring(m->vertex0);
    const auto e = ring(m->edge0);
    const auto f = ring(m->face0);
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(v[i]->coord[c], kSquare[i][c]);
    // Edge 2 is face 1's side (c, a): from vertex 3 to vertex 1.
    EXPECT_EQ(e[1]->vertex[0], v[2]);
    // The stored direction of a shared edge is that of the face which made it, here face 1; a
    // later face that reuses the edge only sets its own reverse bit.
    EXPECT_EQ(e[1]->vertex[1], v[0]);
    // Face 2 = (1, 3, 4) uses it as its side (a, b) = (1, 3), against it.
    EXPECT_EQ(f[1]->edge[2], e[1]);
    EXPECT_EQ(ks_mf_reverse(f[1], 2), 1u);
    EXPECT_EQ(ks_mf_reverse(f[1], 0), 0u);
    EXPECT_EQ(ks_mf_reverse(f[1], 1), 0u);
    EXPECT_EQ(ks_me_facecnt(e[1]), 2u);
    EXPECT_EQ(e[1]->face[0], f[0]);
    EXPECT_EQ(e[1]->face[1], f[1]);

    // Each face closes and runs V1, V2, V3 = a, b, c.
    const int abc[2][3] = {{0, 1, 2}, {0, 2, 3}};
    // The sides are followed in slot order 0, 1, 2 and back to 0. The rows of abc hold positions
    // in v, one less than the vertex numbers: face 2 = (1, 3, 4) becomes 0, 2, 3.
    for (int k = 0; k < 2; ++k) {
        for (int s = 0; s < 3; ++s)
            EXPECT_EQ(end(f[k], s), start(f[k], (s + 1) % 3)) << "face " << k << " slot " << s;
        EXPECT_EQ(start(f[k], 2), v[abc[k][0]]);
        EXPECT_EQ(start(f[k], 0), v[abc[k][1]]);
        EXPECT_EQ(start(f[k], 1), v[abc[k][2]]);
    }
    // Each edge is listed once by each of its vertices.
    for (KS_MESHEDGE *x : e)
        for (KS_MESHVERTEX *w : x->vertex) {
            // A missing entry and a double entry are both wrong, so the entries are counted
            // instead of stopping at the first match.
            int listed = 0;
            for (unsigned i = 0; i < ks_mv_edgecnt(w); ++i)
                listed += w->edge[i] == x;
            EXPECT_EQ(listed, 1);
        }
    EXPECT_EQ(ks_check(m.get()), 0);
}

TEST(MeshPrint, LevelOneClassifiesVerticesAndEdges)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    PrintCapture cap;
    EXPECT_EQ(ks_print(m.get(), 1), 0);
    // Vertices 1 and 3 touch the diagonal and have three edges each; 2 and 4 have one edge coming
    // in and one going out. The diagonal is the one edge with two faces, and it is "oriented"
    // because the faces use it in opposite directions. The Euler number is 4 - 5 + 2 = 1.
    EXPECT_EQ(cap.text(), "CLASS: KS_MESH\n"
                          "4 vertices\n"
                          "    2 middle --->---*--->---\n"
                          "    2 vertices with three edges.\n"
                          "5 edges\n"
                          "    4 manifold boundary edges (one face)\n"
                          "    1 oriented manifold interior edges (two faces)\n"
                          "2 faces\n"
                          "Euler Number: 1\n");
    cap.clear();
    // Goes through the class record directly, so the output is that of the mesh's own print
    // function, which is empty at level 0.
    EXPECT_EQ(ks_get_class_record(KS_MESH_ID)->print(m.get(), 0), 0);
    EXPECT_EQ(cap.text(), "");
}

TEST(MeshPrint, DeeperLevelsListEveryMemberWithItsPosition)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    PrintCapture cap;
    EXPECT_EQ(ks_print(m.get(), 2), 0);
    const std::string t = cap.text();
    for (const char *h : {"Mesh Vertex #  1 ", "Mesh Vertex #  4 ", "Mesh Edge #  5 ", "Mesh Face #  2 "})
        EXPECT_NE(t.find(h), std::string::npos) << h;
    // The square has four vertices, so a heading numbered 5 would mean that the listing ran past
    // the end of the ring.
    EXPECT_EQ(t.find("Mesh Vertex #  5 "), std::string::npos);
}

TEST(MeshPrint, OpenChainsAndWiresAreClassified)
{
    // A chain 1 -> 2 -> 3, a back-to-back pair 4 <- 5 -> 6 and a lone vertex 7.
    const double *pts[7] = {kP1, kP2, kP3, kP4, kP1, kP2, kP3};
    // Points 5, 6 and 7 repeat the positions of 1, 2 and 3 but stay separate vertices: the builder
    // goes by number, not by position.
    const int edges[4][2] = {{1, 2}, {2, 3}, {5, 4}, {5, 6}};
    MeshPtr m(ks_bld_mesh(7, 4, 0, pts, edges, nullptr));
    ASSERT_TRUE(m);
    PrintCapture cap;
    EXPECT_EQ(ks_print(m.get(), 1), 0);
    // Vertex 1 is the start, 3, 4 and 6 are ends, 2 has one edge in and one out, and 5 has two
    // edges going out. Without faces each edge is a wire, and the Euler number is 7 - 4 + 0 = 3.
    EXPECT_EQ(cap.text(), "CLASS: KS_MESH\n"
                          "7 vertices\n"
                          "    1 isolated   *\n"
                          "    1 start  *--->---\n"
                          "    3 end    --->---*\n"
                          "    1 middle --->---*--->---\n"
                          "    1 middle ---<---*--->---\n"
                          "4 edges\n"
                          "    4 wire edges.\n"
                          "0 faces\n"
                          "Euler Number: 3\n");
}

TEST(MeshBuild, InvalidEntriesAreSkippedAndKeepTheirLabelNumbers)
{
    // With four vertices the valid numbers are 1 to 4. The entries fail for equal ends, for number
    // 0 and for number 5; only the third is usable, and it keeps label 3.
    const int edges[4][2] = {{2, 2}, {0, 1}, {1, 2}, {3, 5}};
    // The first face repeats a vertex and the second names vertex 9. A skipped face must not leave
    // its valid sides behind as edges, which the edge labels below would show.
    const int faces[3][3] = {{1, 1, 2}, {1, 2, 9}, {1, 2, 3}};
    MeshPtr m(ks_bld_mesh(4, 4, 3, kSquare, edges, faces));
    ASSERT_TRUE(m);
    // Only (1, 2) of the edge table; face 3 adds (2, 3) and (3, 1) as 5 and 6.
    EXPECT_EQ(labels(m->edge0), (std::vector<int>{3, 5, 6}));
    // The surviving face is labelled by its row in the table, not by its place in the ring.
    EXPECT_EQ(labels(m->face0), (std::vector<int>{3}));
    const auto f = ring(m->face0);
    EXPECT_EQ(f[0]->edge[2], m->edge0); // side (a, b) reuses the table's edge
    EXPECT_EQ(ks_mf_reverse(f[0], 2), 0u);
}

TEST(MeshBuild, NullPointEntryIsTheOriginAndBadArgumentsGiveNothing)
{
    // A null entry inside the point table is accepted, unlike a null table with a count above
    // zero, which is refused further down.
    const double *pts[2] = {kP3, nullptr};
    MeshPtr m(ks_bld_mesh(2, 0, 0, pts, nullptr, nullptr));
    ASSERT_TRUE(m);
    const auto v = ring(m->vertex0);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_EQ(v[1]->coord[0], 0.0);
    EXPECT_EQ(v[1]->coord[1], 0.0);
    EXPECT_EQ(v[1]->coord[2], 0.0);
    EXPECT_EQ(ks_bld_mesh(-1, 0, 0, pts, nullptr, nullptr), nullptr);
    // A count above zero needs its table: here one edge is announced with a null edge table, and
    // the next two calls do the same for faces and points.
    EXPECT_EQ(ks_bld_mesh(2, 1, 0, pts, nullptr, nullptr), nullptr);
    EXPECT_EQ(ks_bld_mesh(2, 0, 1, pts, nullptr, nullptr), nullptr);
    EXPECT_EQ(ks_bld_mesh(2, 0, 0, nullptr, nullptr, nullptr), nullptr);
    // Zero counts need no tables and give a real mesh without members, which callers must tell
    // apart from the null returned on bad arguments.
    MeshPtr empty(ks_bld_mesh(0, 0, 0, nullptr, nullptr, nullptr));
    ASSERT_TRUE(empty);
    EXPECT_EQ(ks_count_mesh(empty.get(), 0), 0);
}

// Builds a mesh with 1500 vertices and checks that whatever the builder allocates along the way is
// given back with the right sizes.
TEST(MeshBuild, LargeVertexTablesAreAllocated)
{
    const int n = 1500;
    std::vector<std::vector<double>> P(n, std::vector<double>(3));
    std::vector<const double *> pts(n);
    for (int i = 0; i < n; ++i) {
        P[i] = {double(i), double(i % 7), 0.0};
        pts[i] = P[i].data();
    }
    // Triangles (1, 2, 3), (3, 4, 5) and so on up to (1497, 1498, 1499) make 749 faces. Neighbours
    // meet in a vertex but share no side, so the edge count is exactly three times the face count.
    // Vertex 1500 stays isolated.
    std::vector<std::array<int, 3>> faces;
    for (int i = 1; i + 2 <= n; i += 2)
        faces.push_back({i, i + 1, i + 2});
    // The inner block makes the mesh die before the tallies are compared; at the end of the test
    // body it would be too late.
    KsCountingMemory mem;
    {
        MeshPtr m(ks_bld_mesh(n, 0, static_cast<int>(faces.size()), pts.data(), nullptr,
                              reinterpret_cast<const int(*)[3]>(faces.data())));
        ASSERT_TRUE(m);
        EXPECT_EQ(ks_count_mesh(m.get(), 0), n);
        EXPECT_EQ(ks_count_mesh(m.get(), 2), static_cast<int>(faces.size()));
        EXPECT_EQ(ks_count_mesh(m.get(), 1), 3 * static_cast<int>(faces.size()));
        EXPECT_EQ(ks_check(m.get()), 0);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(MeshCount, KindsAndLabelLetters)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    // Kind 3 is accepted and counts 0 here, while 4 and -1 are outside the range and give -1, so a
    // negative answer is distinct from an empty ring.
    EXPECT_EQ(ks_count_mesh(m.get(), 3), 0);
    EXPECT_EQ(ks_count_mesh(m.get(), 4), -1);
    EXPECT_EQ(ks_count_mesh(m.get(), -1), -1);

    // A label that no ring position would produce, so the calls below show which rings were really
    // renumbered.
    for (KS_MESHVERTEX *v : ring(m->vertex0))
        v->label = 99;
    for (KS_MESHEDGE *e : ring(m->edge0))
        e->label = 99;
    EXPECT_EQ(ks_label_mesh(m.get(), "v"), 0);
    EXPECT_EQ(labels(m->vertex0), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(labels(m->edge0), (std::vector<int>(5, 99)));
    // A repeated letter answers 1 and an unknown one 2, wherever it stands in the string. Codes
    // are not combined: a later one replaces an earlier one, which is why "xvv" ends with 1.
    EXPECT_EQ(ks_label_mesh(m.get(), "vv"), 1);
    EXPECT_EQ(ks_label_mesh(m.get(), "vx"), 2);
    EXPECT_EQ(ks_label_mesh(m.get(), "xv"), 2);
    EXPECT_EQ(ks_label_mesh(m.get(), "xvv"), 1); // the value set last
    EXPECT_EQ(ks_label_mesh(m.get(), nullptr), 2);
    // The edges last read 99, and the strings passed since then held no letters but v and x. The
    // renumbering seen here therefore does not depend on an edge letter being given.
    EXPECT_EQ(labels(m->edge0), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(ks_label_mesh(nullptr, "v"), -1);
    EXPECT_EQ(ks_label_mesh(m.get(), ""), 0);
}

// The length is the count rounded up to a whole number of blocks: 9 with blocks of 8 gives 16, an
// exact 8 stays 8, and 0 needs no array. Rounding up 0xFFFFFFFF would pass the 32-bit range, so it
// is answered with -1.
TEST(MeshArrays, DynamicLengthRoundsUp)
{
    EXPECT_EQ(ks_dynamic_array_length(0, 8), 0);
    EXPECT_EQ(ks_dynamic_array_length(1, 8), 8);
    EXPECT_EQ(ks_dynamic_array_length(8, 8), 8);
    EXPECT_EQ(ks_dynamic_array_length(9, 8), 16);
    EXPECT_EQ(ks_dynamic_array_length(3, 2), 4);
    EXPECT_EQ(ks_dynamic_array_length(0xFFFFFFFFu, 8), -1);
}

TEST_F(BalancedMemoryTest, VertexEdgeArrayGrowsAndShrinksByBlocks)
{
    KS_MESH *m = static_cast<KS_MESH *>(ks_create(KS_MESH_ID));
    ASSERT_TRUE(m);
    KS_MESHVERTEX *hub = ks_bld_meshvertex(kP1);
    ks_add_meshvertex(hub, 0, m);
    // Nine edges from one hub are one more than a block of eight holds, so the hub's array must
    // grow to sixteen, and removing a single edge must bring it back to eight.
    std::vector<KS_MESHEDGE *> e;
    for (int i = 0; i < 9; ++i) {
        KS_MESHVERTEX *w = ks_bld_meshvertex(kP2);
        ks_add_meshvertex(w, 0, m);
        e.push_back(ks_bld_meshedge(hub, w));
        ASSERT_TRUE(e.back());
        ks_add_meshedge(e.back(), 0, m);
    }
    const long ptr = static_cast<long>(sizeof(void *));
    EXPECT_EQ(ks_mv_edgecnt(hub), 9u);
    EXPECT_EQ(ks_size(hub), static_cast<long>(KS_MESHVERTEX_SHORT_SIZE) + 16 * ptr);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(hub->edge[i], e[i]);
    // Unused entries of the last block are kept null.
    for (int i = 9; i < 16; ++i)
        EXPECT_EQ(hub->edge[i], nullptr);
    // Kept only to recognise the block among the releases; it must not be read after the delete
    // below.
    KS_MESHEDGE **old = hub->edge;
    mem.forget_released();
    ks_ob *gone = e[4];
    // Deleting an edge directly gives the mesh no chance to correct its own first pointer, so the
    // head of the ring is moved on if it is the edge about to go.
    if (m->edge0 == e[4])
        m->edge0 = e[5];
    ks_delete(&gone);
    // The array handed back is the block itself, all sixteen entries of it.
    int freed = 0;
    for (const auto &r : mem.released())
        if (r.first == static_cast<void *>(old)) {
            EXPECT_EQ(r.second, 16 * sizeof(void *));
            ++freed;
        }
    EXPECT_EQ(freed, 1);
    // Deleting the edge also took it out of the hub's list. The eight that remain fit one block,
    // and the entries behind the gap moved down one place in unchanged order: e[5] is now at 4 and
    // e[8] at 7.
    EXPECT_EQ(ks_mv_edgecnt(hub), 8u);
    EXPECT_EQ(ks_size(hub), static_cast<long>(KS_MESHVERTEX_SHORT_SIZE) + 8 * ptr);
    EXPECT_EQ(hub->edge[4], e[5]);
    EXPECT_EQ(hub->edge[7], e[8]);
    ks_ob *ob = m;
    ks_delete(&ob);
    EXPECT_EQ(ob, nullptr);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST_F(BalancedMemoryTest, BuildersLinkIncidence)
{
    KS_MESHVERTEX *a = ks_bld_meshvertex(nullptr);
    KS_MESHVERTEX *b = ks_bld_meshvertex(kP2);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->coord[0], 0.0);
    // A new element is a ring of one, its own neighbour, until it is added to a mesh.
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(a->bits, 0u);
    EXPECT_EQ(ks_bld_meshedge(a, nullptr), nullptr);
    EXPECT_EQ(ks_bld_meshedge(nullptr, b), nullptr);
    KS_MESHEDGE *ab = ks_bld_meshedge(a, b);
    // An edge from a vertex to itself is allowed and is listed twice by that vertex, once for each
    // end. That makes a's count 1 + 2 = 3.
    KS_MESHEDGE *loop = ks_bld_meshedge(a, a);
    ASSERT_TRUE(ab && loop);
    EXPECT_EQ(ab->next, ab);
    EXPECT_EQ(ks_mv_edgecnt(a), 3u);
    EXPECT_EQ(a->edge[0], ab);
    EXPECT_EQ(a->edge[1], loop);
    EXPECT_EQ(a->edge[2], loop);
    EXPECT_EQ(ks_mv_edgecnt(b), 1u);
    EXPECT_EQ(ks_bld_meshface(ab, 0, nullptr, 0, ab, 0), nullptr);
    // Any nonzero reversal argument is stored as 1, so 5 and -1 read back alike. The builder does
    // not demand a closed face: slot 1 ends at a while the reversed slot 2 starts at b. An edge
    // used in two slots lists the face twice, and the refused call above added nothing to ab's
    // count.
    KS_MESHFACE *f = ks_bld_meshface(ab, 5, loop, 0, ab, -1);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->next, f);
    EXPECT_EQ(ks_mf_reverse(f, 0), 1u);
    EXPECT_EQ(ks_mf_reverse(f, 1), 0u);
    EXPECT_EQ(ks_mf_reverse(f, 2), 1u);
    EXPECT_EQ(ks_me_facecnt(ab), 2u);
    EXPECT_EQ(ks_me_facecnt(loop), 1u);

    KS_MESH *m = static_cast<KS_MESH *>(ks_create(KS_MESH_ID));
    ASSERT_TRUE(m);
    EXPECT_EQ(ks_add_meshvertex(nullptr, 1, m), -1);
    EXPECT_EQ(ks_add_meshedge(ab, 1, nullptr), -1);
    EXPECT_EQ(ks_add_meshface(nullptr, 1, m), -1);
    b->label = 7;
    EXPECT_EQ(ks_add_meshvertex(a, 3, m), 0);
    EXPECT_EQ(ks_add_meshvertex(b, 0, m), 0); // label 0 keeps the vertex's own
    EXPECT_EQ(ks_add_meshedge(ab, 1, m), 0);
    EXPECT_EQ(ks_add_meshedge(loop, 2, m), 0);
    EXPECT_EQ(ks_add_meshface(f, 1, m), 0);
    EXPECT_EQ(labels(m->vertex0), (std::vector<int>{3, 7}));
    // Elements are added at the end of the ring: the first one stays the head, and the newest is
    // its prev.
    EXPECT_EQ(m->vertex0, a);
    EXPECT_EQ(a->prev, b);
    EXPECT_EQ(b->next, a);
    // The elements now belong to the mesh, so this one delete stands for all of them.
    ks_ob *ob = m;
    EXPECT_EQ(ks_delete(&ob), 0);
}

TEST(MeshClass, RecordIndexCountDim)
{
    const ks_class_record *r = ks_get_class_record(KS_MESH_ID);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->parent, KS_GOB_ID);
    EXPECT_STREQ(ks_name(KS_MESH_ID), "KS_MESH");
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    EXPECT_EQ(ks_index(m.get(), 0), m->vertex0);
    EXPECT_EQ(ks_index(m.get(), 1), m->edge0);
    EXPECT_EQ(ks_index(m.get(), 2), m->face0);
    EXPECT_EQ(ks_index(m.get(), 3), nullptr);
    EXPECT_EQ(ks_index(m.get(), -1), nullptr);
    EXPECT_EQ(ks_count(m.get()), 3);
    EXPECT_EQ(ks_dim(m.get()), 3);
    EXPECT_EQ(ks_next(m.get()), nullptr);
    EXPECT_EQ(ks_owner(m.get()), nullptr);
    // The size of a mesh is its own record plus the sizes of all its vertices, edges and faces;
    // each vertex size includes its edge array.
    long expect = static_cast<long>(sizeof(KS_MESH));
    for (KS_MESHVERTEX *v : ring(m->vertex0))
        expect += ks_size(v);
    for (KS_MESHEDGE *e : ring(m->edge0))
        expect += ks_size(e);
    for (KS_MESHFACE *f : ring(m->face0))
        expect += ks_size(f);
    EXPECT_EQ(ks_size(m.get()), expect);
}

TEST(MeshClass, BoxFollowsTheVertices)
{
    KS_MESH *raw = static_cast<KS_MESH *>(ks_create(KS_MESH_ID));
    MeshPtr empty(raw);
    ASSERT_TRUE(empty);
    // Without vertices there is nothing to enclose, so there is no box and ks_box_get reports -1.
    EXPECT_EQ(ks_box(empty.get()), nullptr);
    double lo[3], hi[3];
    EXPECT_EQ(ks_box_get(empty.get(), lo, hi), -1);

    const double q[3] = {-2, 5, 3};
    const double *pts[3] = {kP1, q, kP3};
    MeshPtr m(ks_bld_mesh(3, 0, 0, pts, nullptr, nullptr));
    ASSERT_TRUE(m);
    ASSERT_EQ(ks_box_get(m.get(), lo, hi), 0);
    EXPECT_EQ(std::vector<double>(lo, lo + 3), (std::vector<double>{-2, 0, 0}));
    EXPECT_EQ(std::vector<double>(hi, hi + 3), (std::vector<double>{1, 5, 3}));
    // The maps leave the cached box alone until it is marked stale.
    const double V[3] = {1, 1, 1};
    EXPECT_EQ(ks_translate(m.get(), V), 0);
    ASSERT_EQ(ks_box_get(m.get(), lo, hi), 0);
    EXPECT_EQ(lo[0], -2.0);
    // Discards the cached box, so the next request computes it from the moved vertices: each bound
    // shifts by 1, the low x from -2 to -1 and the high y from 5 to 6.
    EXPECT_EQ(ks_boxdel(m.get()), 0);
    ASSERT_EQ(ks_box_get(m.get(), lo, hi), 0);
    EXPECT_EQ(std::vector<double>(lo, lo + 3), (std::vector<double>{-1, 1, 1}));
    EXPECT_EQ(std::vector<double>(hi, hi + 3), (std::vector<double>{2, 6, 4}));
    const double a[3] = {0, 0, 0}, b[3] = {9, 9, 9};
    // A box that was set is returned as given, even though the vertices reach only (2, 6, 4).
    EXPECT_EQ(ks_box_set(m.get(), a, b), 0);
    ASSERT_EQ(ks_box_get(m.get(), lo, hi), 0);
    EXPECT_EQ(hi[2], 9.0);
    // With a box the print begins with it.
    PrintCapture cap;
    ks_print(m.get(), 1);
    EXPECT_NE(cap.text().find("3 vertices\n"), std::string::npos);
    EXPECT_NE(cap.text().rfind("3 vertices\n"), 0u);
}

TEST(MeshClass, MapsMoveEveryVertex)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    const double P[3] = {0, 0, 0};
    EXPECT_EQ(ks_scale(m.get(), P, 2.0), 0);
    // The vector holds pointers, so the same entry shows the vertex after each further map. Vertex
    // 3 goes from (1, 1) to (2, 2) by the scaling, then its x becomes -2 by mirroring in the plane
    // x = 0.
    const auto v = ring(m->vertex0);
    EXPECT_EQ(v[2]->coord[0], 2.0);
    EXPECT_EQ(v[2]->coord[1], 2.0);
    const double N[3] = {1, 0, 0};
    EXPECT_EQ(ks_mirror(m.get(), P, N), 0);
    EXPECT_EQ(v[2]->coord[0], -2.0);
    EXPECT_EQ(ks_check(m.get()), 0);
}

TEST(MeshClass, FileBodyIsRefused)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    const ks_class_record *r = ks_get_class_record(KS_MESH_ID);
    EXPECT_EQ(r->write(m.get(), nullptr), -1);
    EXPECT_EQ(r->read(nullptr, m.get()), -1);
}

TEST(MeshClass, CopyRenumbersTheSourceAndMatchesIt)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    // Spoils the source's labels first. Copying renumbers them in ring order, so labels a caller
    // has put on a mesh do not survive a copy of it.
    for (KS_MESHEDGE *e : ring(m->edge0))
        e->label = 40;
    ring(m->face0)[1]->label = 0;
    MeshPtr c(static_cast<KS_MESH *>(ks_copy(m.get())));
    ASSERT_TRUE(c);
    EXPECT_EQ(labels(m->edge0), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(labels(m->face0), (std::vector<int>{1, 2}));
    EXPECT_EQ(labels(c->vertex0), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(labels(c->edge0), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(labels(c->face0), (std::vector<int>{1, 2}));
    EXPECT_EQ(c->box, nullptr);
    EXPECT_EQ(ks_compare(m.get(), c.get()), 0);
    EXPECT_EQ(ks_check(c.get()), 0);

    // The copy's incidence mirrors the source's, position by position.
    const auto sv = ring(m->vertex0), cv = ring(c->vertex0);
    const auto se = ring(m->edge0), ce = ring(c->edge0);
    const auto sf = ring(m->face0), cf = ring(c->face0);
    // Gives the position of a pointer in a list, or -1. Source and copy share no addresses, so
    // incidence can only be compared by position.
    auto pos = [](const auto &v, const void *x) {
        for (size_t i = 0; i < v.size(); ++i)
            if (v[i] == x)
                return static_cast<int>(i);
        return -1;
    };
    for (size_t i = 0; i < se.size(); ++i)
        for (int k = 0; k < 2; ++k)
            EXPECT_EQ(pos(cv, ce[i]->vertex[k]), pos(sv, se[i]->vertex[k]));
    for (size_t i = 0; i < sv.size(); ++i) {
        // Must stop the test on a mismatch, because the loop below indexes the copy's array with
        // the source's count.
        ASSERT_EQ(ks_mv_edgecnt(cv[i]), ks_mv_edgecnt(sv[i]));
        for (unsigned k = 0; k < ks_mv_edgecnt(sv[i]); ++k)
            EXPECT_EQ(pos(ce, cv[i]->edge[k]), pos(se, sv[i]->edge[k]));
    }
    for (size_t i = 0; i < sf.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(pos(ce, cf[i]->edge[k]), pos(se, sf[i]->edge[k]));
            EXPECT_EQ(ks_mf_reverse(cf[i], k), ks_mf_reverse(sf[i], k));
        }
    for (size_t i = 0; i < se.size(); ++i) {
        ASSERT_EQ(ks_me_facecnt(ce[i]), ks_me_facecnt(se[i]));
        for (unsigned k = 0; k < ks_me_facecnt(se[i]); ++k)
            EXPECT_EQ(pos(cf, ce[i]->face[k]), pos(sf, se[i]->face[k]));
    }
    for (size_t i = 0; i < cv.size(); ++i)
        EXPECT_NE(cv[i], sv[i]);
}

TEST(MeshClass, CompareCountsAndElements)
{
    MeshPtr m(square_mesh());
    MeshPtr empty(static_cast<KS_MESH *>(ks_create(KS_MESH_ID)));
    ASSERT_TRUE(m && empty);
    const ks_class_record *r = ks_get_class_record(KS_MESH_ID);
    EXPECT_EQ(r->compare(m.get(), empty.get()), 4);
    EXPECT_EQ(r->compare(empty.get(), m.get()), 4);
    // The record's function answers 4 for differing vertices counts; ks_compare passes the same
    // result on as 504.
    EXPECT_EQ(ks_compare(m.get(), empty.get()), 504);
    EXPECT_EQ(ks_compare(empty.get(), m.get()), 504);
    EXPECT_EQ(r->compare(empty.get(), empty.get()), 0);

    // The same vertices, one edge fewer in the ring.
    MeshPtr fewer(square_mesh());
    ASSERT_TRUE(fewer);
    // Takes the last edge out of the ring but leaves its own links and the vertices' lists alone.
    // The vertices still compare equal, so the differing edge count is what gets reported, as 5.
    KS_MESHEDGE *last = fewer->edge0->prev;
    last->prev->next = fewer->edge0;
    fewer->edge0->prev = last->prev;
    EXPECT_EQ(r->compare(m.get(), fewer.get()), 5);
    EXPECT_EQ(r->compare(fewer.get(), m.get()), 5);
    // The edge still remembers its neighbours, so it can be put back, and it must be before the
    // mesh is deleted, or that walk would miss it.
    last->prev->next = last;
    fewer->edge0->prev = last;
    // A vertex with another number of edges differs as a vertex.
    const int one[1][3] = {{1, 2, 3}};
    // This mesh also has fewer edges and faces, yet the answer is 1: the vertices are compared
    // before the edges are counted. Vertex 1 has two edges here and three in the full square.
    MeshPtr one_face(ks_bld_mesh(4, 0, 1, kSquare, nullptr, one));
    ASSERT_TRUE(one_face);
    EXPECT_EQ(r->compare(m.get(), one_face.get()), 1);
    MeshPtr moved(square_mesh());
    ASSERT_TRUE(moved);
    ring(moved->vertex0)[3]->coord[2] = 1.0;
    EXPECT_EQ(r->compare(m.get(), moved.get()), 1);
    MeshPtr relabelled(square_mesh());
    ASSERT_TRUE(relabelled);
    ring(relabelled->face0)[1]->label = 9;
    EXPECT_EQ(r->compare(m.get(), relabelled.get()), 3);
}

TEST(MeshClass, CheckReportsEachBadElement)
{
    MeshPtr m(square_mesh());
    ASSERT_TRUE(m);
    EXPECT_EQ(ks_check(m.get()), 0);
    // Both faces lose their closing: face check fails on each.
    const auto f = ring(m->face0);
    // Flipping one reverse bit turns that side around, so its end no longer meets the start of the
    // next side. The same flip further down restores the face.
    for (KS_MESHFACE *x : f)
        ks_mf_set_reverse(x, 0, 1u - ks_mf_reverse(x, 0));
    EXPECT_EQ(ks_check(m.get()), 4);
    int answer = 0;
    // Each bad face is reported by its own number 4, so the check goes on after the first failure.
    EXPECT_EQ(debug_numbers(m.get(), 0, &answer), (std::vector<int>{4, 4}));
    EXPECT_EQ(answer, 100);
    for (KS_MESHFACE *x : f)
        ks_mf_set_reverse(x, 0, 1u - ks_mf_reverse(x, 0));
    // An edge whose end vertex does not list it is a bad edge.
    const auto e = ring(m->edge0);
    KS_MESHEDGE *saved = e[0]->vertex[1]->edge[0];
    KS_MESHVERTEX *w = e[0]->vertex[1];
    for (unsigned k = 0; k < ks_mv_edgecnt(w); ++k)
        if (w->edge[k] == e[0])
            w->edge[k] = e[1];
    EXPECT_EQ(ks_check(m.get()), 2); // the vertex lists e[1] twice
    // The saved first entry repairs the list when e[1] truly ends at w. The loop handles the other
    // case: if e[1] does not touch w, an entry naming it can only be the one planted above.
    w->edge[0] = saved;
    for (unsigned k = 0; k < ks_mv_edgecnt(w); ++k)
        if (w->edge[k] == e[1] && e[1]->vertex[0] != w && e[1]->vertex[1] != w)
            w->edge[k] = e[0];
    EXPECT_EQ(ks_check(m.get()), 0);
}

TEST(MeshParameterSpace, VerticesOnObjectsMoveToTheirParameters)
{
    // The plane z = 0 over [0, 2] x [0, 4], bilinear.
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 2, 0, 0, 0, 4, 0, 2, 4, 0});
    ASSERT_TRUE(s);
    KS_MESH *raw = static_cast<KS_MESH *>(ks_create(KS_MESH_ID));
    MeshPtr m(raw);
    ASSERT_TRUE(m);
    KS_MESHVERTEX *on = ks_bld_meshvertex_two(s.get(), 0.25, 0.5);
    KS_MESHVERTEX *free_v = ks_bld_meshvertex(kP3);
    ASSERT_TRUE(on && free_v);
    EXPECT_NEAR(on->coord[0], 0.5, 1e-12);
    EXPECT_NEAR(on->coord[1], 2.0, 1e-12);
    ks_add_meshvertex(on, 1, m.get());
    ks_add_meshvertex(free_v, 2, m.get());
    EXPECT_EQ(ks_mesh_parameter_space(m.get()), 0);
    EXPECT_EQ(on->coord[0], 0.25);
    EXPECT_EQ(on->coord[1], 0.5);
    EXPECT_EQ(on->coord[2], 0.0);
    // The flag tells the two kinds of coordinates apart afterwards: 1 for a vertex whose coord now
    // holds parameters, 0 for the free vertex, which keeps its position in space.
    EXPECT_EQ(ks_mv_flag(on), 1u);
    EXPECT_EQ(free_v->coord[0], 1.0);
    EXPECT_EQ(free_v->coord[1], 1.0);
    EXPECT_EQ(ks_mv_flag(free_v), 0u);
    EXPECT_EQ(ks_mesh_parameter_space(nullptr), -1);
}

TEST(MeshMemory, RefusedAllocationsLeaveNothingBehind)
{
    const int edges[2][2] = {{1, 2}, {2, 4}};
    // Each round refuses one allocation, the one numbered k from 0, and builds again from nothing.
    // The loop ends with the first round in which no refusal happened, so every allocation of the
    // builder has been refused once without the test knowing their number.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        KS_MESH *m = ks_bld_mesh(4, 2, 2, kSquare, edges, kTwoFaces);
        const bool refused = mem.refusals() > 0;
        if (m) {
            EXPECT_FALSE(refused) << "success reported after refusal " << k;
            // The faces need five edges; (1, 2) from the table is one of them, and (2, 4) is the
            // other diagonal, so 5 + 1 = 6.
            EXPECT_EQ(ks_count_mesh(m, 1), 6);
            ks_ob *ob = m;
            ks_delete(&ob);
        }
        // Checked in both outcomes: after a refusal the builder itself must have released whatever
        // it had made so far.
        EXPECT_EQ(mem.allocations(), mem.frees()) << "refusal " << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << "refusal " << k;
        if (!refused) {
            EXPECT_TRUE(m);
            break;
        }
        EXPECT_EQ(m, nullptr) << "refusal " << k;
    }
}

TEST(MeshMemory, RefusedAllocationsInTheCopy)
{
    MeshPtr src(square_mesh());
    ASSERT_TRUE(src);
    for (long k = 0;; ++k) {
        // The source was built before the counting began, so the tallies cover the copy alone.
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_ob *c = ks_copy(src.get());
        const bool refused = mem.refusals() > 0;
        if (c) {
            EXPECT_FALSE(refused) << "success reported after refusal " << k;
            EXPECT_EQ(ks_compare(src.get(), c), 0);
            ks_delete(&c);
        }
        EXPECT_EQ(mem.allocations(), mem.frees()) << "refusal " << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << "refusal " << k;
        if (!refused) {
            // After a successful copy the pointer is null here because ks_delete above cleared it.
            EXPECT_TRUE(c == nullptr);
            break;
        }
        EXPECT_EQ(c, nullptr) << "refusal " << k;
    }
    // The source has been through every refused copy and must still be consistent.
    EXPECT_EQ(ks_check(src.get()), 0);
}

TEST(MeshMemory, RefusedAllocationsInTheElementBuilders)
{
    KsCountingMemory mem;
    KS_MESHVERTEX *a = ks_bld_meshvertex(kP1);
    KS_MESHVERTEX *b = ks_bld_meshvertex(kP2);
    ASSERT_TRUE(a && b);
    // Edge record, a's array, b's array: each refusal leaves both vertices
    // without edges.
    for (long k = 0; k < 3; ++k) {
        mem.fail_once(k);
        EXPECT_EQ(ks_bld_meshedge(a, b), nullptr) << k;
        EXPECT_EQ(ks_mv_edgecnt(a), 0u);
        EXPECT_EQ(a->edge, nullptr);
        EXPECT_EQ(ks_mv_edgecnt(b), 0u);
    }
    // Disarms the refusal, so the edge needed for the next part can be built.
    mem.fail_once(-1);
    KS_MESHEDGE *e = ks_bld_meshedge(a, b);
    ASSERT_TRUE(e);
    // The two allocations are the face record and e's face array. The edge fills all three slots,
    // so a partly linked face would show in its count.
    for (long k = 0; k < 2; ++k) {
        mem.fail_once(k);
        EXPECT_EQ(ks_bld_meshface(e, 0, e, 0, e, 0), nullptr) << k;
        EXPECT_EQ(ks_me_facecnt(e), 0u);
        EXPECT_EQ(e->face, nullptr);
    }
    mem.fail_once(-1);
    // The edge is not deleted separately: it goes with its vertices, as the balanced tallies show.
    // Do not use e after the first of these deletes.
    ks_ob *ob = a;
    ks_delete(&ob);
    ob = b;
    ks_delete(&ob);
    EXPECT_EQ(mem.allocations(), mem.frees());
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

} // namespace
