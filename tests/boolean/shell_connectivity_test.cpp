// Connected components of shells and faces added to shells, on cubes and
// boxes whose twin links and insides are known.
#include <gtest/gtest.h>

#include <vector>

#include "topology/classification/shell_containment.h"
#include "boolean/records/face_extraction.h"
#include "topology/records/topology_queries.h"
#include "boolean/shell_ops/shell_connectivity.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "shell_fixtures.h"
#include "topology_fixtures.h"

namespace {

using shelltest::Box;
using topotest::CubeShell;

// Returns the faces in ring order from face0, or nothing for a null shell or one without faces.
// The cap of 1000 ends the walk on a ring that never comes back to its head, so a broken ring
// shows up as a wrong count and not as a hang.
std::vector<ks_face *> faces_of(ks_shell *s)
{
    std::vector<ks_face *> out;
    if (!s || !s->face0)
        return out;
    ks_face *f = s->face0;
    do {
        out.push_back(f);
        f = f->next;
    } while (f != s->face0 && out.size() < 1000);
    return out;
}

// Lists the shells in next order starting at s, which must not be null. The result depends on the
// start: index 0 is s itself, so tests that check the order must begin at the right shell. The cap
// of 100 guards against a broken ring.
std::vector<ks_shell *> ring_of(ks_shell *s)
{
    std::vector<ks_shell *> out;
    ks_shell *r = s;
    do {
        out.push_back(r);
        r = r->next;
    } while (r != s && out.size() < 100);
    return out;
}

// Moves every face of `from` to the end of the face ring of `to`; `from` is
// left without faces.
void move_faces(ks_shell *from, ks_shell *to)
{
    // faces_of returns a copy of the ring, so the links can be rewritten inside the loop without
    // losing the faces still to come.
    for (ks_face *f : faces_of(from)) {
        f->next = f->prev = f;
        f->owner = nullptr;
        ks_f_add_to_loop(f, &to->face0);
        // Written here as well, so the owner does not depend on what the append does when `to` has
        // no face yet.
        f->owner = to;
    }
    // Otherwise both shells would lead to the same faces, and `from` could not be deleted by
    // itself.
    from->face0 = nullptr;
}

// Deletes every shell of the ring that holds s.
void delete_ring(ks_shell *s)
{
    // The list is complete before the first deletion; following next during the loop would read a
    // shell that is already gone.
    for (ks_shell *r : ring_of(s)) {
        // The shell becomes a ring of one, so its deletion finds no link to shells still waiting
        // in the list.
        r->next = r->prev = r;
        ks_ob *o = r;
        ks_delete(&o);
    }
}

// Faces are flipped as a void: normals pointing into the box.
void make_void(Box &b)
{
    for (ks_face *f : b.faces)
        f->flipnorm = 1;
    // The flag has to agree with the turned normals: -1 for normals into the box, 1 for normals
    // out of it.
    b.shell->outer = -1;
}

struct ShellConnectivity : BalancedMemoryTest {};

TEST_F(ShellConnectivity, AddToLoopAppendsBeforeTheHeadWithItsOwner)
{
    CubeShell c;
    ks_face *lone = c.faces[5];
    ASSERT_EQ(ks_face_ext(c.shell, lone), 1);
    ks_face *ring = nullptr;
    ks_f_add_to_loop(lone, &ring);
    EXPECT_EQ(ring, lone);
    EXPECT_EQ(lone->next, lone);
    EXPECT_EQ(lone->prev, lone);

    // Both ends are noted before the append, because head->prev is the very link that changes:
    // last, head becomes last, lone, head.
    ks_face *head = c.shell->face0;
    ks_face *last = head->prev;
    ks_f_add_to_loop(lone, &c.shell->face0);
    EXPECT_EQ(c.shell->face0, head);
    EXPECT_EQ(head->prev, lone);
    EXPECT_EQ(last->next, lone);
    EXPECT_EQ(lone->next, head);
    // The extraction left the face without an owner and the test sets none, so this owner can only
    // come from the append.
    EXPECT_EQ(lone->owner, c.shell);
    EXPECT_EQ(faces_of(c.shell).size(), 6u);

    ks_f_add_to_loop(nullptr, &ring); // nothing
    // Neither null call gives a result to compare; coming back from it is the check.
    ks_f_add_to_loop(lone, nullptr);
}

TEST_F(ShellConnectivity, ConnectedShellIsOneComponentAndKeepsItsFlags)
{
    CubeShell c;
    c.faces[2]->flipnorm = 1; // a mark of the walk must not stay behind
    const std::vector<ks_face *> before = faces_of(c.shell);
    EXPECT_EQ(ks_sh_conn_f0(c.shell), 1);
    EXPECT_EQ(ks_sh_conn_comp(c.shell), 1);
    // Compares pointers in order, so a shell with the same faces in another order would fail too.
    EXPECT_EQ(faces_of(c.shell), before);
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_EQ(before[i]->flipnorm, i == 2 ? 1 : 0) << i;
    // Still a ring of one: no second shell was split off.
    EXPECT_EQ(c.shell->next, c.shell);
    EXPECT_EQ(c.shell->outer, 1);
}

// The two queries treat these cases differently: the component count is 0 for both, while
// ks_sh_conn_f0 gives -1 for a null shell and 1 for a shell without faces.
TEST_F(ShellConnectivity, NullAndEmptyShells)
{
    EXPECT_EQ(ks_sh_conn_comp(nullptr), 0);
    EXPECT_EQ(ks_sh_conn_f0(nullptr), -1);
    ks_shell *empty = ks_bld_sh(nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(ks_sh_conn_comp(empty), 0);
    EXPECT_EQ(ks_sh_conn_f0(empty), 1);
    ks_ob *o = empty;
    ks_delete(&o);
}

TEST_F(ShellConnectivity, TwoDisjointCubesBecomeTwoShells)
{
    CubeShell a;
    // Moved by 3 along x, this cube spans x from 3 to 4 and shares nothing with the first one,
    // which ends at x = 1.
    CubeShell b({3, 0, 0});
    // After the release the test has to delete the shells itself. The faces arrays of a and b stay
    // usable for the comparisons below.
    ks_shell *sa = a.release(), *sb = b.release();
    move_faces(sb, sa);
    ks_ob *o = sb;
    ks_delete(&o);
    // Cleared so that the 1 expected of both shells further down has to be worked out by the call
    // and is not left over from the set-up.
    sa->outer = 0;
    ASSERT_EQ(faces_of(sa).size(), 12u);

    EXPECT_EQ(ks_sh_conn_comp(sa), 2);
    const std::vector<ks_shell *> ring = ring_of(sa);
    ASSERT_EQ(ring.size(), 2u);
    // The given shell keeps the first component and the new shell is linked in behind it.
    EXPECT_EQ(ring[0], sa);
    EXPECT_EQ(ring[1]->prev, sa);
    for (int k = 0; k < 2; ++k) {
        const std::vector<ks_face *> fs = faces_of(ring[static_cast<size_t>(k)]);
        ASSERT_EQ(fs.size(), 6u);
        for (size_t i = 0; i < 6; ++i) {
            // In ring order, each cube's own faces.
            EXPECT_EQ(fs[i], (k == 0 ? a.faces : b.faces)[i]) << k << " " << i;
            EXPECT_EQ(fs[i]->owner, ring[static_cast<size_t>(k)]);
            EXPECT_EQ(fs[i]->flipnorm, 0);
        }
        EXPECT_EQ(ring[static_cast<size_t>(k)]->outer, 1);
        EXPECT_EQ(ks_n_sh_null_twin(ring[static_cast<size_t>(k)], 0), 0);
    }
    delete_ring(sa);
}

TEST_F(ShellConnectivity, VoidFollowsTheShellThatContainsIt)
{
    // One shell of three components, faces in the order: a void [1, 3]^3,
    // a separate box [6, 7]^3, the box [0, 4]^3 around the void.
    Box hole({1, 1, 1}, {3, 3, 3});
    make_void(hole);
    Box apart({6, 0, 0}, {7, 1, 1});
    Box big({0, 0, 0}, {4, 4, 4});
    ks_shell *s = hole.shell;
    move_faces(apart.shell, s);
    move_faces(big.shell, s);
    s->outer = 0;
    ASSERT_EQ(faces_of(s).size(), 18u);

    // The void's faces come first in s, so s ends up last in the ring. The part gives a way to the
    // new head through oshell, and shows that split-off shells get the same owner.
    ks_part *part = ks_bld_part(nullptr, nullptr, nullptr, s);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(ks_sh_conn_comp(s), 3);
    const std::vector<ks_shell *> ring = ring_of(part->oshell);
    ASSERT_EQ(ring.size(), 3u);
    // The components are met as void, separate box, big box. The void is then put behind the big
    // box that contains it, which gives separate box, big box, void.
    EXPECT_EQ(faces_of(ring[0])[0], apart.faces[0]);
    EXPECT_EQ(faces_of(ring[1])[0], big.faces[0]);
    EXPECT_EQ(faces_of(ring[2])[0], hole.faces[0]);
    EXPECT_EQ(ring[0]->outer, 1);
    EXPECT_EQ(ring[1]->outer, 1);
    EXPECT_EQ(ring[2]->outer, -1);
    for (ks_shell *r : ring) {
        EXPECT_EQ(faces_of(r).size(), 6u);
        EXPECT_EQ(r->owner, part);
    }
    for (ks_face *f : hole.faces)
        EXPECT_EQ(f->flipnorm, 1);

    // Fixture shells: the two emptied ones were not in the ring.
    part->oshell = nullptr;
    // The shells let go of the part as well, since it is deleted first and they are deleted on
    // their own afterwards.
    for (ks_shell *r : ring) {
        r->owner = nullptr;
    }
    ks_ob *po = part;
    ks_delete(&po);
    // hole.shell is s, which delete_ring frees with the ring; left set, the fixture would hold a
    // deleted shell.
    hole.shell = nullptr;
    delete_ring(ring[0]);
}

TEST_F(ShellConnectivity, AVoidInNoShellMovesToTheFrontOfTheVoids)
{
    // Faces: box [0, 1]^3, void [5, 6]^3 outside it, box [2, 3]^3.
    Box a({0, 0, 0}, {1, 1, 1});
    Box hole({5, 5, 5}, {6, 6, 6});
    make_void(hole);
    Box c({2, 0, 0}, {3, 1, 1});
    ks_shell *s = a.shell;
    move_faces(hole.shell, s);
    move_faces(c.shell, s);
    s->outer = 0;
    EXPECT_EQ(ks_sh_conn_comp(s), 3);
    // Here s holds box a, the first component that is no void, so the walk can start at s. The
    // void met second ends up third.
    const std::vector<ks_shell *> ring = ring_of(s);
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(faces_of(ring[0])[0], a.faces[0]);
    EXPECT_EQ(faces_of(ring[1])[0], c.faces[0]);
    EXPECT_EQ(faces_of(ring[2])[0], hole.faces[0]);
    // A void that no shell contains gets -2, against -1 for the contained void of the test before.
    EXPECT_EQ(ring[2]->outer, -2);
    a.shell = nullptr;
    delete_ring(s);
}

TEST_F(ShellConnectivity, ABoxInsideAnotherIsMarkedAndFollowsIt)
{
    // Faces: small box [1, 2]^3, box [5, 6]^3, big box [0, 3]^3 holding the
    // small one (no void between them: an island counts as inside).
    Box small({1, 1, 1}, {2, 2, 2});
    Box other({5, 0, 0}, {6, 1, 1});
    Box big({0, 0, 0}, {3, 3, 3});
    ks_shell *s = small.shell;
    move_faces(other.shell, s);
    move_faces(big.shell, s);
    s->outer = 0;
    EXPECT_EQ(ks_sh_conn_comp(s), 3);
    // s holds the small box, which moves to the end, so the walk starts at the shell that now owns
    // the separate box.
    const std::vector<ks_shell *> ring = ring_of(other.faces[0]->owner);
    ASSERT_EQ(ring.size(), 3u);
    EXPECT_EQ(faces_of(ring[0])[0], other.faces[0]);
    EXPECT_EQ(faces_of(ring[1])[0], big.faces[0]);
    EXPECT_EQ(faces_of(ring[2])[0], small.faces[0]);
    // 2 marks a box with outward normals that lies inside another shell; the box around it keeps
    // 1.
    EXPECT_EQ(ring[2]->outer, 2);
    EXPECT_EQ(ring[1]->outer, 1);
    small.shell = nullptr;
    delete_ring(s);
}

TEST_F(ShellConnectivity, AddToShellJoinsAFaceBack)
{
    CubeShell c;
    ks_face *top = c.faces[1];
    ASSERT_EQ(ks_face_ext(c.shell, top), 1);
    EXPECT_GT(ks_n_sh_null_twin(c.shell, 0), 0);
    int err = 0;
    // The third argument asks for joining, and the result 1 says that the face was joined to its
    // neighbours.
    EXPECT_EQ(ks_f_add_to_sh(top, &c.shell, 1, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(top->owner, c.shell);
    EXPECT_EQ(faces_of(c.shell).size(), 6u);
    EXPECT_EQ(ks_n_sh_null_twin(c.shell, 0), 0);
    EXPECT_EQ(c.shell->outer, 1);
    EXPECT_EQ(top->flipnorm, 0);
}

TEST_F(ShellConnectivity, AddToShellWithoutJoinAppendsAnOpenFace)
{
    CubeShell c;
    ks_face *top = c.faces[1];
    ASSERT_EQ(ks_face_ext(c.shell, top), 1);
    int err = 0;
    // Without joining the result is 0, which is no failure: the face is still appended and owned.
    // Refused input gives -1.
    EXPECT_EQ(ks_f_add_to_sh(top, &c.shell, 0, &err), 0);
    EXPECT_EQ(c.shell->face0->prev, top);
    EXPECT_EQ(top->owner, c.shell);
    EXPECT_GT(ks_n_sh_null_twin(c.shell, 0), 0);
    EXPECT_EQ(c.shell->outer, 0);
    // A box kept from the five faces would not account for the one just added.
    EXPECT_EQ(c.shell->box, nullptr);
}

TEST_F(ShellConnectivity, AddToShellKeepsTheCallersOrientation)
{
    // The top face turned over only joins when its flag is turned back:
    // it is appended as given, with its edges open.
    CubeShell c;
    ks_face *top = c.faces[1];
    ASSERT_EQ(ks_face_ext(c.shell, top), 1);
    top->flipnorm = 1;
    int err = 0;
    EXPECT_EQ(ks_f_add_to_sh(top, &c.shell, 1, &err), 0);
    EXPECT_EQ(top->flipnorm, 1);
    EXPECT_EQ(top->owner, c.shell);
    EXPECT_EQ(faces_of(c.shell).size(), 6u);
    EXPECT_GT(ks_n_sh_null_twin(c.shell, 0), 0);
    EXPECT_EQ(c.shell->outer, 0);
}

TEST_F(ShellConnectivity, AddToShellMakesANewShellAndRefusesBadInput)
{
    CubeShell c;
    ks_face *top = c.faces[1];
    ASSERT_EQ(ks_face_ext(c.shell, top), 1);
    ks_shell *fresh = nullptr;
    int err = 0;
    EXPECT_EQ(ks_f_add_to_sh(nullptr, &fresh, 1, &err), -1);
    EXPECT_EQ(ks_f_add_to_sh(top, nullptr, 1, &err), -1);
    // A face of another shell is not torn out of it.
    EXPECT_EQ(ks_f_add_to_sh(c.faces[0], &c.shell, 0, &err), -1);
    EXPECT_EQ(faces_of(c.shell).size(), 5u);

    // A null shell behind a valid address is accepted: a shell is made and handed back through it.
    // The result is 0 as there is nothing to join.
    EXPECT_EQ(ks_f_add_to_sh(top, &fresh, 1, &err), 0);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->face0, top);
    EXPECT_EQ(top->owner, fresh);
    EXPECT_EQ(fresh->outer, 0);
    // The new shell owns the face by now, so this one deletion covers both.
    ks_ob *o = fresh;
    ks_delete(&o);
}

struct ShellConnectivityRefused : BalancedMemoryTest {};

TEST_F(ShellConnectivityRefused, SplittingTwoCubes)
{
    // Each round builds new cubes and refuses one later allocation than the round before; the
    // first round without a refusal ends the sweep.
    for (long k = 0;; ++k) {
        CubeShell a;
        CubeShell b({3, 0, 0});
        ks_shell *sa = a.release(), *sb = b.release();
        move_faces(sb, sa);
        ks_ob *o = sb;
        ks_delete(&o);
        sa->outer = 0;
        // Armed after the set-up, so only allocations made by ks_sh_conn_comp are counted and
        // refused.
        mem.fail_once(k);
        const int r = ks_sh_conn_comp(sa);
        const long refused = mem.refusals();
        // Switched off before the checks and deletions, which have to run undisturbed.
        mem.fail_once(-1);
        if (refused == 0) {
            EXPECT_EQ(r, 2);
            delete_ring(sa);
            break;
        }
        if (r == -1) {
            // Refused at a split: the shells made so far hold every face
            // once, unmarked.
            size_t total = 0;
            // Counts over however many shells exist at that point; 6 + 6 = 12 faces must be found,
            // whether or not the split was finished.
            for (ks_shell *r2 : ring_of(sa)) {
                for (ks_face *f : faces_of(r2)) {
                    EXPECT_EQ(f->flipnorm, 0) << k;
                    EXPECT_EQ(f->owner, r2) << k;
                    ++total;
                }
            }
            EXPECT_EQ(total, 12u) << k;
        } else {
            // Refused inside an orientation test, which then stays open.
            EXPECT_EQ(r, 2) << k;
            EXPECT_EQ(ring_of(sa).size(), 2u) << k;
        }
        delete_ring(sa);
    }
}

TEST_F(ShellConnectivityRefused, AddingAFaceToNoShell)
{
    for (long k = 0;; ++k) {
        CubeShell c;
        ks_face *top = c.faces[1];
        ASSERT_EQ(ks_face_ext(c.shell, top), 1);
        ks_shell *fresh = nullptr;
        int err = 0;
        mem.fail_once(k);
        const int r = ks_f_add_to_sh(top, &fresh, 0, &err);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        // A shell may come back although an allocation was refused, so success alone does not end
        // the sweep; it ends only when nothing was refused.
        if (fresh) {
            EXPECT_EQ(r, 0);
            ks_ob *o = fresh;
            ks_delete(&o);
            if (refused == 0)
                break;
        } else {
            EXPECT_EQ(r, -1) << k;
            EXPECT_EQ(err, 1) << k;
            // No shell took the face, so it still belongs to the test and is deleted directly.
            ks_ob *o = top;
            ks_delete(&o);
        }
    }
}

} // namespace
