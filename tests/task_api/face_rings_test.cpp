// Task-level face rings on one surface: counting, sharing and copying
// surfaces, rebuilding on another domain, shrinking, merging across twins
// and slots, seam and common edges, deleting.  Areas come from densely
// sampled pcurves, mapped points from the linear map written out here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "face_split_fixtures.h"
#include "ks_test.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "task_api/faces/face_rings.h"
#include "surface/control_net/surface_nodes.h"
#include "topology/splitting/face_splitting.h"
#include "topology_fixtures.h"

using namespace splittest;

namespace {

using FaceRings = BalancedMemoryTest;

// Three faces, each on a plane of its own, linked into one ring.
ks_face *three_faces()
{
    // The strips are 0.3, 0.3 and 0.4 wide and together tile the unit square, so neighbours touch
    // along x = 0.3 and x = 0.6 although nothing twins them.
    ks_face *f[3] = {topotest::polygon_face({{0, 0}, {0.3, 0}, {0.3, 1}, {0, 1}}),
                     topotest::polygon_face({{0.3, 0}, {0.6, 0}, {0.6, 1}, {0.3, 1}}),
                     topotest::polygon_face({{0.6, 0}, {1, 0}, {1, 1}, {0.6, 1}})};
    // Adding 2 modulo 3 steps back by one without a negative index: face 0 gets next 1 and prev 2,
    // which closes the ring both ways.
    for (int i = 0; i < 3; ++i) {
        f[i]->next = f[(i + 1) % 3];
        f[i]->prev = f[(i + 2) % 3];
    }
    return f[0];
}

// A chord split of the square [0, 4]^2 at x = 1: two faces, each on its own
// copy of the plane, twinned along the chord.
ks_face *split_square(std::vector<double> A = {1, -1}, std::vector<double> B = {1, 5}, int *nslot = nullptr)
{
    // The default cut runs from y = -1 to y = 5, one unit past the square at each end, so it
    // crosses the whole face. A cut that stopped inside would leave a slot instead of a second
    // face.
    ks_face *f = square4();
    Cut cut(A, B);
    int nnew = 0, ns = 0, err = 0;
    // A failed split is reported but does not stop the helper, so callers that depend on two faces
    // check the ring size themselves.
    EXPECT_GE(ks_f_split(f, cut.xyz, cut.uv, 1e-3, 1, &nnew, &ns, &err), 0);
    if (nslot)
        *nslot = ns;
    return f;
}

// Counts edges whose twin lies in the same loop. Both sides of a slot qualify, so one slot edge
// pair counts as 2, while a chord between two faces counts as 0 because its twins have different
// owners.
int slot_edges(ks_face *f)
{
    int n = 0;
    for (ks_face *g : ring_of(f))
        for (ks_boundary *b : loops_of(g))
            for (ks_tedge *te : topotest::loop_edges(b))
                n += te->twin && te->twin->owner == b;
    return n;
}

TEST_F(FaceRings, CountShareAndCopyRoundTrip)
{
    // Each sharing call has to free the planes it replaces: two originals the first time, two
    // copies the second. The fixture's memory balance covers that part, since the pointer checks
    // can't see it.
    ks_face *f = three_faces();
    EXPECT_EQ(KSI_getNumberFacesinList(f), 3);
    EXPECT_EQ(KSI_getNumberFacesinList(nullptr), 0);
    EXPECT_EQ(KSI_shareSameSurface(f), 0);
    for (ks_face *g : ring_of(f))
        EXPECT_EQ(g->srf, f->srf);
    EXPECT_EQ(KSI_copyEachSurface(&f), 0);
    const auto faces = ring_of(f);
    // Three pairwise comparisons are needed: two later faces given the same new copy would still
    // both differ from the first face.
    EXPECT_NE(faces[1]->srf, f->srf);
    EXPECT_NE(faces[2]->srf, f->srf);
    EXPECT_NE(faces[1]->srf, faces[2]->srf);
    EXPECT_EQ(KSI_shareSameSurface(f), 0);
    for (ks_face *g : ring_of(f))
        EXPECT_EQ(g->srf, f->srf);
    // A null argument and a pointer to an empty ring are separate cases, and both must give -1.
    EXPECT_EQ(KSI_copyEachSurface(nullptr), -1);
    ks_face *none = nullptr;
    EXPECT_EQ(KSI_copyEachSurface(&none), -1);
    EXPECT_EQ(KSI_deleteFaceLoop(&f), 0);
    EXPECT_EQ(f, nullptr);
}

TEST_F(FaceRings, RefusedSurfaceCopiesChangeNothing)
{
    // Sharing first puts the ring on one surface, so an unchanged ring is easy to recognise after
    // a failure: every face still points at f->srf.
    ks_face *f = three_faces();
    KSI_shareSameSurface(f);
    // Round k refuses allocation k of the call. Once k passes the last allocation nothing is
    // refused, the call must succeed, and the loop ends, so the test needs no fixed allocation
    // count.
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        const long live = static_cast<long>(mem.live());
        const int r = KSI_copyEachSurface(&f);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 0);
            break;
        }
        EXPECT_EQ(r, -2) << k;
        // An equal live count shows that copies made before the refused allocation were freed
        // again. The same ring can therefore serve the next round.
        EXPECT_EQ(static_cast<long>(mem.live()), live) << k;
        for (ks_face *g : ring_of(f))
            EXPECT_EQ(g->srf, f->srf) << k;
    }
    mem.fail_from(-1);
    // The final, unrefused round gave each face its own surface, so the ring is brought back to
    // one shared surface before it is deleted.
    KSI_shareSameSurface(f);
    KSI_deleteFaceLoop(&f);
}

