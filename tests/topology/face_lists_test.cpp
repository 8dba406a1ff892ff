// Face lists of a shell trim: removing and adding faces, and deleting the
// listed faces with every face connected to them.
#include <gtest/gtest.h>

#include <vector>

#include "topology/records/tedge_cells.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "shell_fixtures.h"
#include "topology/records/face_lists.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace {

using topotest::CubeShell;

// Appends a node for f to the list by hand (for the tests that must start
// from a given list); the node comes from the memory hooks like the list's
// own.
void push(ks_fdl **list, ks_face *f)
{
    auto *n = static_cast<ks_fdl *>(ks_al_mem(sizeof(ks_fdl)));
    ASSERT_NE(n, nullptr);
    n->face = f;
    if (!*list) {
        n->next = n->prev = n;
        *list = n;
        return;
    }
    n->next = *list;
    n->prev = (*list)->prev;
    n->prev->next = n;
    (*list)->prev = n;
}

// The faces of the list from its head, checking the ring's back links.
std::vector<ks_face *> faces_of(ks_fdl *list)
{
    std::vector<ks_face *> out;
    if (!list)
        return out;
    ks_fdl *n = list;
    do {
        EXPECT_EQ(n->next->prev, n);
        out.push_back(n->face);
        n = n->next;
    } while (n != list && out.size() < 100);
    return out;
}

// The faces of a shell's ring from face0, checking the back links.
std::vector<ks_face *> shell_faces(ks_shell *s)
{
    std::vector<ks_face *> out;
    if (!s->face0)
        return out;
    ks_face *f = s->face0;
    do {
        EXPECT_EQ(f->next->prev, f);
        out.push_back(f);
        f = f->next;
    } while (f != s->face0 && out.size() < 100);
    return out;
}

// Every trimming edge of the faces is paired with a twin that names it back.
void expect_all_paired(const std::vector<ks_face *> &faces)
{
    for (ks_face *f : faces)
        for (ks_tedge *te : topotest::edges_of(f)) {
            ASSERT_NE(te->twin, nullptr);
            EXPECT_EQ(te->twin->twin, te);
        }
}

// ------------------------------------------------------------- removing

