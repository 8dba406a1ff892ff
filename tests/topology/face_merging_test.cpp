// Merging two faces of one surface: halves of a chord split, faces that
// meet only on a seam or along a crease, a hole split through, the sides of
// a surface's domain, halves whose surfaces the split shrank, and refused
// memory.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "face_split_fixtures.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology/splitting/face_merging.h"
#include "topology/splitting/face_splitting.h"
#include "topology_fixtures.h"

using namespace splittest;

namespace {

using FaceMerge = BalancedMemoryTest;

// Splits without trimming the surfaces: both faces keep the whole plane.
ks_face *split_once(ks_face *f, std::vector<double> A, std::vector<double> B, int shrink = 0)
{
    Cut cut(A, B);
    int nnew = 0, nslot = 0, err = 0;
    EXPECT_EQ(ks_f_split_t(f, cut.xyz, cut.uv, shrink, 1e-3, 1, &nnew, &nslot, &err), 1);
    return f->next;
}

TEST_F(FaceMerge, HalvesOfAChordMergeBack)
{
    ks_face *f = square4();
    ks_face *g = split_once(f, {1, -1}, {1, 5});
    ASSERT_NE(g, f);
    ASSERT_EQ(ks_f_merge_f_srf(f, &g), 1);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(ring_of(f).size(), 1u);
    ASSERT_EQ(loops_of(f).size(), 1u);
    EXPECT_EQ(f->ob->btype, 0);
    EXPECT_NEAR(face_area(f), 16.0, 1e-12);
    // The divided sides stay divided: six edges, none twinned.
    EXPECT_EQ(topotest::loop_edges(f->ob).size(), 6u);
    for (ks_tedge *te : topotest::loop_edges(f->ob))
        EXPECT_EQ(te->twin, nullptr);
    expect_closed_loops(f, "merged");

    EXPECT_EQ(ks_check(f), 0);
    free_ring(f);
}

// Faces whose surfaces were trimmed to their own loops do not share a
// domain: merging would leave pcurves outside the kept surface.
TEST_F(FaceMerge, SurfacesTrimmedApartAreNotMerged)
{
    ks_face *f = square4();
    ks_face *g = split_once(f, {1, -1}, {1, 5});
    // g (x > 1) keeps only its part of the plane.
    const double uv0[2] = {1, 0}, uv1[2] = {4, 4};
    ks_srf_sub_trim(uv0, uv1, g->srf);
    // f keeps its part; g's edges would lie outside f's surface.
    const double f0[2] = {0, 0}, f1[2] = {1, 4};
    ks_srf_sub_trim(f0, f1, f->srf);
    ASSERT_EQ(ks_check(f), 0);
    ASSERT_EQ(ks_check(g), 0);
    ks_face *gp = g;
    EXPECT_EQ(ks_f_merge_f_srf(f, &gp), 0);
    EXPECT_EQ(gp, g);
    EXPECT_EQ(ring_of(f).size(), 2u);
    EXPECT_EQ(ks_check(f), 0);
    EXPECT_EQ(ks_check(g), 0);
    EXPECT_NEAR(face_area(f), 4.0, 1e-12);
    free_ring(f);
}

TEST_F(FaceMerge, NothingSharedGivesZero)
{
    ks_face *f = square4(), *g = square4();
    f->next = f->prev = g;
    g->next = g->prev = f;
    ks_face *gp = g;
    EXPECT_EQ(ks_f_merge_f_srf(f, &gp), 0);
    EXPECT_EQ(gp, g);
    EXPECT_EQ(ks_f_merge_f_srf(f, nullptr), 0);
    free_ring(f);
}

TEST_F(FaceMerge, CreaseIsNotMerged)
{
    ks_face *f = square4();
    ks_face *g = split_once(f, {1, -1}, {1, 5});
    for (ks_tedge *te : topotest::loop_edges(f->ob))
        if (te->twin)
            te->gcon = te->twin->gcon = 0;
    ks_face *gp = g;
    EXPECT_EQ(ks_f_merge_f_srf(f, &gp), 0);
    EXPECT_EQ(gp, g);
    EXPECT_EQ(ring_of(f).size(), 2u);
    EXPECT_NEAR(face_area(f), 4.0, 1e-12);
    free_ring(f);
}

TEST_F(FaceMerge, SeamOnlyIsNotMerged)
{
    // On the tube closed in u over [0, 4]: A over u in [0, 1], B over [3, 4];
    // they meet only where u = 0 meets u = 4.
    auto strip = [](double u0, double u1) {
        std::vector<std::vector<double>> uv = {{u0, 0}, {u1, 0}, {u1, 1}, {u0, 1}};
        ks_tedge *te0 = nullptr;
        for (size_t i = 0; i < 4; ++i)
            te0 = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, topotest::line(uv[i], uv[(i + 1) % 4]),
                            0.0, nullptr)
                      ->next;
        return topotest::hand_face(topotest::smooth_tube(), 0, te0);
    };
    ks_face *a = strip(0, 1), *b = strip(3, 4);
    ks_tedge *ta = a->ob->te0->prev;       // u = 0, (0, 1) -> (0, 0)
    ks_tedge *tb = b->ob->te0->next;       // u = 4, (4, 0) -> (4, 1)
    ta->edge = topotest::line({0, -1, 1}, {0, -1, 0});
    ta->twin = tb;
    tb->twin = ta;
    ta->gcon = tb->gcon = 1;
    a->next = a->prev = b;
    b->next = b->prev = a;
    EXPECT_EQ(ks_te_on_srf_e(ta, a->srf), 3);
    EXPECT_EQ(ks_te_on_srf_e(tb, b->srf), 1);
    ks_face *bp = b;
    EXPECT_EQ(ks_f_merge_f_srf(a, &bp), 0);
    EXPECT_EQ(bp, b);
    free_ring(a);
}