TEST_F(FaceRings, CopyOfARingSharesOneNewSurface)
{
    ks_face *f = three_faces();
    KSI_shareSameSurface(f);
    ks_ob *out = nullptr;
    // The call accepts a face or a surface. For a face it copies the whole ring, and the copies
    // share one new surface, just as the originals share theirs.
    ASSERT_EQ(KSI_copySurface(f, &out), 0);
    ks_face *c = static_cast<ks_face *>(out);
    const auto orig = ring_of(f), copy = ring_of(c);
    ASSERT_EQ(copy.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_NE(copy[i], orig[i]);
        EXPECT_EQ(copy[i]->srf, c->srf);
        EXPECT_EQ(orig[i]->srf, f->srf);
        EXPECT_NEAR(face_area(copy[i]), face_area(orig[i]), 1e-12);
    }
    EXPECT_NE(c->srf, f->srf);
    // The copy goes first, together with its surface. The lines below go on using f->srf, which
    // works because the two rings have no surface in common.
    KSI_deleteFaceLoop(&c);

    ks_ob *s = nullptr;
    ASSERT_EQ(KSI_copySurface(f->srf, &s), 0);
    EXPECT_EQ(ks_id_object(s), KS_SURFACE_ID);
    EXPECT_NE(s, static_cast<ks_ob *>(f->srf));
    ks_delete(&s);
    // A point is neither a face nor a surface, so it stands for an object of unsupported type.
    ks_ob *pt = ks_create(KS_POINT_ID);
    EXPECT_EQ(KSI_copySurface(pt, &s), -1);
    EXPECT_EQ(s, nullptr);
    ks_delete(&pt);
    EXPECT_EQ(KSI_copySurface(f, nullptr), -1);

    // Each allocation of the copy refused in turn: -2, nothing left over.
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        const long live = static_cast<long>(mem.live());
        ks_ob *o = nullptr;
        const int r = KSI_copySurface(f, &o);
        if (mem.refusals() == 0) {
            ASSERT_EQ(r, 0);
            // Success hands over a complete second ring, which must be deleted here or the fixture
            // would count it as a leak.
            ks_face *of = static_cast<ks_face *>(o);
            KSI_deleteFaceLoop(&of);
            break;
        }
        EXPECT_EQ(r, -2) << k;
        EXPECT_EQ(o, nullptr) << k;
        EXPECT_EQ(static_cast<long>(mem.live()), live) << k;
    }
    mem.fail_from(-1);
    KSI_deleteFaceLoop(&f);
}

