// Clean-up of the curves of a face's trimming edges: joints closed at their
// midpoints, parameters joined, parameter-space curves run over the range of
// their 3-D curves (negated when reversed), and input without the curves a
// step needs left untouched.

#include <gtest/gtest.h>

#include <vector>

#include "curve/editing/curve_edit.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object_layer/checks/face_cleanup.h"
#include "shell_fixtures.h"
#include "spline_fixtures.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

using zmKS::ksCleanupFace;
using zmKS::ksCleanupShell;

namespace {

// A curve of the given splines in ring order, linked by hand so that their
// parameters and ends stay exactly as built.
ks_curve *ring_curve(const std::vector<ks_spline *> &splines)
{
    ks_curve *c = ks_bld_crv(splines[0]->dim);
    const size_t n = splines.size();
    for (size_t i = 0; i < n; ++i) {
        splines[i]->next = splines[(i + 1) % n];
        splines[i]->prev = splines[(i + n - 1) % n];
    }
    c->bs0 = c->bs = splines[0];
    c->nbs = static_cast<int>(n);
    c->form = -1;
    return c;
}

std::vector<double> first_cp(const ks_spline *bs) { return control_points(bs).front(); }
std::vector<double> last_cp(const ks_spline *bs) { return control_points(bs).back(); }

double dom_start(const ks_curve *c) { return *c->bs0->node0->t; }
double dom_end(const ks_curve *c) { return *c->bs0->prev->noden->t; }

} // namespace

TEST(FaceCleanup, GapBetweenSplinesClosesAtItsMidpointAndParametersJoin)
{
    KsCountingMemory mem;
    ks_face *face = topotest::polygon_face(topotest::unit_square_ccw());
    ks_tedge *te = face->ob->te0;
    // The bottom side as two lines with a 1e-6 gap at x = 0.5 and a second
    // spline whose parameters do not continue the first's.
    ks_ob *old = te->pedge;
    ks_delete(&old);
    ks_spline *s1 = clamped_spline(1, {0.0, 0.5}, {{0, 0}, {0.5, 0}});
    ks_spline *s2 = clamped_spline(1, {0.7, 1.2}, {{0.5, 1e-6}, {1, 0}});
    te->pedge = ring_curve({s1, s2});

    ksCleanupFace(face);

    ks_curve *pe = te->pedge;
    ASSERT_EQ(pe->nbs, 2);
    const std::vector<double> mid = {0.5, 5e-7};
    for (const std::vector<double> &P : {last_cp(pe->bs0), first_cp(pe->bs0->next)}) {
        EXPECT_NEAR(P[0], mid[0], 1e-15);
        EXPECT_NEAR(P[1], mid[1], 1e-15);
    }
    // Parameters continue, and the whole runs over the 3-D line's [0, 1].
    EXPECT_DOUBLE_EQ(*pe->bs0->noden->t, *pe->bs0->next->node0->t);
    EXPECT_DOUBLE_EQ(dom_start(pe), 0.0);
    EXPECT_DOUBLE_EQ(dom_end(pe), 1.0);
    EXPECT_EQ(pe->bs0->form, 0);
    EXPECT_EQ(pe->bs0->next->form, 0);
    EXPECT_EQ(pe->form, 0); // was -1 (not joined)
    topotest::free_hand_face(face);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceCleanup, EachParameterCurveEndsWhereTheNextStarts)
{
    KsCountingMemory mem;
    ks_face *face = topotest::polygon_face(topotest::unit_square_ccw());
    ks_tedge *te = face->ob->te0;
    // Spoil the end of the first edge's p-curve; the next starts at (1, 0).
    ks_cnode *last = te->pedge->bs0->noden;
    last->Pw[0] = 1.0 + 3e-7;
    last->Pw[1] = -2e-7;
    ksCleanupFace(face);
    const std::vector<double> P = last_cp(te->pedge->bs0);
    EXPECT_EQ(P[0], 1.0);
    EXPECT_EQ(P[1], 0.0);
    EXPECT_EQ(ks_check(face), 0);
    topotest::free_hand_face(face);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceCleanup, ParameterCurvesTakeTheRangeOfTheirEdgeNegatedWhenReversed)
{
    KsCountingMemory mem;
    shelltest::Box box({0, 0, 0}, {1, 2, 3});
    // One edge's 3-D line moved onto [2, 5]; its holder runs it forwards,
    // its twin (in the neighbouring face) reversed.
    ks_tedge *holder = nullptr;
    for (ks_tedge *te : topotest::edges_of(box.shell))
        if (te->edge && te->twin && !holder)
            holder = te;
    ASSERT_NE(holder, nullptr);
    ks_tedge *twin = holder->twin;
    ASSERT_EQ(twin->revedge, 1);
    ks_crv_chv_ln(holder->edge, 2.0, 5.0);
    const std::vector<double> a0 = first_cp(holder->pedge->bs0), a1 = last_cp(holder->pedge->bs0);
    const std::vector<double> b0 = first_cp(twin->pedge->bs0), b1 = last_cp(twin->pedge->bs0);

    ksCleanupShell(box.shell);

    EXPECT_EQ(dom_start(holder->pedge), 2.0);
    EXPECT_EQ(dom_end(holder->pedge), 5.0);
    EXPECT_EQ(dom_start(twin->pedge), -5.0);
    EXPECT_EQ(dom_end(twin->pedge), -2.0);
    // The maps are linear: the curves keep their end points and midpoints.
    EXPECT_EQ(first_cp(holder->pedge->bs0), a0);
    EXPECT_EQ(last_cp(holder->pedge->bs0), a1);
    EXPECT_EQ(first_cp(twin->pedge->bs0), b0);
    EXPECT_EQ(last_cp(twin->pedge->bs0), b1);
    const std::vector<double> m = topotest::point_at(twin->pedge, -3.5, 2);
    EXPECT_NEAR(m[0], 0.5 * (b0[0] + b1[0]), 1e-15);
    EXPECT_NEAR(m[1], 0.5 * (b0[1] + b1[1]), 1e-15);
    EXPECT_EQ(ks_check(box.shell), 0);
}