TEST_F(FaceMerge, DomainSides)
{
    ks_face *f = square4();
    // The loop runs bottom, right, top, left along the domain's sides.
    const std::vector<ks_tedge *> e = topotest::loop_edges(f->ob);
    EXPECT_EQ(ks_te_on_srf_e(e[0], f->srf), 0);
    EXPECT_EQ(ks_te_on_srf_e(e[1], f->srf), 1);
    EXPECT_EQ(ks_te_on_srf_e(e[2], f->srf), 2);
    EXPECT_EQ(ks_te_on_srf_e(e[3], f->srf), 3);
    ks_face *g = poly_face({{1, 1}, {3, 1}, {3, 3}, {1, 3}});
    EXPECT_EQ(ks_te_on_srf_e(g->ob->te0, g->srf), -1);
    EXPECT_EQ(ks_te_on_srf_e(nullptr, g->srf), -1);
    EXPECT_EQ(ks_te_on_srf_e(g->ob->te0, nullptr), -1);
    free_ring(f);
    free_ring(g);
}

TEST_F(FaceMerge, HoleSplitThroughComesBackAsALoop)
{
    ks_face *f = square4_with_hole();
    ks_face *g = split_once(f, {2, -1}, {2, 5});
    ASSERT_EQ(ring_of(f).size(), 2u);
    EXPECT_NEAR(face_area(f) + face_area(g), 15.0, 1e-12);
    ASSERT_EQ(ks_f_merge_f_srf(f, &g), 1);
    const std::vector<ks_boundary *> loops = loops_of(f);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(f->ob->btype, 0);
    EXPECT_NEAR(loop_area(f->ob), 16.0, 1e-12);
    ks_boundary *hole = f->ob->next;
    EXPECT_EQ(hole->btype, 1);
    EXPECT_NEAR(loop_area(hole), -1.0, 1e-12);
    expect_closed_loops(f, "merged with hole");
    EXPECT_EQ(ks_check(f), 0);
    free_ring(f);
}

// Splitting with shrinking leaves each half a copy of the plane cut to its
// own part, so the first face's surface may not reach the second's loops:
// the merge widens it (taking the other copy when that covers both, else
// joining pieces of the two), in either order of the faces.
TEST_F(FaceMerge, HalvesOfAShrinkingSplitMergeBack)
{
    struct Case {
        const char *name;
        bool hole;
        std::vector<double> A, B;
        bool into_new; // merge the split face into the new one
        size_t loops;
        double area;
    };
    const Case cases[] = {
        {"chord x = 1", false, {1, -1}, {1, 5}, false, 1, 16},
        {"chord x = 1, into the new face", false, {1, -1}, {1, 5}, true, 1, 16},
        {"chord y = 3", false, {5, 3}, {-1, 3}, false, 1, 16},
        {"through the hole along y = 2", true, {-1, 2}, {5, 2}, false, 2, 15},
        {"through the hole along y = 2, into the new face", true, {-1, 2}, {5, 2}, true, 2, 15},
        {"through the hole along x = 2", true, {2, -1}, {2, 5}, false, 2, 15},
    };
    for (const Case &c : cases) {
        ks_face *f = c.hole ? square4_with_hole() : square4();
        ks_face *g = split_once(f, c.A, c.B, 1);
        ASSERT_NE(g, f) << c.name;
        ASSERT_NEAR(face_area(f) + face_area(g), c.area, 1e-12) << c.name;
        ks_face *into = c.into_new ? g : f, *gone = c.into_new ? f : g;
        ASSERT_EQ(ks_f_merge_f_srf(into, &gone), 1) << c.name;
        EXPECT_EQ(gone, nullptr) << c.name;
        EXPECT_EQ(ring_of(into).size(), 1u) << c.name;
        EXPECT_EQ(loops_of(into).size(), c.loops) << c.name;
        EXPECT_EQ(into->ob->btype, 0) << c.name;
        EXPECT_NEAR(loop_area(into->ob), 16.0, 1e-12) << c.name;
        EXPECT_NEAR(face_area(into), c.area, 1e-12) << c.name;
        expect_closed_loops(into, c.name);
        EXPECT_EQ(ks_check(into), 0) << c.name;
        // The surface reaches the whole square and is still the plane
        // (u, v, 0) there.
        double d[4];
        ASSERT_EQ(ks_domain(into->srf, d), 0) << c.name;
        EXPECT_LE(d[0], 1e-12) << c.name;
        EXPECT_LE(d[1], 1e-12) << c.name;
        EXPECT_GE(d[2], 4 - 1e-12) << c.name;
        EXPECT_GE(d[3], 4 - 1e-12) << c.name;
        for (const auto &uv : {std::vector<double>{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0.5, 3.5}, {3.5, 0.5}}) {
            double P[3] = {NAN, NAN, NAN};
            ASSERT_GE(ks_eval2_0(uv[0], uv[1], into->srf, P), 0) << c.name;
            EXPECT_NEAR(P[0], uv[0], 1e-12) << c.name;
            EXPECT_NEAR(P[1], uv[1], 1e-12) << c.name;
            EXPECT_NEAR(P[2], 0.0, 1e-12) << c.name;
        }
        free_ring(into);
    }
}