TEST_F(FaceRings, RebuildOnAnotherDomainMapsTheParameterCurves)
{
    // A triangle through uv (0.5, 0.5) on the plane over [0, 1]^2.
    ks_face *f = topotest::polygon_face({{0.5, 0.5}, {0.75, 0.25}, {1, 1}});
    // Going from [0, 1]^2 to [0, 2] x [0, 4] doubles u and multiplies v by 4. The first corner
    // (0.5, 0.5) therefore lands on (1, 2).
    ks_surface *target = topotest::plane(0, 2, 0, 4);
    ks_face *out = nullptr;
    ASSERT_EQ(KSI_rebuildTrimmedSurface(f, target, &out), 0);
    ASSERT_NE(out, nullptr);
    // The new face holds the target itself, not a copy, so from here on the target belongs to that
    // face.
    EXPECT_EQ(out->srf, target);
    const auto src = topotest::loop_edges(f->ob), dst = topotest::loop_edges(out->ob);
    ASSERT_EQ(dst.size(), src.size());
    for (size_t i = 0; i < src.size(); ++i) {
        const auto P = control_points(src[i]->pedge->bs0), Q = control_points(dst[i]->pedge->bs0);
        ASSERT_EQ(P.size(), Q.size());
        for (size_t k = 0; k < P.size(); ++k) {
            EXPECT_DOUBLE_EQ(Q[k][0], 2.0 * P[k][0]);
            EXPECT_DOUBLE_EQ(Q[k][1], 4.0 * P[k][1]);
        }
        // The map moves control points but leaves the knots alone, so each parameter curve keeps
        // its own parameter range.
        EXPECT_EQ(spline_knots(src[i]->pedge->bs0), spline_knots(dst[i]->pedge->bs0));
    }
    EXPECT_DOUBLE_EQ(control_points(dst[0]->pedge->bs0)[0][0], 1.0);
    EXPECT_DOUBLE_EQ(control_points(dst[0]->pedge->bs0)[0][1], 2.0);
    // Area grows by 2 * 4 = 8: the triangle covers 0.125 in the source domain and 1.0 in the
    // target.
    EXPECT_NEAR(face_area(out), 8.0 * face_area(f), 1e-12);
    // The source curve must still start at its old corner, which shows that the mapping worked on
    // copies.
    EXPECT_EQ(control_points(src[0]->pedge->bs0)[0], (std::vector<double>{0.5, 0.5}));
    KSI_deleteFaceLoop(&out);
    EXPECT_EQ(KSI_rebuildTrimmedSurface(f, nullptr, &out), -1);
    KSI_deleteFaceLoop(&f);
}

TEST_F(FaceRings, ShrinkTrimsTheSharedSurfaceToTheOuterLoops)
{
    // The outer loop's box is [1, 2] in u and [1, 3] in v, and the surface domain must end exactly
    // there, hence the comparisons without a tolerance.
    ks_face *f = poly_face({{1, 1}, {2, 1}, {2, 3}, {1, 3}});
    EXPECT_EQ(KSI_shrinkFaces(f), 0);
    double u[2], v[2];
    ks_dom_def_srf(f->srf, u, v);
    EXPECT_EQ(u[0], 1.0);
    EXPECT_EQ(u[1], 2.0);
    EXPECT_EQ(v[0], 1.0);
    EXPECT_EQ(v[1], 3.0);
    KSI_deleteFaceLoop(&f);
}

TEST_F(FaceRings, TwinJoinedFacesMergeIntoOneFace)
{
    ks_face *f = split_square();
    ASSERT_EQ(ring_of(f).size(), 2u);
    // The split leaves each face on its own copy of the plane, so the ring is put on one surface
    // before the merge.
    KSI_shareSameSurface(f);
    ks_surface *shared = f->srf;
    EXPECT_EQ(KSI_mergeFacesOnSurface(f), 0);
    ASSERT_EQ(ring_of(f).size(), 1u);
    EXPECT_EQ(f->srf, shared);
    ASSERT_EQ(loops_of(f).size(), 1u);
    EXPECT_EQ(f->ob->btype, 0);
    // The chord at x = 1 cut the square into areas 4 and 12. One loop of area 16 shows that both
    // chord edges are gone and the outline is whole.
    EXPECT_NEAR(face_area(f), 16.0, 1e-9);
    expect_closed_loops(f, "merged");
    EXPECT_EQ(KSI_mergeFacesOnSurface(nullptr), -1);
    KSI_deleteFaceLoop(&f);
}

