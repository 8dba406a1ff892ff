// Task-level 3-D curves of face boundaries.  The truth for every edge is
// the surface point of its parameter curve: the 3-D curve at t (at -t when
// revedge is set) must be the surface at pcurve(t), sampled densely.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/editing/curve_merge.h"
#include "ks_test.h"
#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "task_api/faces/face_boundary_curves.h"
#include "task_api/common/result_lists.h"
#include "task_api/common/tolerances.h"
#include "topology_fixtures.h"

namespace {

using BoundaryCurves = BalancedMemoryTest;

// Calls fn for each edge of each boundary of the faces linked from face, passing the surface of
// the face that edge is on. Face and boundary links may end in null or close into a ring, but
// edges must form a closed ring, and each face needs at least one boundary with an edge. te->next
// is read after fn returns, so fn must not delete or unlink the edge.
template <class Fn> void each_edge(ks_face *face, Fn fn)
{
    ks_face *f = face;
    do {
        ks_boundary *b = f->ob;
        do {
            ks_tedge *te = b->te0;
            do {
                fn(te, f->srf);
                te = te->next;
            } while (te != b->te0);
            b = b->next;
        } while (b && b != f->ob);
        f = f->next;
    } while (f && f != face);
}

// The largest distance between the edge's 3-D curve and the surface image
// of its parameter curve over 41 samples; infinity without a curve.
double deviation(ks_tedge *te, ks_surface *srf)
{
    // Twins share one curve held by only one of them, so an edge without its own borrows its
    // twin's. Having neither yields infinity, which fails every EXPECT_LT bound.
    ks_curve *c = te->edge ? te->edge : (te->twin ? te->twin->edge : nullptr);
    if (!c || c->nbs == 0)
        return INFINITY;
    double d[2];
    EXPECT_EQ(ks_domain(te->pedge, d), 0);
    double worst = 0;
    // Both ends are sampled: i = 0 gives d[0], i = 20 the middle and i = 40 gives d[1].
    for (int i = 0; i <= 40; ++i) {
        const double t = d[0] + (d[1] - d[0]) * i / 40;
        double uv[2], S[3], Q[3];
        // With revedge set the 3-D curve runs backwards over the negated range, so the pcurve
        // point at t = 0.25 is compared with the curve at -0.25.
        if (ks_eval1_0(t, te->pedge, uv) < 0 || ks_eval2_0(uv[0], uv[1], srf, S) < 0 ||
            ks_eval1_0(te->revedge ? -t : t, c, Q) < 0)
            return INFINITY;
        worst = std::max(worst, std::hypot(S[0] - Q[0], S[1] - Q[1], S[2] - Q[2]));
    }
    return worst;
}

// Counts only curves an edge holds itself, not those reached through a twin, so a shared curve
// counts once: the cube's 24 edge uses give 12.
int count_curves(ks_face *face)
{
    int n = 0;
    each_edge(face, [&](ks_tedge *te, ks_surface *) { n += te->edge != nullptr; });
    return n;
}

TEST_F(BoundaryCurves, CubeRebuildsEveryDeletedCurveOnceForEachTwinPair)
{
    for (int null_only = 0; null_only < 2; ++null_only) {
        topotest::CubeShell cube;
        ks_face *f = cube.faces[0];
        EXPECT_EQ(count_curves(f), 12);
        EXPECT_EQ(KSI_deleteAll3dBoundaries(f), 0);
        EXPECT_EQ(count_curves(f), 0);
        // Neither update would compute 0.5 here, so it acts as a marker: the full update must
        // overwrite it with 0, while the null-only update must leave it alone.
        each_edge(f, [](ks_tedge *te, ks_surface *) { te->e_tol = 0.5; });
        EXPECT_EQ(null_only ? KSI_updateNull3dBoundaries(f) : KSI_update3dBoundaries(f), 0);
        EXPECT_EQ(count_curves(f), 12) << "one curve for each pair of twins";
        each_edge(f, [&](ks_tedge *te, ks_surface *srf) {
            EXPECT_LT(deviation(te, srf), 1e-12);
            EXPECT_EQ(te->e_tol, null_only ? 0.5 : 0.0) << "sides of the domain: e_tol 0";
        });
        // Nothing is missing, so the null update has nothing to do.
        EXPECT_EQ(KSI_updateNull3dBoundaries(f), 0);
        EXPECT_EQ(count_curves(f), 12);
    }
}

TEST_F(BoundaryCurves, InnerEdgesArePushedForwardAndFollowRevedge)
{
    ks_face *f = topotest::make_square_face_with_hole(0.3, 0.7);
    double fit = 0;
    KSI_getFittingTolerance(&fit);
    // The outer loop is f->ob and the hole is the boundary after it.
    ks_tedge *hole = f->ob->next->te0;
    ks_tedge *te = hole;
    do {
        // The flags are set before the curves are deleted and rebuilt, so the new hole curves must
        // come out parametrised over -t for deviation to stay small.
        te->revedge = 1;
        te = te->next;
    } while (te != hole);
    EXPECT_EQ(KSI_deleteAll3dBoundaries(f), 0);
    EXPECT_EQ(count_curves(f), 0);
    EXPECT_EQ(KSI_update3dBoundaries(f), 0);
    each_edge(f, [&](ks_tedge *e, ks_surface *srf) {
        EXPECT_LT(deviation(e, srf), fit) << "revedge " << e->revedge;
        if (e->owner == f->ob)
            EXPECT_EQ(e->e_tol, 0.0);
        else
            EXPECT_GT(e->e_tol, 0.0);
    });
    // One missing curve: the null update makes it alone, e_tol kept.
    ks_ob *c = hole->edge;
    // The edge still holds the old address after this call, so it is cleared by hand; the null
    // update recognises a missing curve by that null pointer.
    ks_delete(&c);
    hole->edge = nullptr;
    // Only this edge goes back to revedge 0 while the rest of the hole keeps 1, so the rebuilt
    // curve must follow the edge's own flag.
    hole->revedge = 0;
    hole->e_tol = 0.25;
    EXPECT_EQ(KSI_updateNull3dBoundaries(f), 0);
    EXPECT_LT(deviation(hole, f->srf), fit);
    EXPECT_EQ(hole->e_tol, 0.25);
    ks_list *l = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    EXPECT_EQ(KSI_extract2dBoundaries(f, l), 0);
    EXPECT_EQ(l->length, 4) << "the outer loop lies on the domain's sides";
    ks_list_link *k = l->link0;
    for (int i = 0; i < l->length; ++i, k = k->next) {
        double d[2], A[2];
        ASSERT_EQ(ks_domain(k->ob, d), 0);
        ASSERT_GE(ks_eval1_0(d[0], k->ob, A), 0);
        // Every extracted pcurve starts at a corner of the hole, where u is either 0.3 or 0.7.
        EXPECT_TRUE(std::fabs(A[0] - 0.3) < 1e-12 || std::fabs(A[0] - 0.7) < 1e-12);
    }
    EXPECT_EQ(KSI_deleteListAndObjects(&l), 0);
    EXPECT_EQ(KSI_extract2dBoundaries(nullptr, l), -1);
    // Null faces are answered differently: extraction gives -1, deletion 1, and both updates 0,
    // meaning no failed edges.
    EXPECT_EQ(KSI_deleteAll3dBoundaries(nullptr), 1);
    EXPECT_EQ(KSI_update3dBoundaries(nullptr), 0);
    EXPECT_EQ(KSI_updateNull3dBoundaries(nullptr), 0);
    ks_ob *o = f;
    ks_delete(&o);
}

TEST_F(BoundaryCurves, SeamEdgesOfAClosedTube)
{
    topotest::SeamFace tube;
    EXPECT_EQ(KSI_deleteAll3dBoundaries(tube.face), 0);
    EXPECT_EQ(KSI_updateNull3dBoundaries(tube.face), 0);
    EXPECT_EQ(count_curves(tube.face), 3) << "the seam twins share one";
    for (ks_tedge *te : tube.edges())
        EXPECT_LT(deviation(te, tube.face->srf), 1e-9);
    // Reversed on purpose: the update turns each curve back.
    ks_crv_rev_dir(tube.bottom->edge);
    // The full update is needed here, since the reversed curve is not null and the null-only
    // update would pass over it.
    EXPECT_EQ(KSI_update3dBoundaries(tube.face), 0);
    for (ks_tedge *te : tube.edges())
        EXPECT_LT(deviation(te, tube.face->srf), 1e-9);
}

// Refused allocations: every edge either has a right curve or counts as a
// failure, and nothing leaks.
TEST(BoundaryCurvesRefused, EachRefusalCountsOrBuilds)
{
    // Each pass refuses the k-th allocation. The loop ends at the first k beyond the last
    // allocation, so the final pass also checks an undisturbed update.
    for (long k = 0;; ++k) {
        long refused = 0;
        {
            KsCountingMemory mem;
            ks_face *f = topotest::make_square_face_with_hole(0.3, 0.7);
            KSI_deleteAll3dBoundaries(f);
            // Armed only after the face is built and its curves deleted, so the refusal falls
            // within the update.
            mem.fail_once(k);
            const int failures = KSI_update3dBoundaries(f);
            refused = mem.refusals();
            int missing = 0;
            each_edge(f, [&](ks_tedge *te, ks_surface *srf) {
                if (!te->edge)
                    ++missing;
                else
                    EXPECT_LT(deviation(te, srf), 0.011) << k;
            });
            // The return value is the number of edges left without a curve, so a refusal may not
            // go unreported or be counted twice.
            EXPECT_EQ(failures, missing) << k;
            ks_ob *o = f;
            ks_delete(&o);
            EXPECT_EQ(mem.live(), 0u) << k;
        }
        if (refused == 0)
            break;
    }
}

} // namespace
