// Shells grown from loose surfaces and faces, and the connected sets a heap
// of them falls into.
#include <array>
#include <vector>

#include "ks_test.h"
#include "shell_rings.h"
#include "topology_fixtures.h"

#include "topology/records/face_copy.h"
#include "topology/records/topology_queries.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "topology/records/shell_topology_creation.h"

namespace {

using namespace topotest;

// Runs ks_sh_topology_create and ks_srfobjs_to_connected_sets on small sets of plane squares whose
// neighbours can be worked out by hand. Faces come from square() and cube_faces(), and Call holds
// the arrays of a shell creation, pre-filled with marks so that a test can tell an entry that was
// written from one left alone. Objects that end in a shell are released with that shell, while the
// rest stay with the test and are dropped one by one, so each test has to know which is which. The
// callbacks without a user argument keep their records in globals, which a test resets before its
// run. The tests under refused memory repeat a call with a later allocation refused each time,
// until a run meets no refusal.
struct ShellTopologyCreation : BalancedMemoryTest {};

using shellring::drop;
using shellring::ring_of;

using V3 = std::vector<double>;

// The unit square of the plane O + u e1 + v e2 as a loose face with free
// edges, its normal e1 x e2.
ks_face *square(const V3 &O, const V3 &e1, const V3 &e2, int flipnorm = 0)
{
    // Swapping e1 and e2 covers the same points, since u and v both run over [0, 1], but turns the
    // normal round. The tests use this to hand over a neighbour with the opposite orientation
    // while leaving flipnorm at 0.
    return pole_plane_face(O, e1, e2, unit_square_ccw(), 0, 1, 0, 1, flipnorm);
}

// The six faces of the unit cube, normals out; the face on x = 1 comes
// with its normal in (its plane's directions swapped).
std::vector<ks_face *> cube_faces(bool one_inside_out)
{
    // The tests rely on this order: bottom, top, front (y = 0), back (y = 1), x = 0, x = 1. The
    // bottom comes first and so is the seed, and the top, which shares no edge with it, is the
    // next candidate.
    std::vector<ks_face *> f;
    f.push_back(square({0, 0, 0}, {0, 1, 0}, {1, 0, 0}));
    f.push_back(square({0, 0, 1}, {1, 0, 0}, {0, 1, 0}));
    f.push_back(square({0, 0, 0}, {1, 0, 0}, {0, 0, 1}));
    f.push_back(square({0, 1, 0}, {0, 0, 1}, {1, 0, 0}));
    f.push_back(square({0, 0, 0}, {0, 0, 1}, {0, 1, 0}));
    // At x = 1 the directions z, y give z x y = -x, which points into the cube, and y, z give y x
    // z = +x, which points out.
    if (one_inside_out)
        f.push_back(square({1, 0, 0}, {0, 0, 1}, {0, 1, 0}));
    else
        f.push_back(square({1, 0, 0}, {0, 1, 0}, {0, 0, 1}));
    return f;
}

// Every array of one call, filled with marks that show what was written.
struct Call {
    int n;
    std::vector<ks_ob *> objects;
    std::vector<ks_shell *> shells;
    // The marks -7 and -9 differ from what the tests expect the call to write: 1 or 2 in status,
    // -1 or a shell number in index, 0 or 1 in flipped. An entry still holding its mark was
    // therefore not touched.
    std::vector<int> status, index, flipped;
    // Outside the 0 and 1 that a run reports, so a call that gives up before writing anything is
    // seen by the -5 left here.
    int aborted = -5;
    // Each array gets one entry per object, which is room enough even when no two objects join and
    // each makes a shell of its own.
    explicit Call(const std::vector<ks_ob *> &obs)
        : n(static_cast<int>(obs.size())), objects(obs), shells(obs.size(), nullptr), status(obs.size(), -7),
          index(obs.size(), -9), flipped(obs.size(), -9)
    {
    }
    int run(int mode = 0, int single = 0, ks_sh_stop_fn stop = nullptr, ks_sh_placed_fn placed = nullptr,
            rma_overlap_fn pre = nullptr, rma_overlap_done_fn post = nullptr, rma_split_fn split = nullptr,
            void *user = nullptr)
    {
        // Both tolerances are fixed at 1e-6. The arrays are passed as they stand, so a test can
        // put a shell of its own into shells[0] before the run.
        return ks_sh_topology_create(n, objects.data(), mode, 1e-6, 1e-6, 0, 10, single, shells.data(),
                                     status.data(), index.data(), flipped.data(), &aborted, stop, placed, pre,
                                     post, split, user);
    }
    // Deletes the shells made here.
    void drop_made()
    {
        // Status 2 marks a shell made by the call. A shell the caller gave comes back with status
        // 1 and is skipped here, so its test has to drop it itself.
        for (size_t i = 0; i < shells.size(); ++i)
            if (status[i] == 2)
                drop(shells[i]);
    }
};

std::vector<ks_ob *> obs(const std::vector<ks_face *> &faces)
{
    // A vector of ks_face pointers does not convert to a vector of ks_ob pointers, so the range
    // constructor converts element by element.
    return std::vector<ks_ob *>(faces.begin(), faces.end());
}

TEST_F(ShellTopologyCreation, SixLooseCubeFacesMakeOneClosedShell)
{
    // Modes 0 and 1 have to give the same shell.
    for (int mode : {0, 1}) {
        std::vector<ks_face *> f = cube_faces(true);
        Call c(obs(f));
        EXPECT_EQ(c.run(mode), 1) << mode;
        EXPECT_EQ(c.aborted, 0);
        ASSERT_NE(c.shells[0], nullptr);
        EXPECT_EQ(c.status[0], 2);
        EXPECT_EQ(c.shells[1], nullptr);
        EXPECT_EQ(c.status[1], -7) << "nothing left for a second shell";
        EXPECT_EQ(ring_of(c.shells[0]).size(), 6u);
        // No edge is left without a twin, so the shell is closed, and outer is then 1. The single
        // open square in a later test gets outer 0.
        EXPECT_EQ(ks_n_sh_null_twin(c.shells[0], 0), 0);
        EXPECT_EQ(c.shells[0]->outer, 1);
        EXPECT_EQ(c.index, std::vector<int>(6, 0));
        // The sixth face was given with its normal pointing in. It is turned to agree with the
        // other five, and this shows both in flipped and in the flipnorm of the caller's own face,
        // which is changed in place.
        EXPECT_EQ(c.flipped, (std::vector<int>{0, 0, 0, 0, 0, 1}));
        EXPECT_EQ(f[5]->flipnorm, 1);
        c.drop_made();
    }
}

// The placed callback has no user argument, so its calls are collected here. A test clears the
// list before its run.
std::vector<std::array<int, 2>> g_placed;
void record_placed(int j, int done, ks_face *) { g_placed.push_back({j, done}); }

TEST_F(ShellTopologyCreation, AFaceJoiningOnlyAfterAnotherIsPickedUpLater)
{
    // The unit square S, then C standing on y = 1 over x in [1, 2] (its box
    // touches S's but it shares only a corner with it), then B beside S:
    // C fails first and joins along B's edge once B is in.
    ks_face *S = square({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ks_face *C = square({1, 1, 0}, {1, 0, 0}, {0, 0, 1});
    ks_face *B = square({1, 0, 0}, {1, 0, 0}, {0, 1, 0});
    Call c(obs({S, C, B}));
    // Needed because the list is global and would keep the entries of an earlier run.
    g_placed.clear();
    EXPECT_EQ(c.run(0, 0, nullptr, record_placed), 1);
    ASSERT_NE(c.shells[0], nullptr);
    EXPECT_EQ(ring_of(c.shells[0]).size(), 3u);
    EXPECT_EQ(c.index, (std::vector<int>{0, 0, 0}));
    // Each pair is the object's index and the number of faces placed so far. The seed S is
    // reported too, as {0, 1}, then B (index 2) as the second face, and C (index 1) last, although
    // C comes before B in the input.
    EXPECT_EQ(g_placed, (std::vector<std::array<int, 2>>{{0, 1}, {2, 2}, {1, 3}}));
    c.drop_made();
}

TEST_F(ShellTopologyCreation, SeparateGroupsMakeShellsInTurnOrOnlyTheFirst)
{
    // Two squares side by side, and one far off.
    auto make = [] {
        // The far square stands between the two neighbours in the input, so shell numbers cannot
        // simply follow input order: the third object belongs to shell 0 and the second to shell
        // 1.
        return std::vector<ks_face *>{square({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), square({5, 5, 5}, {1, 0, 0}, {0, 1, 0}),
                                      square({1, 0, 0}, {1, 0, 0}, {0, 1, 0})};
    };
    {
        std::vector<ks_face *> f = make();
        Call c(obs(f));
        EXPECT_EQ(c.run(), 1);
        EXPECT_EQ(c.status[0], 2);
        EXPECT_EQ(c.status[1], 2);
        // Three objects made two shells, so the third status entry keeps its mark.
        EXPECT_EQ(c.status[2], -7);
        EXPECT_EQ(c.index, (std::vector<int>{0, 1, 0}));
        EXPECT_EQ(ring_of(c.shells[0]).size(), 2u);
        EXPECT_EQ(ring_of(c.shells[1]).size(), 1u);
        EXPECT_EQ(c.shells[1]->outer, 0);
        c.drop_made();
    }
    {
        std::vector<ks_face *> f = make();
        Call c(obs(f));
        // With single set, growth ends after the first shell. The far square keeps its marks and
        // has no owner, so it is still the test's to drop.
        EXPECT_EQ(c.run(0, 1), 1);
        EXPECT_EQ(c.status[0], 2);
        EXPECT_EQ(c.status[1], -7);
        EXPECT_EQ(c.shells[1], nullptr);
        EXPECT_EQ(c.index, (std::vector<int>{0, -9, 0}));
        EXPECT_EQ(c.flipped[1], -9);
        EXPECT_EQ(f[1]->owner, nullptr);
        c.drop_made();
        drop(f[1]);
    }
}

TEST_F(ShellTopologyCreation, AGivenShellIsExtended)
{
    ks_face *S = square({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ks_shell *given = ks_bld_sh(nullptr, nullptr, nullptr, 0, S);
    ks_face *B = square({1, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ks_face *far = square({5, 5, 5}, {1, 0, 0}, {0, 1, 0});
    Call c(obs({B, far}));
    // A shell already standing in the first entry is grown further instead of a new one being
    // seeded from the objects.
    c.shells[0] = given;
    EXPECT_EQ(c.run(), 1);
    EXPECT_EQ(c.status[0], 1);
    EXPECT_EQ(c.shells[0], given);
    EXPECT_EQ(ring_of(given).size(), 2u);
    // The far square joins nothing in the given shell and seeds a new one in the next entry. Its
    // index 1 counts the given shell as number 0.
    EXPECT_EQ(c.status[1], 2);
    EXPECT_EQ(c.index, (std::vector<int>{0, 1}));
    // The two shells are dropped by name because drop_made() would pass over the given one, whose
    // status is 1.
    drop(c.shells[1]);
    drop(given);
}

int stop_at_once() { return 1; }

int g_polls = 0;
// Returns 0 for the first two polls and 1 from the third on. The count is global and has to be set
// to 0 before each run.
int stop_third() { return ++g_polls >= 3; }

TEST_F(ShellTopologyCreation, StopEndsTheGrowth)
{
    {
        // Asked at once: only the seed is placed.
        std::vector<ks_face *> f = cube_faces(false);
        Call c(obs(f));
        // A stopped run still returns 1, as the shell grown so far is valid and handed over. That
        // it was cut short shows only in aborted.
        EXPECT_EQ(c.run(0, 0, stop_at_once), 1);
        EXPECT_EQ(c.aborted, 1);
        EXPECT_EQ(c.status[0], 2);
        EXPECT_EQ(c.status[1], -7);
        EXPECT_EQ(ring_of(c.shells[0]).size(), 1u);
        EXPECT_EQ(c.index[0], 0);
        for (int j = 1; j < 6; ++j) {
            EXPECT_EQ(c.index[static_cast<size_t>(j)], -9);
            EXPECT_EQ(f[static_cast<size_t>(j)]->owner, nullptr);
        }
        c.drop_made();
        // The five faces that were not placed have no owner, so dropping the shell does not
        // release them.
        for (int j = 1; j < 6; ++j)
            drop(f[static_cast<size_t>(j)]);
    }
    {
        // Comparing candidates, stopped at the third poll (the top face
        // was passed by, its box apart): the front face held is still
        // joined.
        std::vector<ks_face *> f = cube_faces(false);
        Call c(obs(f));
        g_polls = 0;
        EXPECT_EQ(c.run(1, 0, stop_third), 1);
        EXPECT_EQ(c.aborted, 1);
        // The two faces are the bottom as seed and the front, index 2. The other four, 1, 3, 4 and
        // 5, are dropped separately below.
        EXPECT_EQ(ring_of(c.shells[0]).size(), 2u);
        EXPECT_EQ(c.index[2], 0) << "the first face beside the seed";
        c.drop_made();
        for (int j : {1, 3, 4, 5})
            drop(f[static_cast<size_t>(j)]);
    }
}

TEST_F(ShellTopologyCreation, SurfacesBecomeFacesAndUnusableObjectsAreMarked)
{
    // The x ranges [0, 1] and [1, 2] give a and b the common edge x = 1, while far starts at x = 7
    // and touches neither.
    ks_surface *a = plane(0, 1, 0, 1), *b = plane(1, 2, 0, 1), *far = plane(7, 8, 0, 1);
    ks_curve *not_a_surface = line({0, 0, 0}, {1, 0, 0});
    ks_face *owned = square({0, 0, 3}, {1, 0, 0}, {0, 1, 0});
    ks_shell *holder = ks_bld_sh(nullptr, nullptr, nullptr, 0, owned);
    // The unusable entries are a curve, a face that already has a shell, a null pointer, a
    // repeated surface and the surface of the owned face. They are mixed in among the good ones to
    // show that each is skipped without stopping the run.
    Call c({a, not_a_surface, b, owned, nullptr, far, a, owned->srf});
    EXPECT_EQ(c.run(0, 1), 1);
    ASSERT_NE(c.shells[0], nullptr);
    const std::vector<ks_face *> ring = ring_of(c.shells[0]);
    ASSERT_EQ(ring.size(), 2u);
    // The pointers are compared, not the shapes: the new faces hold the caller's own surfaces, so
    // dropping the shell releases a and b too.
    EXPECT_EQ(ring[0]->srf, a);
    EXPECT_EQ(ring[1]->srf, b);
    // -1 marks an object that cannot be used, and -9 is the untouched mark of far, which was
    // usable but left over because single ends the run after one shell.
    EXPECT_EQ(c.index, (std::vector<int>{0, -1, 0, -1, -1, -9, -1, -1}));
    EXPECT_EQ(c.flipped[1], 0);
    EXPECT_EQ(c.flipped[6], 0) << "a surface given twice is taken once";
    EXPECT_EQ(owned->owner, holder) << "a face of a shell is left alone";
    EXPECT_EQ(ks_check(holder), 0) << "its surface is not taken over either";
    // The surface left over is the caller's again.
    EXPECT_EQ(ks_check(far), 0);
    drop(far);
    drop(not_a_surface);
    drop(holder);
    c.drop_made();
}

TEST_F(ShellTopologyCreation, NothingForNoObjectsOrMissingArrays)
{
    ks_face *f = square({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    Call c(obs({f}));
    // The refused calls get this variable, and its 3 has to survive all four of them: no objects,
    // a negative count, no shell array and a NaN tolerance.
    int aborted = 3;
    EXPECT_EQ(ks_sh_topology_create(0, c.objects.data(), 0, 1e-6, 1e-6, 0, 10, 0, c.shells.data(), c.status.data(),
                                    c.index.data(), c.flipped.data(), &aborted, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr),
              0);
    EXPECT_EQ(ks_sh_topology_create(-2, c.objects.data(), 0, 1e-6, 1e-6, 0, 10, 0, c.shells.data(),
                                    c.status.data(), c.index.data(), c.flipped.data(), &aborted, nullptr, nullptr,
                                    nullptr, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(ks_sh_topology_create(1, c.objects.data(), 0, 1e-6, 1e-6, 0, 10, 0, nullptr, c.status.data(),
                                    c.index.data(), c.flipped.data(), &aborted, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr),
              0);
    EXPECT_EQ(ks_sh_topology_create(1, c.objects.data(), 0, NAN, 1e-6, 0, 10, 0, c.shells.data(), c.status.data(),
                                    c.index.data(), c.flipped.data(), &aborted, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr),
              0);
    EXPECT_EQ(aborted, 3);
    EXPECT_EQ(c.shells[0], nullptr);
    EXPECT_EQ(c.index[0], -9);
    // One face alone makes a shell of one.
    EXPECT_EQ(c.run(), 1);
    EXPECT_EQ(ring_of(c.shells[0]).size(), 1u);
    c.drop_made();
}

struct Counts {
    int post = 0, split = 0;
};
int count_post(void **user, ks_tedge *, ks_tedge *, int, int, int, int *, int *, double *, double *, double, int)
{
    // The callback receives the address of the user pointer, not the pointer itself, hence the
    // extra dereference before the cast.
    ++static_cast<Counts *>(*user)->post;
    return 0;
}

TEST_F(ShellTopologyCreation, OnlyModesOtherThanZeroPassTheCallbacksOn)
{
    for (int mode : {0, 2}) {
        std::vector<ks_face *> f = {square({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), square({1, 0, 0}, {1, 0, 0}, {0, 1, 0})};
        Call c(obs(f));
        Counts k;
        // The same two squares join in both modes. Only whether the callback is reached differs.
        EXPECT_EQ(c.run(mode, 0, nullptr, nullptr, nullptr, count_post, nullptr, &k), 1);
        EXPECT_EQ(ring_of(c.shells[0]).size(), 2u);
        if (mode == 0) {
            EXPECT_EQ(k.post, 0);
        } else {
            EXPECT_GT(k.post, 0);
        }
        c.drop_made();
    }
}

TEST_F(ShellTopologyCreation, RefusedMemoryLeavesNothingBehind)
{
    // Each round refuses allocation k alone, so every allocation of the call gets its turn. Once k
    // lies beyond the last one nothing is refused, and that round checks the full result and ends
    // the loop.
    for (long k = 0;; ++k) {
        // Taken before the inputs are made, so the count matches again only when both the shells
        // and the leftover objects have been released.
        const size_t live = mem.live();
        ks_surface *a = plane(0, 1, 0, 1), *b = plane(1, 2, 0, 1);
        ks_face *f = square({0, 1, 0}, {1, 0, 0}, {0, 1, 0});
        Call c({a, b, f});
        mem.fail_once(k);
        const int r = c.run();
        const long refused = mem.refusals();
        mem.fail_from(-1);
        // What is not in a shell made here is the caller's again.
        std::vector<bool> owned(3, false);
        // A face is found in a ring as itself and a surface as the srf of the face made from it,
        // so both are compared. This has to be done before drop_made() releases the rings.
        for (size_t i = 0; i < 3; ++i)
            if (c.status[i] == 2)
                for (ks_face *g : ring_of(c.shells[i]))
                    for (size_t j = 0; j < 3; ++j)
                        if (g == c.objects[j] || g->srf == c.objects[j])
                            owned[j] = true;
        for (size_t j = 0; j < 3; ++j) {
            // A failed run may still have made a shell. Whatever it holds, index has to name a
            // shell for exactly the objects that sit in one, since the caller decides by it what
            // to release.
            EXPECT_EQ(c.index[j] >= 0, owned[j]) << k;
            if (!owned[j]) {
                EXPECT_EQ(ks_check(c.objects[j]), 0) << k;
            }
        }
        EXPECT_EQ(f->owner != nullptr, owned[2]) << k;
        c.drop_made();
        // Objects in a shell went with drop_made(), and dropping them again would release them
        // twice.
        for (size_t j = 0; j < 3; ++j)
            if (!owned[j])
                drop(c.objects[j]);
        EXPECT_EQ(mem.live(), live) << k;
        if (refused == 0) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(c.index, (std::vector<int>{0, 0, 0}));
            break;
        }
    }
}

TEST_F(ShellTopologyCreation, NoMemoryForTheWorkEntriesChangesNothing)
{
    ks_surface *a = plane(0, 1, 0, 1);
    ks_face *f = square({1, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // The copies are made while memory is still granted and serve to show afterwards that the
    // inputs did not change.
    ks_face *ref = ks_face_copy(f, 1);
    ks_ob *srf_ref = ks_copy(a);
    Call c({a, f});
    int flips[2] = {7, 7}, sets[2] = {7, 7};
    // From here every allocation is refused, not just one, so both calls fail at their first and
    // must return 0 with the marks in place.
    mem.refuse_allocations(true);
    EXPECT_EQ(c.run(), 0);
    EXPECT_EQ(ks_srfobjs_to_connected_sets(2, c.objects.data(), 1e-6, 1, 1.0, flips, sets), 0);
    mem.refuse_allocations(false);
    EXPECT_EQ(c.aborted, -5);
    EXPECT_EQ(c.shells[0], nullptr);
    EXPECT_EQ(c.status, std::vector<int>(2, -7));
    EXPECT_EQ(c.index, std::vector<int>(2, -9));
    EXPECT_EQ(c.flipped, std::vector<int>(2, -9));
    EXPECT_EQ(std::vector<int>(sets, sets + 2), std::vector<int>(2, 7));
    EXPECT_EQ(std::vector<int>(flips, flips + 2), std::vector<int>(2, 7));
    EXPECT_EQ(ks_compare(f, ref), 0);
    EXPECT_EQ(ks_compare(a, srf_ref), 0);
    EXPECT_EQ(f->owner, nullptr);
    for (void *p : {static_cast<void *>(a), static_cast<void *>(f), static_cast<void *>(ref), srf_ref})
        drop(p);
}

// ------------------------------------------------------------ connected sets

TEST_F(ShellTopologyCreation, ConnectedSetsOfOneObject)
{
    ks_face *f = square({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 1);
    ks_ob *o[1] = {f};
    int flips[1] = {7}, sets[1] = {7};
    EXPECT_EQ(ks_srfobjs_to_connected_sets(1, o, 1e-6, 0, 0.0, flips, sets), 1);
    // The face comes with flipnorm 1 and still reports 0: a flip is told relative to the object as
    // given, and the first of a set stays as it is.
    EXPECT_EQ(flips[0], 0);
    // Sets are numbered from 1, unlike the shell numbers in index, which start at 0.
    EXPECT_EQ(sets[0], 1);
    EXPECT_EQ(ks_srfobjs_to_connected_sets(0, o, 1e-6, 0, 0.0, flips, sets), 0);
    drop(f);
}

TEST_F(ShellTopologyCreation, ConnectedSetsOfSquaresSurfacesAndAFlippedFace)
{
    // A square, the square beside it given clockwise (it joins flipped), a
    // far plane surface, and the surface beside that.
    ks_face *a = square({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    // With e1 = y and e2 = x the normal is -z against +z for a, so b can join a only when turned.
    ks_face *b = square({1, 0, 0}, {0, 1, 0}, {1, 0, 0});
    ks_surface *c = plane(5, 6, 0, 1), *d = plane(6, 7, 0, 1);
    ks_face *ref_a = ks_face_copy(a, 1), *ref_b = ks_face_copy(b, 1);
    ks_ob *o[4] = {a, c, b, d};
    int flips[4], sets[4];
    EXPECT_EQ(ks_srfobjs_to_connected_sets(4, o, 1e-6, 0, 0.0, flips, sets), 2);
    // The two groups alternate in the input, so the sets have to come out as 1, 2, 1, 2 and not in
    // runs.
    EXPECT_EQ(std::vector<int>(sets, sets + 4), (std::vector<int>{1, 2, 1, 2}));
    EXPECT_EQ(std::vector<int>(flips, flips + 4), (std::vector<int>{0, 0, 1, 0}));
    // The inputs are as they were.
    EXPECT_EQ(ks_compare(a, ref_a), 0);
    EXPECT_EQ(ks_compare(b, ref_b), 0);
    // The flip is reported in flips but not applied to the face, unlike in the shell creation,
    // where flipnorm of the caller's face changes.
    EXPECT_EQ(b->flipnorm, 0);
    // All four edges of a are free again, although a and b were found to be neighbours.
    EXPECT_EQ(ks_n_face_null_twin(a, 0), 4);
    EXPECT_EQ(ks_check(c), 0);
    for (void *p : {static_cast<void *>(a), static_cast<void *>(b), static_cast<void *>(c), static_cast<void *>(d),
                    static_cast<void *>(ref_a), static_cast<void *>(ref_b)})
        drop(p);
}

TEST_F(ShellTopologyCreation, FacesOfOneSurfaceObjectFallIntoOneSet)
{
    // Two squares cut from one plane object, apart from each other; the
    // second flipped.
    ks_face *f1 = polygon_face({{0, 0}, {0.4, 0}, {0.4, 0.4}, {0, 0.4}});
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, polygon_ring({{0.6, 0.6}, {0.9, 0.6}, {0.9, 0.9}, {0.6, 0.9}}));
    ks_face *f2 = ks_bld_face(nullptr, nullptr, nullptr, f1->srf, 1, 0, bnd);
    ks_ob *o[2] = {f1, f2};
    int flips[2] = {7, 7}, sets[2] = {7, 7};
    // The squares end at 0.4 and start at 0.6, so they share no edge. Being on the same surface
    // object is what puts them into one set.
    EXPECT_EQ(ks_srfobjs_to_connected_sets(2, o, 1e-6, 0, 0.0, flips, sets), 1);
    EXPECT_EQ(sets[0], 1);
    EXPECT_EQ(sets[1], 1);
    EXPECT_EQ(flips[0], 0);
    EXPECT_EQ(flips[1], 1) << "it takes the orientation of the face on its surface";
    EXPECT_EQ(f2->flipnorm, 1);
    EXPECT_EQ(f1->srf, f2->srf);
    // Both faces point to one surface, and dropping a face releases its surface. Clearing the
    // pointer here leaves it to f1 alone.
    f2->srf = nullptr;
    drop(f2);
    drop(f1);
}

TEST_F(ShellTopologyCreation, ConnectedSetsCheckTheAngleAtTheEdges)
{
    // Two faces of the cube meeting at a right angle: the measure there is
    // 1 (h = 0).
    for (double angle : {0.5, 1.5}) {
        ks_face *bottom = square({0, 0, 0}, {0, 1, 0}, {1, 0, 0});
        ks_face *front = square({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
        ks_ob *o[2] = {bottom, front};
        int flips[2], sets[2];
        // The measure 1 exceeds the limit 0.5, so the faces stay in two sets. It is within 1.5, so
        // there they make one.
        const int want = angle < 1.0 ? 2 : 1;
        EXPECT_EQ(ks_srfobjs_to_connected_sets(2, o, 1e-6, 1, angle, flips, sets), want) << angle;
        EXPECT_EQ(sets[1], want) << angle;
        // The normals are -z and -y, both out of the cube, so the faces agree along their common
        // edge and neither is flipped.
        EXPECT_EQ(flips[1], 0);
        // Without the check they always join.
        EXPECT_EQ(ks_srfobjs_to_connected_sets(2, o, 1e-6, 0, angle, flips, sets), 1);
        drop(bottom);
        drop(front);
    }
}

TEST_F(ShellTopologyCreation, ConnectedSetsRefuseAnObjectOfAnotherClass)
{
    ks_face *f = square({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ks_surface *s = plane(1, 2, 0, 1);
    ks_curve *c = line({0, 0, 0}, {1, 0, 0});
    ks_ob *o[3] = {f, s, c};
    int flips[3] = {7, 7, 7}, sets[3] = {7, 7, 7};
    // Taken so that the check further down can show the objects are looked at before any work is
    // allocated, even though the bad one is last.
    const long before = mem.allocations();
    // One unusable object refuses the whole call with -1, where the shell creation skips such an
    // object and goes on. The value differs from the 0 returned when memory is refused.
    EXPECT_EQ(ks_srfobjs_to_connected_sets(3, o, 1e-6, 0, 0.0, flips, sets), -1);
    o[2] = nullptr;
    EXPECT_EQ(ks_srfobjs_to_connected_sets(3, o, 1e-6, 0, 0.0, flips, sets), -1);
    EXPECT_EQ(mem.allocations(), before) << "nothing made";
    EXPECT_EQ(std::vector<int>(sets, sets + 3), std::vector<int>(3, 7));
    EXPECT_EQ(std::vector<int>(flips, flips + 3), std::vector<int>(3, 7));
    EXPECT_EQ(ks_n_face_null_twin(f, 0), 4);
    drop(f);
    drop(s);
    drop(c);
}

TEST_F(ShellTopologyCreation, ConnectedSetsUnderRefusedMemory)
{
    ks_face *a = square({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    ks_face *b = square({1, 0, 0}, {0, 1, 0}, {1, 0, 0});
    // Lies over x in [0, 1] and y in [1, 2], so it meets a along y = 1 and all three objects make
    // one set.
    ks_surface *c = plane(0, 1, 1, 2);
    // The boxes are made now, before the reference copies and the count of live blocks, so that a
    // box first made inside a run cannot disturb either comparison.
    ASSERT_NE(ks_box(c), nullptr);
    ASSERT_NE(ks_box(a->srf), nullptr);
    ASSERT_NE(ks_box(b->srf), nullptr);
    ks_face *ref_a = ks_face_copy(a, 1), *ref_b = ks_face_copy(b, 1);
    ks_ob *o[3] = {a, b, c};
    // One run first: the searches may leave derived data on the surfaces,
    // which is theirs to keep.
    int warm_flips[3], warm_sets[3];
    EXPECT_EQ(ks_srfobjs_to_connected_sets(3, o, 1e-6, 1, 1.5, warm_flips, warm_sets), 1);
    for (long k = 0;; ++k) {
        // The inputs are kept over all rounds, so the count is taken after the warm run and has to
        // be the same after each call, whether it failed or not.
        const size_t live = mem.live();
        int flips[3] = {7, 7, 7}, sets[3] = {7, 7, 7};
        mem.fail_once(k);
        const int r = ks_srfobjs_to_connected_sets(3, o, 1e-6, 1, 1.5, flips, sets);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        EXPECT_EQ(mem.live(), live) << k;
        EXPECT_EQ(ks_compare(a, ref_a), 0) << k;
        EXPECT_EQ(ks_compare(b, ref_b), 0) << k;
        EXPECT_EQ(b->flipnorm, 0) << k;
        // A result of 0 means nothing was delivered, so the mark 7 has to stand.
        if (r == 0) {
            EXPECT_EQ(sets[0], 7) << k;
        }
        if (refused == 0) {
            EXPECT_EQ(r, 1);
            // Only b, given with its normal along -z, is flipped. The surface c already agrees
            // with a.
            EXPECT_EQ(std::vector<int>(flips, flips + 3), (std::vector<int>{0, 1, 0}));
            break;
        }
    }
    for (void *p : {static_cast<void *>(a), static_cast<void *>(b), static_cast<void *>(c),
                    static_cast<void *>(ref_a), static_cast<void *>(ref_b)})
        drop(p);
}

} // namespace
