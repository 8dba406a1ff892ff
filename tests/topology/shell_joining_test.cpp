// Faces joined to shells with the orientation that fits, and shells joined
// along their open edges.
#include <vector>

#include "ks_test.h"
#include "shell_rings.h"
#include "shell_fixtures.h"
#include "topology_fixtures.h"

#include "topology/edits/shell_from_face.h"
#include "topology/records/topology_queries.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "topology/records/shell_joining.h"

namespace {

using namespace topotest;

struct ShellJoining : BalancedMemoryTest {};

using shellring::drop;
using shellring::ring_of;

// The unit square [0, 1]^2 on z = 0 as a shell of one face (normal +z).
ks_shell *square_shell() { return ks_sh_face(join_face(unit_square_ccw(), 0, 1, 0, 1)); }

// The square [1, 2] x [0, 1] beside it: counter-clockwise it fits the
// shell as it is; clockwise (its normal -z) only once flipped.
ks_face *right_square(bool clockwise, int flipnorm = 0)
{
    const std::vector<std::vector<double>> ccw = {{1, 0}, {2, 0}, {2, 1}, {1, 1}};
    const std::vector<std::vector<double>> cw = {{1, 0}, {1, 1}, {2, 1}, {2, 0}};
    return join_face(clockwise ? cw : ccw, 1, 2, 0, 1, flipnorm);
}

TEST_F(ShellJoining, EdgeNotwinGathersTheOpenFacesAtTheStart)
{
    CubeShell c;
    // Two loose squares put into the closed cube's ring: c0 c1 X c2 c3 c4 Y c5.
    ks_face *X = join_face(unit_square_ccw(), 0, 1, 0, 1);
    ks_face *Y = join_face(unit_square_ccw(), 0, 1, 0, 1);
    auto insert_after = [&](ks_face *f, ks_face *at) {
        f->owner = c.shell;
        f->prev = at;
        f->next = at->next;
        at->next->prev = f;
        at->next = f;
    };
    insert_after(X, c.faces[1]);
    insert_after(Y, c.faces[4]);
    ks_face *last = nullptr, *first = nullptr;
    EXPECT_EQ(ks_sh_edge_notwin(c.shell, &last, &first), 2);
    EXPECT_EQ(last, Y);
    EXPECT_EQ(first, X);
    EXPECT_EQ(c.shell->face0, Y);
    const std::vector<ks_face *> want = {Y, X, c.faces[2], c.faces[3], c.faces[4], c.faces[5], c.faces[0],
                                         c.faces[1]};
    EXPECT_EQ(ring_of(c.shell), want);
    // Asked again, the run stays where it is, walked the other way round.
    EXPECT_EQ(ks_sh_edge_notwin(c.shell, &last, &first), 2);
    EXPECT_EQ(last, X);
    EXPECT_EQ(first, Y);
    EXPECT_EQ(X->next, Y);
    EXPECT_EQ(ring_of(c.shell).size(), 8u);
}

TEST_F(ShellJoining, EdgeNotwinOfClosedEmptyNullOrBrokenShells)
{
    CubeShell c;
    ks_face *last = c.faces[0], *first = c.faces[0];
    EXPECT_EQ(ks_sh_edge_notwin(c.shell, &last, &first), 0);
    EXPECT_EQ(last, nullptr);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(c.shell->face0, c.faces[0]);
    EXPECT_EQ(ks_sh_edge_notwin(nullptr, &last, &first), 0);
    ks_shell *empty = ks_bld_sh(nullptr, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(ks_sh_edge_notwin(empty, nullptr, nullptr), 0);
    drop(empty);
    // A ring whose prev links disagree is left alone.
    ks_shell *s = square_shell();
    ks_face *f = right_square(false);
    ks_face *g = s->face0;
    g->next = f;
    f->prev = g;
    f->next = g;
    f->owner = s;
    EXPECT_EQ(ks_sh_edge_notwin(s, &last, &first), 0);
    EXPECT_EQ(s->face0, g);
    g->next = g;
    f->next = f->prev = f;
    f->owner = nullptr;
    drop(f);
    drop(s);
}

TEST_F(ShellJoining, FaceMatchingOnlyReversedIsFlippedThenJoined)
{
    ks_shell *s = square_shell();
    ks_face *f = right_square(true);
    int flip = -1;
    double dev = -1.0;
    EXPECT_EQ(ks_sh_face_flip_test(s, f, 1e-6, 1e-6, 0, 10, &dev, &flip, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(flip, 1);
    EXPECT_GE(dev, 0.0);
    EXPECT_LE(dev, 1e-12);
    EXPECT_EQ(f->flipnorm, 0) << "the test leaves the face as it was";
    EXPECT_EQ(ks_n_face_null_twin(f, 0), 4);

    int zero = 7;
    EXPECT_EQ(ks_sh_join_face_e(s, f, 1e-6, 1e-6, 0, 10, &zero), 1);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(f->flipnorm, 1);
    EXPECT_EQ(f->owner, s);
    const std::vector<ks_face *> ring = ring_of(s);
    ASSERT_EQ(ring.size(), 2u);
    EXPECT_EQ(ring[1], f);
    EXPECT_EQ(ks_n_face_null_twin(f, 0), 3);
    EXPECT_EQ(ks_n_sh_null_twin(s, 0), 6);
    EXPECT_EQ(s->outer, 0);
    // The shell's box now holds the new face.
    const ks_mmbox *box = ks_box(s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->max[0], 2.0);
    drop(s);
}

TEST_F(ShellJoining, FaceFittingAsItIsKeepsItsOrientation)
{
    ks_shell *s = square_shell();
    ASSERT_NE(ks_box(s), nullptr); // cached before the face comes
    ks_face *f = right_square(false);
    int flip = -1;
    EXPECT_EQ(ks_sh_face_flip_test(s, f, 1e-6, 1e-6, 1, 3, nullptr, &flip, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(flip, 0);
    EXPECT_EQ(ks_sh_join_face_e(s, f, 1e-6, 1e-6, 0, 10, nullptr), 1);
    EXPECT_EQ(f->flipnorm, 0);
    EXPECT_EQ(ring_of(s).size(), 2u);
    const ks_mmbox *box = ks_box(s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->max[0], 2.0);
    drop(s);
}

TEST_F(ShellJoining, EmptyShellTakesTheFaceAsItsFirst)
{
    for (bool with_callbacks : {false, true}) {
        ks_shell *s = ks_bld_sh(nullptr, nullptr, nullptr, 0, nullptr);
        ks_face *f = right_square(true);
        int zero = 5;
        const int r = with_callbacks
                          ? ks_sh_add_joined_face(s, f, 1e-6, 1e-6, 0, 10, &zero, nullptr, nullptr, nullptr, nullptr)
                          : ks_sh_join_face_e(s, f, 1e-6, 1e-6, 0, 10, &zero);
        EXPECT_EQ(r, -1);
        EXPECT_EQ(zero, 0);
        EXPECT_EQ(s->face0, f);
        EXPECT_EQ(f->owner, s);
        EXPECT_EQ(f->next, f);
        EXPECT_EQ(f->flipnorm, 0);
        EXPECT_EQ(s->outer, 0) << "a single open face";
        drop(s);
    }
}

TEST_F(ShellJoining, NothingJoinsAcrossAGapOrToAClosedShell)
{
    // A square 0.1 away from the shell's.
    ks_shell *s = square_shell();
    ks_face *f = join_face({{1.1, 0}, {2, 0}, {2, 1}, {1.1, 1}}, 1.1, 2, 0, 1);
    int flip = -1;
    EXPECT_EQ(ks_sh_face_flip_test(s, f, 1e-6, 1e-6, 0, 10, nullptr, &flip, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(flip, 0);
    EXPECT_EQ(ks_sh_join_face_e(s, f, 1e-6, 1e-6, 0, 10, nullptr), 0);
    EXPECT_EQ(f->owner, nullptr);
    EXPECT_EQ(ring_of(s).size(), 1u);
    drop(f);

    // The closed cube has no free edge for the face on its side.
    CubeShell c;
    ks_face *side = join_face({{1, 0}, {2, 0}, {2, 1}, {1, 1}}, 1, 2, 0, 1);
    EXPECT_EQ(ks_sh_join_face_e(c.shell, side, 1e-6, 1e-6, 0, 10, nullptr), 0);
    EXPECT_EQ(side->owner, nullptr);
    EXPECT_EQ(ring_of(c.shell).size(), 6u);
    EXPECT_EQ(c.shell->outer, 1);
    drop(side);

    // Null arguments, a non-finite tolerance.
    ks_face *g = right_square(false);
    int zero = 3;
    EXPECT_EQ(ks_sh_join_face_e(nullptr, g, 1e-6, 1e-6, 0, 10, &zero), 0);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(ks_sh_join_face_e(s, nullptr, 1e-6, 1e-6, 0, 10, nullptr), 0);
    EXPECT_EQ(ks_sh_add_joined_face(s, g, NAN, 1e-6, 0, 10, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ks_sh_face_flip_test(nullptr, g, 1e-6, 1e-6, 0, 10, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
              0);
    EXPECT_EQ(g->owner, nullptr);
    drop(g);
    drop(s);
}

TEST_F(ShellJoining, AFaceOfAnotherShellIsNotTaken)
{
    // Appending a face that sits in another ring would tie the two rings
    // together: it is refused and nothing changes.
    ks_shell *s = square_shell();
    ks_shell *other = ks_sh_face(right_square(false));
    ks_face *f = other->face0;
    EXPECT_EQ(ks_sh_add_joined_face(s, f, 1e-6, 1e-6, 0, 10, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ks_sh_join_face_e(s, f, 1e-6, 1e-6, 0, 10, nullptr), 0);
    EXPECT_EQ(f->owner, other);
    EXPECT_EQ(ks_n_face_null_twin(f, 0), 4);
    EXPECT_EQ(ring_of(s).size(), 1u);
    // A face already in the shell is not added twice either.
    EXPECT_EQ(ks_sh_join_face_e(s, s->face0, 1e-6, 1e-6, 0, 10, nullptr), 0);
    EXPECT_EQ(ring_of(s).size(), 1u);
    drop(other);
    drop(s);
}

// An overlap answer of the host: the one pair (a, b) overlaps with the
// deviation and count given for each orientation of b's face; every other
// pair does not.
struct HostOverlap {
    ks_tedge *a = nullptr, *b = nullptr;
    double dev_same = 0, dev_other = 0; // flipnorm of the two faces equal / not
    int n_same = 1, n_other = 1;
    int calls = 0, last_mode = -1;
};

int host_overlap(void *user, ks_tedge *A, ks_tedge *B, int flipA, int flipB, int mode, int *counts, int *pairs,
                 double *, double *, double *max_dev, int *noverlap)
{
    auto *h = static_cast<HostOverlap *>(user);
    ++h->calls;
    h->last_mode = mode;
    *noverlap = 0;
    if (A != h->a || B != h->b)
        return 1;
    const bool same = flipA == flipB;
    counts[0] = counts[1] = 1;
    pairs[0] = pairs[3] = 1;
    *noverlap = same ? h->n_same : h->n_other;
    if (*max_dev < (same ? h->dev_same : h->dev_other))
        *max_dev = same ? h->dev_same : h->dev_other;
    return 1;
}

TEST_F(ShellJoining, OrientationChoiceByCountAndDeviation)
{
    const struct {
        int entry;
        double dev_same, dev_other;
        int n_same, n_other;
        int result, flip;
        double dev;
    } cases[] = {
        // Equal counts: the smaller deviation, the current orientation on a tie.
        {0, 1e-3, 2e-3, 1, 1, 1, 0, 1e-3},
        {0, 2e-3, 1e-3, 1, 1, 1, 1, 1e-3},
        {0, 1e-3, 1e-3, 1, 1, 1, 0, 1e-3},
        {1, 1e-3, 1e-3, 1, 1, 1, 1, 1e-3},
        {1, 1e-3, 2e-3, 1, 1, 1, 0, 1e-3},
        // Unequal counts: the larger wins unless the deviations differ a
        // thousandfold with the larger above the distance tolerance.
        {0, 1e-2, 1e-3, 2, 1, 2, 0, 1e-2},
        {0, 1e-2, 1e-6, 2, 1, 1, 1, 1e-6},
        {0, 1e-9, 1e-13, 2, 1, 2, 0, 1e-9},
        {0, 1e-3, 1e-3, 1, 2, 2, 1, 1e-3},
        // One orientation joins nothing.
        {0, 5e-3, 0, 1, 0, 1, 0, 5e-3},
        {0, 0, 5e-3, 0, 1, 1, 1, 5e-3},
        {1, 0, 0, 0, 0, 0, 1, -1},
    };
    for (const auto &c : cases) {
        ks_shell *s = square_shell();
        ks_face *f = right_square(false, c.entry);
        HostOverlap h;
        h.a = loop_edges(s->face0)[1];
        h.b = loop_edges(f)[3];
        h.dev_same = c.dev_same;
        h.dev_other = c.dev_other;
        h.n_same = c.n_same;
        h.n_other = c.n_other;
        int flip = -1;
        double dev = -1.0;
        EXPECT_EQ(ks_sh_face_flip_test(s, f, 1e-6, 1e-6, 7, 4, &dev, &flip, host_overlap, nullptr, nullptr, &h),
                  c.result)
            << c.dev_same << " " << c.dev_other << " " << c.n_same << " " << c.n_other;
        EXPECT_EQ(flip, c.flip) << c.dev_same << " " << c.dev_other;
        EXPECT_EQ(dev, c.dev) << c.dev_same << " " << c.dev_other;
        EXPECT_EQ(f->flipnorm, c.entry);
        EXPECT_GT(h.calls, 0);
        EXPECT_EQ(h.last_mode, 7) << "with pre the method goes through";
        EXPECT_EQ(ks_n_face_null_twin(f, 0), 4) << "nothing joined";
        drop(f);
        drop(s);
    }
}

int split_calls(void *user, ks_tedge *)
{
    ++*static_cast<int *>(user);
    return 0;
}

TEST_F(ShellJoining, AddJoinedFaceHandsTheCallbacksOn)
{
    // The face's left side runs from y = 2 down to -1 along the shell's
    // right side (0 .. 1): it is split in three.
    ks_shell *s = square_shell();
    ks_face *f = join_face({{1, -1}, {2, -1}, {2, 2}, {1, 2}}, 1, 2, -1, 2);
    int splits = 0;
    int zero = 9;
    EXPECT_EQ(ks_sh_add_joined_face(s, f, 1e-6, 1e-6, 0, 10, &zero, nullptr, nullptr, split_calls, &splits), 1);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(splits, 1);
    EXPECT_EQ(loop_edges(f).size(), 6u);
    EXPECT_EQ(f->owner, s);
    EXPECT_EQ(ring_of(s).size(), 2u);
    drop(s);
}

// Three faces of the box [0, 1]^3 meeting at a corner, as an open shell:
// corner 0's (z = 0, y = 0, x = 0) or corner 7's (z = 1, y = 1, x = 1).
struct HalfBox : shelltest::Polyhedron {
    HalfBox(bool low, const shelltest::Vec &lo = {0, 0, 0}, const shelltest::Vec &hi = {1, 1, 1})
        : Polyhedron(shelltest::box_corners(lo, hi), pick(low), 0)
    {
    }
    static std::vector<std::vector<int>> pick(bool low)
    {
        const std::vector<std::vector<int>> all = shelltest::box_faces();
        if (low)
            return {all[0], all[2], all[4]};
        return {all[1], all[3], all[5]};
    }
};

TEST_F(ShellJoining, TwoOpenHalvesOfABoxMakeOneClosedShell)
{
    HalfBox a(true), b(false);
    EXPECT_EQ(ks_n_sh_null_twin(a.shell, 0), 6);
    int zero = 4;
    EXPECT_EQ(ks_sh_join_sh(a.shell, b.shell, 1e-6, &zero), 6);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(b.shell->face0, nullptr);
    EXPECT_EQ(b.shell->outer, 0);
    const std::vector<ks_face *> ring = ring_of(a.shell);
    EXPECT_EQ(ring.size(), 6u);
    EXPECT_EQ(ks_n_sh_null_twin(a.shell, 0), 0);
    EXPECT_EQ(a.shell->outer, 1);
    const ks_mmbox *box = ks_box(a.shell);
    ASSERT_NE(box, nullptr);
    expect_near_all({box->min[0], box->min[1], box->min[2], box->max[0], box->max[1], box->max[2]},
                    {0, 0, 0, 1, 1, 1}, 1e-12);
    EXPECT_EQ(ks_check(a.shell), 0);
}

TEST_F(ShellJoining, ShellsApartClosedOrTheSameJoinNothing)
{
    // The upper half moved 0.5 up and away: boxes apart.
    HalfBox a(true), far(false, {0, 0, 1.5}, {1, 1, 2.5});
    ks_face *a0 = a.shell->face0, *f0 = far.shell->face0;
    EXPECT_EQ(ks_sh_join_sh(a.shell, far.shell, 1e-6, nullptr), 0);
    EXPECT_EQ(a.shell->face0, a0);
    EXPECT_EQ(far.shell->face0, f0);
    EXPECT_EQ(ring_of(far.shell).size(), 3u);
    EXPECT_EQ(ks_n_sh_null_twin(a.shell, 0), 6);

    // Boxes that touch, the upper half a box higher: its open edges meet
    // the lower half's end to end at most.
    HalfBox shifted(false, {0, 0, 1}, {1, 1, 2});
    EXPECT_EQ(ks_sh_join_sh(a.shell, shifted.shell, 1e-6, nullptr), 0);
    EXPECT_EQ(ring_of(shifted.shell).size(), 3u);
    EXPECT_EQ(ring_of(a.shell).size(), 3u);

    // A closed box has no open edge.
    shelltest::Box closed({-1, 0, 0}, {0, 1, 1});
    int zero = 2;
    EXPECT_EQ(ks_sh_join_sh(closed.shell, a.shell, 1e-6, &zero), 0);
    EXPECT_EQ(zero, 0);
    EXPECT_EQ(ks_sh_join_sh(a.shell, closed.shell, 1e-6, nullptr), 0);
    EXPECT_EQ(ring_of(closed.shell).size(), 6u);

    EXPECT_EQ(ks_sh_join_sh(a.shell, a.shell, 1e-6, nullptr), 0);
    EXPECT_EQ(ks_sh_join_sh(a.shell, nullptr, 1e-6, nullptr), 0);
    EXPECT_EQ(ks_sh_join_sh(a.shell, far.shell, NAN, nullptr), 0);
    EXPECT_EQ(ring_of(a.shell).size(), 3u);
    EXPECT_EQ(ks_n_sh_null_twin(a.shell, 0), 6);
}

TEST_F(ShellJoining, RefusedMemoryLeavesSoundShells)
{
    // Whatever allocation is refused, the shells stay consistent and
    // nothing leaks: joined pairs are merged, pairs that failed stay open.
    for (long k = 0;; ++k) {
        HalfBox a(true), b(false);
        mem.fail_once(k);
        const int r = ks_sh_join_sh(a.shell, b.shell, 1e-6, nullptr);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        EXPECT_GE(r, 0) << k;
        if (r == 0) {
            EXPECT_EQ(ring_of(b.shell).size(), 3u) << k;
            EXPECT_EQ(ring_of(a.shell).size(), 3u) << k;
        } else {
            EXPECT_EQ(b.shell->face0, nullptr) << k;
            EXPECT_EQ(ring_of(a.shell).size(), 6u) << k;
            EXPECT_EQ(ks_n_sh_null_twin(a.shell, 0), 2 * (6 - r)) << k;
        }
        if (refused == 0) {
            EXPECT_EQ(r, 6);
            break;
        }
    }
}

TEST_F(ShellJoining, AFaceLeftOutUnderRefusedMemoryKeepsItsOrientation)
{
    for (long k = 0;; ++k) {
        ks_shell *s = square_shell();
        ks_face *f = right_square(true);
        mem.fail_once(k);
        const int r = ks_sh_join_face_e(s, f, 1e-6, 1e-6, 0, 10, nullptr);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (r == 0) {
            EXPECT_EQ(f->flipnorm, 0) << k;
            EXPECT_EQ(f->owner, nullptr) << k;
            EXPECT_EQ(ks_n_face_null_twin(f, 0), 4) << k;
            drop(f);
        } else {
            EXPECT_EQ(r, 1) << k;
            EXPECT_EQ(f->flipnorm, 1) << k;
            EXPECT_EQ(f->owner, s) << k;
        }
        drop(s);
        if (refused == 0) {
            EXPECT_EQ(r, 1);
            break;
        }
    }
}

} // namespace