TEST(FaceCleanup, SoundShellStaysSound)
{
    KsCountingMemory mem;
    shelltest::Box box({0, 0, 0}, {1, 2, 3});
    ASSERT_EQ(ks_check(box.shell), 0);
    std::vector<std::vector<double>> before;
    for (ks_tedge *te : topotest::edges_of(box.shell))
        before.push_back(spline_knots(te->pedge->bs0));
    ksCleanupShell(box.shell);
    EXPECT_EQ(ks_check(box.shell), 0);
    size_t i = 0;
    for (ks_tedge *te : topotest::edges_of(box.shell))
        EXPECT_EQ(spline_knots(te->pedge->bs0), before[i++]);
}

TEST(FaceCleanup, MissingPiecesAreLeftAlone)
{
    KsCountingMemory mem;
    ksCleanupFace(nullptr);
    ksCleanupShell(nullptr);

    ks_shell *empty = ks_bld_sh(nullptr, nullptr, nullptr, 0, nullptr);
    ksCleanupShell(empty);
    EXPECT_EQ(empty->face0, nullptr);
    ks_ob *ob = empty;
    ks_delete(&ob);

    // A face without boundary.
    ks_face *bare = ks_bld_face(nullptr, nullptr, nullptr, topotest::plane(), 0, 0, nullptr);
    ksCleanupFace(bare);
    EXPECT_EQ(bare->ob, nullptr);
    topotest::free_hand_face(bare);

    // A boundary without trimming edges.
    ks_boundary *nobnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, nullptr);
    ks_face *hollow = ks_bld_face(nullptr, nullptr, nullptr, topotest::plane(), 0, 0, nobnd);
    ksCleanupFace(hollow);
    EXPECT_EQ(hollow->ob->te0, nullptr);
    topotest::free_hand_face(hollow);

    // Trimming edges without parameter-space curve, one with and one without
    // a 3-D curve.
    ks_tedge *t1 = topotest::tedge(nullptr, topotest::line({0, 0, 0}, {1, 0, 0}));
    ks_bld_te(t1, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, nullptr, 0.0, nullptr);
    ks_face *curveless = topotest::hand_face(topotest::plane(), 0, t1);
    ksCleanupFace(curveless);
    EXPECT_EQ(t1->pedge, nullptr);
    EXPECT_EQ(t1->next->pedge, nullptr);
    EXPECT_EQ(spline_knots(t1->edge->bs0), (std::vector<double>{0, 1}));
    topotest::free_hand_face(curveless);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceCleanup, ClosedSingleEdgeLoopKeepsTheFormOfItsEdge)
{
    KsCountingMemory mem;
    const std::vector<std::vector<double>> sq2 = {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}, {0.2, 0.2}};
    std::vector<std::vector<double>> sq3;
    for (const auto &P : sq2)
        sq3.push_back({P[0], P[1], 0.0});
    for (int edges : {1, 2}) {
        SCOPED_TRACE(edges);
        ks_curve *E = topotest::curve(1, 0.0, 1.0, {{0, 0, 0}, {1, 0, 0}});
        ks_db_bs(&E->bs0);
        E->bs0 = E->bs = clamped_spline(1, {0, 1, 2, 3, 4}, sq3);
        E->bs0->next = E->bs0->prev = E->bs0;
        E->bs0->form = 1;
        E->form = 1;
        ks_curve *pe = topotest::spline_curve(1, {0, 1, 2, 3, 4}, sq2);
        pe->bs0->form = 1;
        ks_tedge *te0 = topotest::tedge(pe, E);
        if (edges == 2) // a second loop member: the forms are reset then
            ks_bld_te(te0, nullptr, nullptr, topotest::line({0.2, 0.2, 0}, {0.2, 0.2, 0}), 0.0, 0, -1, 1,
                      topotest::line({0.2, 0.2}, {0.2, 0.2}), 0.0, nullptr);
        ks_face *face = topotest::hand_face(topotest::plane(), 0, te0);
        ksCleanupFace(face);
        EXPECT_EQ(te0->pedge->bs0->form, 0); // p-curves always
        EXPECT_EQ(te0->edge->bs0->form, edges == 1 ? 1 : 0);
        topotest::free_hand_face(face);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceCleanup, EachRefusedAllocationLeavesASoundShell)
{
    for (long refused = 0;; ++refused) {
        SCOPED_TRACE(refused);
        KsCountingMemory mem;
        bool refusal_seen = false;
        {
            shelltest::Box box({0, 0, 0}, {1, 2, 3});
            for (ks_tedge *te : topotest::edges_of(box.shell))
                if (te->edge)
                    ks_crv_chv_ln(te->edge, 2.0, 5.0);
            mem.fail_once(refused);
            ksCleanupShell(box.shell);
            refusal_seen = mem.refusals() > 0;
            mem.fail_from(-1);
            EXPECT_EQ(ks_check(box.shell), 0);
        }
        EXPECT_EQ(mem.live(), 0u);
        if (!refusal_seen || refused > 400)
            break;
    }
}