TEST(FaceList, RemovingMakesThePredecessorTheHead)
{
    KsCountingMemory mem;
    ks_face a{}, b{}, c{};
    ks_fdl *list = nullptr;
    push(&list, &a);
    push(&list, &b);
    push(&list, &c);
    // The head of three: its predecessor, the former last node, leads.
    ks_fdl_rem(&a, &list);
    EXPECT_EQ(faces_of(list), (std::vector<ks_face *>{&c, &b}));
    // Not the head either: the removed node's predecessor leads.
    push(&list, &a); // c b a
    ks_fdl_rem(&b, &list);
    EXPECT_EQ(faces_of(list), (std::vector<ks_face *>{&c, &a}));
    // The last node leaves the list empty.
    ks_fdl_rem(&c, &list);
    ks_fdl_rem(&a, &list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(mem.allocations(), 4);
    EXPECT_EQ(mem.frees(), 4);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(FaceList, RemovingWhatIsNotListedChangesNothing)
{
    KsCountingMemory mem;
    ks_face a{}, b{}, other{};
    ks_fdl *list = nullptr;
    ks_fdl_rem(&a, &list); // empty list
    EXPECT_EQ(list, nullptr);
    ks_fdl_rem(&a, nullptr);
    push(&list, &a);
    push(&list, &b);
    ks_fdl *head = list;
    ks_fdl_rem(&other, &list);
    ks_fdl_rem(nullptr, &list);
    EXPECT_EQ(list, head);
    EXPECT_EQ(faces_of(list), (std::vector<ks_face *>{&a, &b}));
    EXPECT_EQ(mem.frees(), 0);
    // Freeing the list leaves the caller's pointer alone and frees each node
    // once; a null address or an empty list does nothing.
    ks_db_fdl(&list);
    EXPECT_EQ(list, head);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    ks_fdl *empty = nullptr;
    ks_db_fdl(&empty);
    ks_db_fdl(nullptr);
    EXPECT_EQ(mem.frees(), 2);
}

// ----------------------------------------------- faces across dropped edges

// The cube's bottom face (z = 0) holds the 3-D lines of its four edges; its
// loop, starting at te0, meets the faces x = 0, y = 1, x = 1 and y = 0
// (cube faces 4, 3, 5, 2).
TEST(FaceList, FacesAcrossDroppedEdgesInLoopOrder)
{
    KsCountingMemory mem;
    {
        CubeShell cube;
        ks_face *bottom = cube.faces[0];
        const std::vector<ks_tedge *> dropped = topotest::edges_of(bottom);
        std::vector<ks_tedge *> former;
        for (ks_tedge *te : dropped)
            former.push_back(te->twin);
        ks_tel *tdl = nullptr;
        ks_tel_add(bottom->ob->te0, &tdl);
        ks_fdl *list = nullptr;
        ks_fdl_add_tdl(&tdl, &list);
        const std::vector<ks_face *> across = {cube.faces[4], cube.faces[3], cube.faces[5], cube.faces[2]};
        EXPECT_EQ(faces_of(list), across);
        // The dropped edges still name their former twins; those no longer
        // name them back.
        for (size_t i = 0; i < dropped.size(); ++i) {
            EXPECT_EQ(dropped[i]->twin, former[i]) << i;
            EXPECT_EQ(former[i]->twin, nullptr) << i;
            EXPECT_EQ(former[i]->edge, nullptr) << i;
        }
        // Again, and with a second cell in the same loop: every face is
        // already listed, so the list stays as it was.
        ks_tel_add(dropped[2], &tdl);
        ks_fdl *head = list;
        ks_fdl_add_tdl(&tdl, &list);
        EXPECT_EQ(list, head);
        EXPECT_EQ(faces_of(list), across);
        // The trim then deletes the dropped edges: each hands its curve over
        // to its former twin.
        ks_tedl_del(&tdl);
        for (ks_tedge *te : former) {
            EXPECT_NE(te->edge, nullptr);
            EXPECT_EQ(te->twin, nullptr);
        }
        // Deleting the listed faces takes the top face with them (connected
        // through the side faces); the bottom face, cut loose, stays.
        ks_fdl_del(&list);
        EXPECT_EQ(shell_faces(cube.shell), std::vector<ks_face *>{bottom});
        for (ks_face *f : faces_of(list))
            EXPECT_EQ(f, nullptr);
        EXPECT_EQ(faces_of(list).size(), 5u);
        ks_db_fdl(&list);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(FaceList, AddingAListedFaceOrAnEmptyListChangesNothing)
{
    CubeShell cube;
    ks_fdl *list = nullptr;
    ks_tel *none = nullptr;
    ks_fdl_add_tdl(&none, &list);
    ks_fdl_add_tdl(nullptr, &list);
    EXPECT_EQ(list, nullptr);
    // The face y = 1 listed first keeps its place and is not listed twice.
    push(&list, cube.faces[3]);
    ks_tel *tdl = nullptr;
    ks_tel_add(cube.faces[0]->ob->te0, &tdl);
    ks_fdl_add_tdl(&tdl, &list);
    EXPECT_EQ(faces_of(list),
              (std::vector<ks_face *>{cube.faces[3], cube.faces[4], cube.faces[5], cube.faces[2]}));
    // An edge whose twin lies in its own face (a seam) adds nothing.
    topotest::SeamFace seam;
    ks_tel *seam_cells = nullptr;
    ks_tel_add(seam.bottom, &seam_cells);
    ks_fdl_add_tdl(&seam_cells, &list);
    EXPECT_EQ(faces_of(list).size(), 4u);
    EXPECT_EQ(seam.left->twin, seam.right);
    EXPECT_EQ(seam.right->twin, seam.left);
    // The twins' links were cleared: put them back for the cube's delete.
    for (ks_tedge *te : topotest::edges_of(cube.faces[0]))
        te->twin->twin = te;
    ks_db_fdl(&list);
    // Free the cells without deleting the loops.
    for (ks_tel **cells : {&tdl, &seam_cells}) {
        ks_tel_delete((*cells)->te, cells);
        EXPECT_EQ(*cells, nullptr);
    }
}

// A refused node leaves its face unlisted and its edge still paired; the
// other faces are listed as usual.
TEST(FaceList, RefusedNodeKeepsTheTwinPaired)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            CubeShell cube;
            const std::vector<ks_tedge *> dropped = topotest::edges_of(cube.faces[0]);
            ks_tel *tdl = nullptr;
            ks_tel_add(dropped[0], &tdl);
            ks_fdl *list = nullptr;
            mem.fail_once(k);
            ks_fdl_add_tdl(&tdl, &list);
            refused = mem.refusals();
            const std::vector<ks_face *> listed = faces_of(list);
            EXPECT_EQ(listed.size(), refused ? 3u : 4u) << k;
            for (size_t i = 0; i < dropped.size(); ++i) {
                ks_tedge *tw = dropped[i]->twin;
                const bool kept = static_cast<long>(i) == k && refused;
                EXPECT_EQ(tw->twin, kept ? dropped[i] : nullptr) << k << " " << i;
                bool in = false;
                for (ks_face *f : listed)
                    in = in || f == tw->owner->owner;
                EXPECT_EQ(in, !kept) << k << " " << i;
            }
            for (ks_tedge *te : dropped)
                te->twin->twin = te;
            ks_db_fdl(&list);
            ks_tel_delete(dropped[0], &tdl);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

// ------------------------------------------------------------- deleting

// One face of a closed shell listed: all six are connected through twins
// and go, whichever face was listed; the shell is left without faces.
TEST(FaceList, DeletingOneFaceOfAClosedShellDeletesThemAll)
{
    for (size_t start = 0; start < 6; ++start) {
        KsCountingMemory mem;
        {
            shelltest::Box box({0, 0, 0}, {1, 2, 3});
            ks_fdl *list = nullptr;
            push(&list, box.faces[start]);
            ks_fdl_del(&list);
            EXPECT_EQ(box.shell->face0, nullptr) << start;
            const std::vector<ks_face *> nodes = faces_of(list);
            EXPECT_EQ(nodes.size(), 6u) << start;
            for (ks_face *f : nodes)
                EXPECT_EQ(f, nullptr) << start;
            // A second call finds no face at the head and does nothing.
            ks_fdl_del(&list);
            ks_db_fdl(&list);
        }
        EXPECT_EQ(mem.live(), 0u) << start;
        EXPECT_EQ(mem.wrong_sizes(), 0) << start;
    }
}

// Two cubes in one shell ring: only the listed one's faces go; face0 moves
// to a predecessor that stays, and the other cube is left whole.
TEST(FaceList, DeletingLeavesUnconnectedFacesWhole)
{
    KsCountingMemory mem;
    {
        CubeShell a, b({3, 0, 0});
        ks_face *a0 = a.shell->face0, *b0 = b.shell->face0;
        ks_face *a_last = a0->prev, *b_last = b0->prev;
        a_last->next = b0;
        b0->prev = a_last;
        b_last->next = a0;
        a0->prev = b_last;
        for (ks_face *f : b.faces)
            f->owner = a.shell;
        b.shell->face0 = nullptr;
        ks_fdl *list = nullptr;
        push(&list, a.faces[2]);
        ks_fdl_del(&list);
        EXPECT_EQ(a.shell->face0, b_last);
        std::vector<ks_face *> left = shell_faces(a.shell);
        std::vector<ks_face *> want = {b_last};
        want.insert(want.end(), b.faces.begin(), b.faces.end() - 1);
        EXPECT_EQ(left, want);
        expect_all_paired(b.faces);
        ks_db_fdl(&list);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceList, DeletingAnEmptyListOrAHeadWithoutFaceDoesNothing)
{
    CubeShell cube;
    ks_fdl *list = nullptr;
    ks_fdl_del(&list);
    ks_fdl_del(nullptr);
    push(&list, nullptr);
    push(&list, cube.faces[1]);
    ks_fdl_del(&list);
    EXPECT_EQ(shell_faces(cube.shell).size(), 6u);
    expect_all_paired(cube.faces);
    ks_db_fdl(&list);
}

// A face whose seam edges twin each other within it: the shared curve is
// freed once.
TEST(FaceList, DeletingAFaceWithASeam)
{
    KsCountingMemory mem;
    {
        topotest::SeamFace seam;
        ks_fdl *list = nullptr;
        push(&list, seam.face);
        ks_fdl_del(&list);
        seam.face = nullptr;
        ks_db_fdl(&list);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// A twin in no face is not deleted: it keeps its link, so the deleted face
// hands it the 3-D curve they share instead of freeing it.
TEST(FaceList, TwinInNoFaceReceivesTheSharedCurve)
{
    KsCountingMemory mem;
    {
        ks_tedge *a = topotest::tedge(topotest::line({0, 0}, {1, 0}), topotest::line({0, 0, 0}, {1, 0, 0}));
        ks_face *fa = topotest::hand_face(topotest::plane(), 0, a);
        ks_curve *shared = a->edge;
        ks_tedge *loose =
            topotest::tedge(topotest::line({1, 0}, {0, 0}, -1.0, 0.0), nullptr, 1, -1, 0.0, 0.0, a);
        ASSERT_EQ(a->twin, loose);
        ks_fdl *list = nullptr;
        push(&list, fa);
        ks_fdl_del(&list);
        EXPECT_EQ(loose->twin, nullptr);
        EXPECT_EQ(loose->edge, shared);
        ks_db_fdl(&list);
        ks_db_te(&loose);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// Each node refused in turn: nothing is deleted or unlinked and the head
// keeps its face; a call with memory then deletes the whole shell.
TEST(FaceList, RefusedNodeDeletesNothing)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            CubeShell cube;
            ks_fdl *list = nullptr;
            push(&list, cube.faces[3]);
            mem.fail_once(k);
            ks_fdl_del(&list);
            refused = mem.refusals();
            if (refused) {
                EXPECT_EQ(list->face, cube.faces[3]) << k;
                EXPECT_EQ(cube.shell->face0, cube.faces[0]) << k;
                EXPECT_EQ(shell_faces(cube.shell), cube.faces) << k;
                expect_all_paired(cube.faces);
                EXPECT_EQ(faces_of(list).size(), static_cast<size_t>(k + 1)) << k;
                ks_fdl_del(&list);
            }
            EXPECT_EQ(cube.shell->face0, nullptr) << k;
            EXPECT_EQ(list->face, nullptr) << k;
            ks_db_fdl(&list);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

} // namespace