TEST_F(FaceRings, SlotsAreTakenOutOfTheirLoops)
{
    struct Case {
        const char *what;
        bool hole;
        std::vector<double> A, B;
        size_t loops;
        double area;
    } cases[] = {
        {"open cut wholly inside", false, {1, 1}, {3, 2}, 1, 16.0},
        {"cut from outside ending inside", false, {-1, 2}, {2, 2}, 1, 16.0},
        // The slot joins the hole to the outer loop: taking it out splits
        // the loop into the outer one and the hole again.
        {"cut from outside to the hole", true, {-1, 2}, {2, 2}, 2, 15.0},
    };
    // These faces have no neighbour to merge with; the twins lie within one loop. The merge must
    // therefore also remove edge pairs inside a single face.
    for (const Case &c : cases) {
        ks_face *f = c.hole ? square4_with_hole() : square4();
        Cut cut(c.A, c.B);
        int nnew = 0, nslot = 0, err = 0;
        ASSERT_GE(ks_f_split(f, cut.xyz, cut.uv, 1e-3, 1, &nnew, &nslot, &err), 0) << c.what;
        ASSERT_EQ(nslot, 1) << c.what;
        ASSERT_EQ(slot_edges(f), 2) << c.what;
        EXPECT_EQ(KSI_mergeFacesOnSurface(f), 0);
        EXPECT_EQ(ring_of(f).size(), 1u) << c.what;
        EXPECT_EQ(slot_edges(f), 0) << c.what;
        const auto loops = loops_of(f);
        ASSERT_EQ(loops.size(), c.loops) << c.what;
        EXPECT_NEAR(face_area(f), c.area, 1e-9) << c.what;
        EXPECT_EQ(f->ob->btype, 0) << c.what;
        // The first loop must be the outer one with the full area 16. A hole runs the other way
        // and measures -1, so the third case nets 15.
        EXPECT_NEAR(loop_area(f->ob), 16.0, 1e-9) << c.what;
        for (size_t i = 1; i < loops.size(); ++i) {
            EXPECT_EQ(loops[i]->btype, 1) << c.what;
            EXPECT_NEAR(loop_area(loops[i]), -1.0, 1e-9) << c.what;
        }
        expect_closed_loops(f, c.what);
        KSI_deleteFaceLoop(&f);
    }
}

// Every allocation of a merge refused in turn: the ring stays sound (all
// its loops closed, its area whole) and nothing leaks.
TEST_F(FaceRings, RefusedMergesLeaveASoundRing)
{
    for (long k = 0;; ++k) {
        // A merge alters its ring, so each round builds a new one, before the failure is armed so
        // that the refusal falls in the merge itself.
        ks_face *f = split_square();
        KSI_shareSameSurface(f);
        mem.fail_once(k);
        // The merge returns 0 even when an allocation was refused, so its result can't reveal an
        // incomplete merge. The ring may then still hold two faces, which is why total area and
        // closed loops are checked and not the face count.
        EXPECT_EQ(KSI_mergeFacesOnSurface(f), 0);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        EXPECT_NEAR(ring_area(f), 16.0, 1e-9) << k;
        for (ks_face *g : ring_of(f)) {
            EXPECT_EQ(g->srf, f->srf) << k;
            expect_closed_loops(g, "refused merge");
        }
        KSI_deleteFaceLoop(&f);
        if (!refused)
            break;
    }
}

TEST_F(FaceRings, ReplacingTheSurfaceOfARing)
{
    ks_face *f = three_faces();
    KSI_shareSameSurface(f);
    ks_surface *old = f->srf;
    ks_surface *fresh = topotest::plane(0, 1, 0, 1);
    // With a last argument of 0 the old surface is returned and becomes the caller's. With 1 it is
    // deleted and null comes back.
    EXPECT_EQ(KSI_replaceSurface(f, fresh, 0), old);
    for (ks_face *g : ring_of(f))
        EXPECT_EQ(g->srf, fresh);
    EXPECT_EQ(KSI_replaceSurface(f, old, 1), nullptr); // fresh deleted
    for (ks_face *g : ring_of(f))
        EXPECT_EQ(g->srf, old);
    EXPECT_EQ(KSI_replaceSurface(nullptr, old, 0), nullptr);
    KSI_deleteFaceLoop(&f);

    // A one-face ring goes with its surface.
    ks_face *one = topotest::polygon_face(topotest::unit_square_ccw());
    EXPECT_EQ(KSI_getNumberFacesinList(one), 1);
    EXPECT_EQ(KSI_deleteFaceLoop(&one), 0);
    EXPECT_EQ(one, nullptr);
}