// Widening takes geometry from the other face's copy, so the two copies
// must be one surface where they overlap; lifted apart they are not
// merged, and nothing changes.
TEST_F(FaceMerge, ShrunkCopiesThatDisagreeAreNotMerged)
{
    for (bool hole : {false, true}) {
        ks_face *f = hole ? square4_with_hole() : square4();
        ks_face *g = hole ? split_once(f, {-1, 2}, {5, 2}, 1) : split_once(f, {1, -1}, {1, 5}, 1);
        const double up[3] = {0, 0, 0.01};
        ASSERT_EQ(ks_translate(g->srf, up), 0);
        double before[4];
        ASSERT_EQ(ks_domain(f->srf, before), 0);
        ks_surface *srf = f->srf;
        ks_face *gp = g;
        EXPECT_EQ(ks_f_merge_f_srf(f, &gp), 0) << hole;
        EXPECT_EQ(gp, g);
        EXPECT_EQ(ring_of(f).size(), 2u);
        EXPECT_EQ(f->srf, srf);
        double after[4];
        ASSERT_EQ(ks_domain(f->srf, after), 0);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(after[k], before[k]) << k;
        EXPECT_NEAR(face_area(f) + face_area(g), hole ? 15.0 : 16.0, 1e-12);
        free_ring(f);
    }
}

// Each allocation of the merge refused in turn: no merge and nothing
// changed (not even the surface), or the whole merge.  Without shrinking
// the split leaves both faces the whole surface; with it the merge must
// first widen the surface to take the other face's loops.
TEST(FaceMergeMemory, RefusedAllocationsChangeNothing)
{
    struct Case {
        std::vector<double> A, B;
        int shrink;
    };
    const Case cases[] = {{{2, -1}, {2, 5}, 0}, {{-1, 2}, {5, 2}, 1}};
    for (const Case &c : cases)
        for (long k = 0;; ++k) {
            SCOPED_TRACE(c.shrink ? "shrinking split" : "split");
            KsCountingMemory mem;
            ks_face *f = square4_with_hole();
            ks_face *g = split_once(f, c.A, c.B, c.shrink);
            ks_surface *srf = f->srf;
            mem.fail_once(k);
            ks_face *gp = g;
            const int r = ks_f_merge_f_srf(f, &gp);
            const long refused = mem.refusals();
            mem.fail_from(-1);
            if (r == 0) {
                EXPECT_EQ(gp, g) << k;
                EXPECT_EQ(f->srf, srf) << k;
                EXPECT_EQ(ring_of(f).size(), 2u) << k;
                EXPECT_NEAR(face_area(f) + face_area(g), 15.0, 1e-12) << k;
            } else {
                EXPECT_EQ(r, 1) << k;
                EXPECT_EQ(ring_of(f).size(), 1u) << k;
                EXPECT_NEAR(face_area(f), 15.0, 1e-12) << k;
                EXPECT_EQ(ks_check(f), 0) << k;
            }
            free_ring(f);
            EXPECT_EQ(mem.live(), 0u) << k;
            if (refused == 0) {
                EXPECT_EQ(r, 1);
                break;
            }
        }
}

} // namespace
