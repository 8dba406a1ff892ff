// Taking the faces out of a shell into a list or a face loop: every face
// comes out ownerless, without twins, each with its own edge curves, and the
// shell is gone; refused allocations leave every face with someone.
#include <gtest/gtest.h>

#include <vector>

#include "ks_test.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "shell_fixtures.h"
#include "task_api/faces/face_extraction.h"
#include "topology_fixtures.h"

namespace {

using shelltest::Polyhedron;

struct FaceExtraction : BalancedMemoryTest {};

// Three faces of a cube around its corner 0: each shares one edge with
// each of the others.
Polyhedron *corner_shell()
{
    // The shared edges are 0-1, 0-2 and 0-4, and the two faces at each run along it in opposite
    // directions, for example 1 to 0 in the first face and 0 to 1 in the second. The caller
    // deletes the result.
    return new Polyhedron(shelltest::box_corners({0, 0, 0}, {1, 1, 1}), {{0, 2, 3, 1}, {0, 1, 5, 4}, {0, 4, 6, 2}}, 0);
}

// With the twin link gone an edge can no longer borrow its former partner's curve, so both sides
// of a once shared edge must hold one.
void expect_free_standing(ks_face *f)
{
    EXPECT_EQ(f->owner, nullptr);
    for (ks_tedge *te : topotest::edges_of(f)) {
        EXPECT_EQ(te->twin, nullptr);
        EXPECT_NE(te->edge, nullptr);
    }
    EXPECT_EQ(ks_check(f), 0);
}

// Closes the face on itself first, so that deleting it does not depend on neighbours that may
// already be gone.
void delete_face(ks_face *f)
{
    f->next = f->prev = f;
    f->owner = nullptr;
    ks_ob *ob = f;
    ks_delete(&ob);
}

TEST_F(FaceExtraction, IntoListAppendsEveryFaceAndDeletesTheShell)
{
    Polyhedron *p = corner_shell();
    ASSERT_NE(p->shell, nullptr);
    // Copied because the polyhedron is deleted before the faces are compared.
    const std::vector<ks_face *> faces = p->faces;
    ks_list *list = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(KSI_extractFacesFromShell(p->shell, &list), 0);
    p->shell = nullptr; // consumed
    delete p;
    ASSERT_EQ(list->length, 3);
    ks_list_link *l = list->link0;
    for (int i = 0; i < 3; ++i, l = l->next) {
        EXPECT_EQ(l->ob, faces[size_t(i)]);
        // The links do not own the faces, so the test has to delete them itself, apart from the
        // list.
        EXPECT_EQ(l->owned, 0);
        expect_free_standing(static_cast<ks_face *>(l->ob));
    }
    for (ks_face *f : faces)
        delete_face(f);
    ks_ob *ob = list;
    ks_delete(&ob);

    ks_list *other = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    EXPECT_EQ(KSI_extractFacesFromShell(nullptr, &other), -1);
    ob = other;
    ks_delete(&ob);
}

TEST_F(FaceExtraction, IntoLoopRingsEveryFace)
{
    Polyhedron *p = corner_shell();
    const std::vector<ks_face *> faces = p->faces;
    ks_face *loop = nullptr;
    EXPECT_EQ(KSI_extractFacesFromShell2(p->shell, &loop), 0);
    p->shell = nullptr;
    delete p;
    ASSERT_EQ(loop, faces[0]);
    ks_face *f = loop;
    // The faces must keep their shell order, and three steps must lead back to the start.
    for (int i = 0; i < 3; ++i, f = f->next) {
        EXPECT_EQ(f, faces[size_t(i)]);
        expect_free_standing(f);
        for (ks_tedge *te : topotest::edges_of(f))
            EXPECT_TRUE(te->gcon == -1 || te->gcon == 0);
    }
    EXPECT_EQ(f, loop);
    // Walks the saved vector, not the ring, because delete_face rewrites next.
    for (ks_face *g : faces)
        delete_face(g);
    EXPECT_EQ(KSI_extractFacesFromShell2(nullptr, &loop), -1);
}

TEST_F(FaceExtraction, RefusedAllocationsLeaveEveryFaceWithAnOwner)
{
    for (long k = 0;; ++k) {
        Polyhedron *p = corner_shell();
        ks_list *list = static_cast<ks_list *>(ks_create(KS_LIST_ID));
        ASSERT_NE(list, nullptr);
        // Armed after the shell and list exist, so k counts only the allocations of the
        // extraction.
        mem.fail_once(k);
        const int r = KSI_extractFacesFromShell(p->shell, &list);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        const int listed = list->length;
        ks_list_link *l = list->link0;
        std::vector<ks_face *> taken;
        for (int i = 0; i < listed; ++i, l = l->next)
            taken.push_back(static_cast<ks_face *>(l->ob));
        // Success consumes the shell. Failure returns -2 and leaves a valid shell holding the
        // faces not yet moved, so one listed face means two are left.
        if (r == 0) {
            EXPECT_EQ(listed, 3);
            p->shell = nullptr;
        } else {
            EXPECT_EQ(r, -2) << k;
            EXPECT_TRUE(refused) << k;
            int left = 0;
            // The do loop relies on a failed extraction leaving at least one face in the shell.
            ks_face *f = p->shell->face0;
            do {
                ++left;
                f = f->next;
            } while (f != p->shell->face0);
            EXPECT_EQ(listed + left, 3) << k;
            EXPECT_EQ(ks_check(p->shell), 0) << k;
        }
        // Faces already in the list belong to the test, while those still in the shell go with the
        // polyhedron, so each face is freed once.
        for (ks_face *f : taken)
            delete_face(f);
        delete p;
        ks_ob *ob = list;
        ks_delete(&ob);
        if (!refused)
            break;
    }
}

} // namespace