// Four faces: the first on its own plane, the second and fourth sharing a
// second plane, the third on a plane of its own.  Surfaces that only later
// faces hold must each be let go exactly once (the fixture's balance and the
// sanitizer catch a leak or a second delete).
ks_face *four_faces_sharing_later()
{
    ks_face *f[4] = {topotest::polygon_face({{0, 0}, {0.25, 0}, {0.25, 1}, {0, 1}}),
                     topotest::polygon_face({{0.25, 0}, {0.5, 0}, {0.5, 1}, {0.25, 1}}),
                     topotest::polygon_face({{0.5, 0}, {0.75, 0}, {0.75, 1}, {0.5, 1}}),
                     topotest::polygon_face({{0.75, 0}, {1, 0}, {1, 1}, {0.75, 1}})};
    // The fourth face's own plane is deleted before its pointer is redirected, since nothing would
    // refer to it afterwards. The second and fourth faces then hold the same pointer, and three
    // distinct surfaces remain.
    ks_ob *s = f[3]->srf;
    ks_delete(&s);
    f[3]->srf = f[1]->srf;
    for (int i = 0; i < 4; ++i) {
        f[i]->next = f[(i + 1) % 4];
        f[i]->prev = f[(i + 3) % 4];
    }
    return f[0];
}

TEST_F(FaceRings, SurfacesHeldOnlyByLaterFacesGoOnce)
{
    {
        ks_face *f = four_faces_sharing_later();
        ks_surface *fresh = topotest::plane(0, 1, 0, 1);
        ks_surface *old = f->srf;
        // The first face's surface alone is handed back. The planes held by the later faces must
        // be freed by the call, and the one shared by two faces must be freed once.
        EXPECT_EQ(KSI_replaceSurface(f, fresh, 0), old);
        for (ks_face *g : ring_of(f))
            EXPECT_EQ(g->srf, fresh);
        ks_ob *o = old;
        ks_delete(&o);
        KSI_deleteFaceLoop(&f);
    }
    {
        ks_face *f = four_faces_sharing_later();
        EXPECT_EQ(KSI_copyEachSurface(&f), 0);
        const auto faces = ring_of(f);
        ASSERT_EQ(faces.size(), 4u);
        // Every pair is compared, so the second and fourth faces, which started on one plane, must
        // also come out on different surfaces.
        for (size_t i = 1; i < 4; ++i)
            for (size_t j = 0; j < i; ++j)
                EXPECT_NE(faces[i]->srf, faces[j]->srf) << i << " " << j;
        KSI_shareSameSurface(f);
        KSI_deleteFaceLoop(&f);
    }
    {
        // Refused in turn: nothing changes and nothing is left over.
        ks_face *f = four_faces_sharing_later();
        // The surfaces are recorded in ring order because the faces don't share one here. After a
        // refusal each face must hold its own earlier pointer, not merely some valid surface.
        ks_surface *before[4];
        ks_face *g = f;
        for (int i = 0; i < 4; ++i, g = g->next)
            before[i] = g->srf;
        for (long k = 0;; ++k) {
            const long live = static_cast<long>(mem.live());
            mem.fail_once(k);
            const int r = KSI_copyEachSurface(&f);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (!refused) {
                EXPECT_EQ(r, 0);
                break;
            }
            EXPECT_EQ(r, -2) << k;
            EXPECT_EQ(static_cast<long>(mem.live()), live) << k;
            g = f;
            for (int i = 0; i < 4; ++i, g = g->next)
                EXPECT_EQ(g->srf, before[i]) << k << " face " << i;
        }
        KSI_shareSameSurface(f);
        KSI_deleteFaceLoop(&f);
    }
}

TEST_F(FaceRings, RefusedRebuildsLeaveTheCallersObjects)
{
    ks_face *f = topotest::polygon_face({{0.5, 0.5}, {0.75, 0.25}, {1, 1}});
    ks_surface *target = topotest::plane(0, 2, 0, 4);
    // Face and target are reused from round to round, so a refused rebuild must neither free the
    // target nor alter the face.
    for (long k = 0;; ++k) {
        const long live = static_cast<long>(mem.live());
        mem.fail_once(k);
        ks_face *out = nullptr;
        const int r = KSI_rebuildTrimmedSurface(f, target, &out);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            ASSERT_EQ(r, 0);
            KSI_deleteFaceLoop(&out); // takes target with it
            break;
        }
        EXPECT_EQ(r, -2) << k;
        EXPECT_EQ(out, nullptr) << k;
        EXPECT_EQ(static_cast<long>(mem.live()), live) << k;
    }
    KSI_deleteFaceLoop(&f);
}

TEST_F(FaceRings, SeamEdgesOfAClosedDirectionAreListed)
{
    topotest::SeamFace tube;
    ks_list *list = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    EXPECT_EQ(KSI_findEdgeAlongSeam(tube.face, list), 0); // open in both directions
    // Setting this flag is the one change between the two calls, so the flag decides whether u
    // counts as closed. The two edges along the seam are then listed, right before left.
    tube.face->srf->formu = 1;
    EXPECT_EQ(KSI_findEdgeAlongSeam(tube.face, list), 2);
    ASSERT_EQ(list->length, 2);
    std::vector<ks_ob *> members = {list->link0->ob, list->link0->next->ob};
    EXPECT_EQ(members, (std::vector<ks_ob *>{tube.right, tube.left}));
    ks_ob *l = list;
    ks_delete(&l);
}

TEST_F(FaceRings, CommonEdgesArePairedInEitherDirection)
{
    // The surfaces are deliberately left unshared: the chord is found although the two faces lie
    // on separate copies of the plane.
    ks_face *f = split_square();
    ks_face *g = f->next;
    ks_list *a = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    ks_list *b = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    for (ks_tedge *te : topotest::loop_edges(f->ob))
        ks_add_link(a, te, 0);
    for (ks_tedge *te : topotest::loop_edges(g->ob))
        ks_add_link(b, te, 0);
    const int na = a->length, nb = b->length;
    // The chord is the one edge the faces have in common. A match is taken out of both lists, so
    // each shrinks by one and a second call finds nothing.
    EXPECT_EQ(KSI_findCommonEdges(f->srf, a, b), 1);
    EXPECT_EQ(a->length, na - 1);
    EXPECT_EQ(b->length, nb - 1);
    EXPECT_EQ(KSI_findCommonEdges(f->srf, a, b), 0);
    // The lists are deleted while the edges they refer to still exist; the edges themselves go
    // with the ring afterwards.
    ks_ob *la = a, *lb = b;
    ks_delete(&la);
    ks_delete(&lb);
    free_ring(f);
}

TEST_F(FaceRings, DeletingKeepsWhatWasAskedFor)
{
    ks_face *f = three_faces();
    KSI_shareSameSurface(f);
    ks_surface *srf = f->srf;
    EXPECT_EQ(KSI_deleteFaceLoopKeepSurface(&f), srf);
    EXPECT_EQ(f, nullptr);
    // Reading the id touches the surface after its faces are gone, so a surface freed by mistake
    // would show up here under the sanitizer.
    EXPECT_EQ(srf->id, KS_SURFACE_ID);
    ks_ob *s = srf;
    ks_delete(&s);

    ks_spline *bs = clamped_spline(1, {0, 1}, {{0, 0, 0}, {1, 0, 0}});
    ks_curve *c = curve_of_spline(bs);
    EXPECT_EQ(KSI_deleteCurveNotBs(&c), 0);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(bs->id, KS_SPLINE_ID);
    // The spline outlives the curve that held it. Linking it to itself makes it a ring of one,
    // whatever its links held before, and it is then freed on its own.
    bs->next = bs->prev = bs;
    ks_db_bs(&bs);
}

} // namespace
