// Shells and parts over faces, faces taken out of shells, loops as curves
// and the continuity codes of trimming edges.
#include <gtest/gtest.h>

#include <vector>

#include "boolean/face_face/boundary_curves.h"
#include "topology/classification/edge_continuity.h"
#include "boolean/records/face_extraction.h"
#include "topology/edits/shell_from_face.h"
#include "face_shell_edit_support.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace {

using edits::dist;

// Accepts null. The pointer is passed by value, so the caller's own copy is not cleared and must
// not be used afterwards.
void del(ks_ob *ob)
{
    if (ob)
        ks_delete(&ob);
}

// ------------------------------------------------------------ shells and parts

TEST(ShellFromFace, OwnsTheFaceRing)
{
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    ks_face *g = topotest::polygon_face(topotest::unit_square_cw(), 0);
    // Put g into f's ring: the shell takes both.
    g->next = f->next;
    g->prev = f;
    // Has to come before f->next is changed, while that still leads to f's old neighbour. With f
    // alone in its ring the neighbour is f itself, and the result is the ring f, g.
    f->next->prev = g;
    f->next = g;
    ks_shell *sh = ks_sh_face(f);
    ASSERT_NE(sh, nullptr);
    EXPECT_EQ(sh->face0, f);
    EXPECT_EQ(f->owner, sh);
    EXPECT_EQ(g->owner, sh);
    EXPECT_EQ(sh->outer, 0) << "open edges: an open shell";
    // f->owner is set by now, which marks the face as taken.
    EXPECT_EQ(ks_sh_face(f), nullptr) << "a face already in a shell is not taken twice";
    EXPECT_EQ(ks_sh_face(nullptr), nullptr);
    del(sh);
}

TEST(ShellFromFace, FromSurfaceAndPart)
{
    ks_shell *sh = ks_sh_srf(topotest::plane(0, 2, 0, 1));
    ASSERT_NE(sh, nullptr);
    ASSERT_NE(sh->face0, nullptr);
    EXPECT_EQ(sh->face0->owner, sh);
    // A single face forms a ring of one, its own neighbour on both sides.
    EXPECT_EQ(sh->face0->next, sh->face0);
    EXPECT_EQ(ks_sh_srf(nullptr), nullptr);
    ks_part *p = ks_part_sh(sh);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->oshell, sh);
    EXPECT_EQ(sh->owner, p);
    EXPECT_EQ(ks_part_sh(sh), nullptr) << "a shell already in a part is not taken twice";
    EXPECT_EQ(ks_part_sh(nullptr), nullptr);
    // The part owns the shell and the shell its face, so nothing else is left to delete.
    del(p);
}

TEST(ShellFromFace, RefusedAllocationsLeaveNothing)
{
    // Each sweep gets a builder, the operation, which reports whether it succeeded, a check that
    // is told about a failure, and a clean-up. The operation must leave the object such that the
    // clean-up fits both outcomes.
    edits::refusal_sweep<ks_face *>(
        [] { return topotest::polygon_face(topotest::unit_square_ccw()); },
        [](ks_face *&f) {
            ks_shell *sh = ks_sh_face(f);
            if (!sh)
                return false;
            f = nullptr; // the shell's now
            del(sh);
            return true;
        },
        [](ks_face *&f, bool failed) {
            if (failed) {
                ASSERT_NE(f, nullptr);
                // After a failure the face must still be the caller's, because the clean-up
                // deletes it directly.
                EXPECT_EQ(f->owner, nullptr);
            }
        },
        [](ks_face *&f) { del(f); }, "ks_sh_face");

    edits::refusal_sweep<ks_surface *>(
        [] { return topotest::plane(); },
        [](ks_surface *&s) {
            ks_shell *sh = ks_sh_srf(s);
            if (!sh)
                return false;
            // The surface went with the deleted shell; nulling it turns the clean-up's del into a
            // no-op and avoids a second deletion.
            s = nullptr;
            del(sh);
            return true;
        },
        [](ks_surface *&, bool) {}, [](ks_surface *&s) { del(s); }, "ks_sh_srf");

    edits::refusal_sweep<ks_shell *>(
        [] { return ks_bld_sh(nullptr, nullptr, nullptr, 0, topotest::polygon_face(topotest::unit_square_ccw())); },
        [](ks_shell *&s) {
            ks_part *p = ks_part_sh(s);
            if (!p)
                return false;
            s = nullptr;
            del(p);
            return true;
        },
        [](ks_shell *&s, bool failed) {
            if (failed) {
                // A shell left pointing at a part that was never finished would be refused by the
                // next ks_part_sh.
                EXPECT_EQ(s->owner, nullptr);
            }
        },
        [](ks_shell *&s) { del(s); }, "ks_part_sh");
}

// ------------------------------------------------------------ face extraction

TEST(FaceExtraction, OnlyFaceLeavesShellEmpty)
{
    // Declared before anything is built, so that the count at the end covers all the objects of
    // the test.
    KsCountingMemory mem;
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    ks_shell *sh = ks_sh_face(f);
    ASSERT_NE(sh, nullptr);
    // The result is 0 although the face does come out, the same as for a face that is not in the
    // shell. The owner tells the two apart, not the result.
    EXPECT_EQ(ks_face_ext(sh, f), 0);
    EXPECT_EQ(sh->face0, nullptr);
    EXPECT_EQ(f->owner, nullptr);
    EXPECT_EQ(f->next, f);
    EXPECT_EQ(f->prev, f);
    EXPECT_EQ(sh->outer, 0);
    del(sh);
    del(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceExtraction, FaceNotInShellChangesNothing)
{
    topotest::CubeShell cube;
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    EXPECT_EQ(ks_face_ext(cube.shell, f), 0);
    EXPECT_EQ(ks_face_ext(nullptr, f), 0);
    EXPECT_EQ(ks_face_ext(cube.shell, nullptr), 0);
    EXPECT_EQ(f->owner, nullptr);
    EXPECT_EQ(cube.shell->outer, 1);
    // All twin links must survive the three refused calls; one cut link would leave the cube open.
    for (ks_tedge *te : cube.edges())
        EXPECT_NE(te->twin, nullptr);
    del(f);
}

// The trimming edges of other faces whose twins lie in face.
std::vector<ks_tedge *> outside_twins(ks_face *face)
{
    std::vector<ks_tedge *> out;
    // Two owner steps lead from a trimming edge through its loop to its face. A twin inside the
    // same face is left out, as extraction does not separate such a pair.
    for (ks_tedge *te : topotest::edges_of(face))
        if (te->twin && te->twin->owner->owner != face)
            out.push_back(te->twin);
    return out;
}

TEST(FaceExtraction, CubeFaceKeepsWholeEdgesOnBothSides)
{
    KsCountingMemory mem;
    topotest::CubeShell cube;
    ks_face *f = cube.faces[0], *next = f->next;
    const std::vector<ks_tedge *> own = topotest::edges_of(f);
    // Collected before the extraction, which cuts the twin links and with them the only way from
    // an edge to its partner.
    const std::vector<ks_tedge *> others = outside_twins(f);
    // One partner for each side of the square. The loops below rely on own[i] and others[i] being
    // a pair, which would break if an edge had been skipped.
    ASSERT_EQ(others.size(), 4u);
    std::vector<bool> had_curve;
    for (ks_tedge *te : own)
        had_curve.push_back(te->edge != nullptr);
    // Fills in the codes first, so that the -1 expected after the extraction shows a reset and not
    // a code that was never computed.
    for (ks_tedge *te : cube.edges())
        ks_gcon_of_te(te, nullptr);

    EXPECT_EQ(ks_face_ext(cube.shell, f), 1);
    EXPECT_EQ(cube.shell->face0, next) << "the first face moves on";
    EXPECT_EQ(f->owner, nullptr);
    EXPECT_EQ(f->next, f);
    for (size_t i = 0; i < own.size(); ++i) {
        EXPECT_EQ(own[i]->twin, nullptr);
        EXPECT_EQ(others[i]->twin, nullptr);
        EXPECT_EQ(own[i]->gcon, -1);
        EXPECT_EQ(others[i]->gcon, -1) << "its neighbour is gone";
        // Both sides hold a curve now: the one that held none got a copy.
        ASSERT_NE(own[i]->edge, nullptr);
        ASSERT_NE(others[i]->edge, nullptr);
        // Two separate curves, so that either side can be deleted without taking the other's
        // curve.
        EXPECT_NE(own[i]->edge, others[i]->edge);
        // An edge that held the curve keeps revedge 0. One that held none gets a copy running
        // against it, hence 1.
        EXPECT_EQ(own[i]->revedge, had_curve[i] ? 0 : 1) << "the copy runs as the shared curve did";
    }
    edits::expect_edges_on_curves(f, "extracted face");
    for (ks_face *g = cube.shell->face0;;) {
        edits::expect_edges_on_curves(g, "remaining face");
        g = g->next;
        if (g == cube.shell->face0)
            break;
    }
    int n = 0;
    // n == 0 lets the loop enter at the head, where the second condition is already false; from
    // then on it stops on coming back. Six faces less one gives 5.
    for (ks_face *g = cube.shell->face0; n == 0 || g != cube.shell->face0; g = g->next)
        ++n;
    EXPECT_EQ(n, 5);
    del(f);
    // The shell is released and deleted here because the fixture would free it only at the end of
    // the test, after the count is checked. The face is deleted apart, since the shell no longer
    // owns it.
    del(cube.release());
    EXPECT_EQ(mem.live(), 0u);
}

// Needs the shell orientation query: an opened shell has outer 0.
TEST(FaceExtraction, OpenedShellIsOpen)
{
    topotest::CubeShell cube;
    ks_face *f = cube.faces[3];
    EXPECT_EQ(ks_face_ext(cube.shell, f), 1);
    EXPECT_EQ(cube.shell->outer, 0);
    del(f);
}

TEST(FaceExtraction, RefusedCurveCopyChangesNothing)
{
    // The links as they were before the call: own[i] and twins[i] are a pair, so a failed
    // extraction can be compared edge by edge.
    struct State {
        ks_shell *shell;
        ks_face *face;
        std::vector<ks_tedge *> own, twins;
    };
    edits::refusal_sweep<State>(
        [] {
            topotest::CubeShell cube;
            State s{nullptr, cube.faces[1], {}, {}};
            s.own = topotest::edges_of(s.face);
            for (ks_tedge *te : s.own)
                s.twins.push_back(te->twin);
            // Without the release the local cube would take its shell along when the builder
            // returns.
            s.shell = cube.release();
            return s;
        },
        [](State &s) { return ks_face_ext(s.shell, s.face) == 1; },
        [](State &s, bool failed) {
            if (!failed)
                return;
            EXPECT_EQ(s.face->owner, s.shell);
            for (size_t i = 0; i < s.own.size(); ++i) {
                EXPECT_EQ(s.own[i]->twin, s.twins[i]);
                EXPECT_EQ(s.twins[i]->twin, s.own[i]);
                // Before the call exactly one edge of a pair holds the curve. Copies made before
                // the refusal must be gone again, or both would hold one.
                EXPECT_TRUE((s.own[i]->edge == nullptr) != (s.twins[i]->edge == nullptr)) << "one curve per pair";
            }
        },
        [](State &s) {
            // After a success the face stands alone and needs its own deletion; after a failure
            // the shell still owns it and a separate deletion would free it twice. The owner is
            // read before the shell goes.
            if (s.face->owner != s.shell)
                del(s.face);
            del(s.shell);
        },
        "ks_face_ext");
}

// ------------------------------------------------------------ loops as curves

TEST(BoundaryCurve, SquareLoopIsClosedThroughCorners)
{
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    // The third edge runs against its own curve.
    ks_tedge *rev = f->ob->te0->next->next;
    ks_delete(reinterpret_cast<ks_ob **>(&rev->edge));
    // The loop runs this side from (1, 1) to (0, 1), the new line from (0, 1) to (1, 1). The flag
    // and the change to pedge below belong to it; the set-up check confirms that the three agree.
    rev->edge = topotest::line({0, 1, 0}, {1, 1, 0});
    rev->revedge = 1;
    ks_crv_chv_ln(rev->pedge, -1, 0);
    edits::expect_edges_on_curves(f, "set-up");

    ks_curve *c = ks_crv_bnd(f->ob);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->dim, 3);
    const std::vector<double> d = topotest::domain_of(c);
    // Four sides of parameter length 1 each, so corner k lies at d[0] + k: d[0] + 2 is (1, 1, 0),
    // and d[0] + 4 is the start again.
    ASSERT_NEAR(d[1] - d[0], 4.0, 1e-12);
    const std::vector<std::vector<double>> P = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}};
    for (int k = 0; k <= 4; ++k)
        EXPECT_LT(dist(topotest::point_at(c, d[0] + k, 3), P[k]), 1e-12) << "corner " << k;
    EXPECT_EQ(rev->revedge, 0) << "the reversed edge's curve now runs with it";
    edits::expect_edges_on_curves(f, "after");
    del(c);

    // The face lies on a plane whose parameters equal x and y, so the first two coordinates of the
    // same corners serve as expected values.
    ks_curve *uv = ks_crv_bnd_uv(f->ob);
    ASSERT_NE(uv, nullptr);
    EXPECT_EQ(uv->dim, 2);
    const std::vector<double> e = topotest::domain_of(uv);
    for (int k = 0; k <= 4; ++k)
        EXPECT_LT(dist(topotest::point_at(uv, e[0] + k, 2), {P[k][0], P[k][1]}), 1e-12) << "uv corner " << k;
    del(uv);

    // With a valid loop box the uv curve carries it.
    ks_mmbox *bb = ks_box(f->ob);
    ASSERT_NE(bb, nullptr);
    uv = ks_crv_bnd_uv(f->ob);
    ASSERT_NE(uv, nullptr);
    ASSERT_NE(uv->box, nullptr);
    EXPECT_EQ(uv->box->min[0], bb->min[0]);
    EXPECT_EQ(uv->box->max[1], bb->max[1]);
    del(uv);

    // A slot is left out.
    f->ob->te0->gcon = -2;
    // With the first side left out the curve begins where the second one does, at (1, 0, 0), and
    // three of the four sides remain.
    c = ks_crv_bnd(f->ob);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->nbs, 3);
    EXPECT_LT(dist(topotest::point_at(c, topotest::domain_of(c)[0], 3), P[1]), 1e-12);
    del(c);

    EXPECT_EQ(ks_crv_bnd(nullptr), nullptr);
    EXPECT_EQ(ks_crv_bnd_uv(nullptr), nullptr);
    topotest::free_hand_face(f);
}

TEST(BoundaryCurve, NoCurveGivesNull)
{
    // The only trimming edge has a parameter curve but no 3-D curve, so there is nothing to build
    // the boundary from.
    ks_tedge *te = topotest::tedge(topotest::line({0, 0}, {1, 0}), nullptr);
    ks_face *f = topotest::hand_face(topotest::plane(), 0, te);
    EXPECT_EQ(ks_crv_bnd(f->ob), nullptr);
    topotest::free_hand_face(f);
}

TEST(BoundaryCurve, RefusedAllocationsLeaveLoopAsItWas)
{
    // The second side, from (1, 0) to (1, 1), gets a line running the other way, so that the call
    // has to turn a curve and a refusal can strike around that step.
    auto build = [] {
        ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
        ks_tedge *rev = f->ob->te0->next;
        ks_delete(reinterpret_cast<ks_ob **>(&rev->edge));
        rev->edge = topotest::line({1, 1, 0}, {1, 0, 0});
        rev->revedge = 1;
        ks_crv_chv_ln(rev->pedge, -1, 0);
        return f;
    };
    edits::refusal_sweep<ks_face *>(
        build,
        [](ks_face *&f) {
            ks_curve *c = ks_crv_bnd(f->ob);
            if (!c)
                return false;
            // Whole even where a service did without memory.
            const std::vector<double> d = topotest::domain_of(c);
            EXPECT_LT(dist(topotest::point_at(c, d[0] + 2.0, 3), {1, 1, 0}), 1e-12);
            EXPECT_LT(dist(topotest::point_at(c, d[1], 3), {0, 0, 0}), 1e-12);
            del(c);
            return true;
        },
        [](ks_face *&f, bool failed) {
            // Success leaves the curve turned and the flag 0; after a failure the flag is still 1.
            // In both cases the curve and the flag have to fit each other.
            EXPECT_EQ(f->ob->te0->next->revedge, failed ? 1 : 0);
            edits::expect_edges_on_curves(f, "after a refusal");
        },
        [](ks_face *&f) { del(f); }, "ks_crv_bnd", true);
    edits::refusal_sweep<ks_face *>(
        [] {
            ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
            // The box is computed while building, since the uv curve carries one only when the
            // loop has a valid box.
            ks_box(f->ob);
            return f;
        },
        [](ks_face *&f) {
            ks_curve *c = ks_crv_bnd_uv(f->ob);
            if (!c)
                return false;
            const std::vector<double> d = topotest::domain_of(c);
            EXPECT_LT(dist(topotest::point_at(c, d[0] + 2.0, 2), {1, 1}), 1e-12);
            EXPECT_NE(c->box, nullptr);
            del(c);
            return true;
        },
        [](ks_face *&, bool) {}, [](ks_face *&f) { del(f); }, "ks_crv_bnd_uv", true);
}

// ------------------------------------------------------------ continuity codes

TEST(EdgeContinuity, CodesOfTwinPairsCornersAndSlots)
{
    {
        topotest::TwinPair tp;
        // 5 is none of the expected values, so the 0 checked below proves that the call wrote it.
        int err = 5;
        EXPECT_EQ(ks_gcon_of_te(tp.a, &err), 1) << "coplanar faces";
        EXPECT_EQ(err, 0);
        EXPECT_EQ(tp.b->gcon, 1) << "stored on the twin too";
        // The geometry would give 1 again, as the first query showed; getting -2 back proves that
        // the stored slot code wins.
        tp.a->gcon = tp.b->gcon = -2;
        EXPECT_EQ(ks_gcon_of_te(tp.a, &err), -2) << "a slot is not computed";
    }
    {
        topotest::CubeShell cube;
        for (ks_tedge *te : cube.edges()) {
            int err = 5;
            EXPECT_EQ(ks_gcon_of_te(te, &err), 0) << "cube edges are creases";
            EXPECT_EQ(te->twin->gcon, 0);
        }
    }
    {
        ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
        int err = 5;
        EXPECT_EQ(ks_gcon_of_te(f->ob->te0, &err), -1) << "no twin";
        EXPECT_EQ(f->ob->te0->gcon, -1);
        topotest::free_hand_face(f);
    }
}

TEST(EdgeContinuity, ResetModes)
{
    topotest::CubeShell cube;
    ks_face *f = cube.faces[0];
    auto compute_all = [&] {
        for (ks_tedge *te : cube.edges()) {
            // Cleared first because a query leaves -2 as it is: a slot set for one mode would
            // otherwise carry over into the next. Afterwards all codes of the cube are 0.
            te->gcon = -1;
            ks_gcon_of_te(te, nullptr);
        }
    };
    const std::vector<ks_tedge *> es = topotest::edges_of(f);

    // Mode 2: every code of the face but slots, the twins untouched.
    compute_all();
    es[1]->gcon = -2;
    ks_reset_face_gcon(f, 2);
    for (ks_tedge *te : es)
        EXPECT_EQ(te->gcon, te == es[1] ? -2 : -1);
    // The twin belongs to a neighbouring face, and mode 2 leaves that code at its computed 0.
    EXPECT_EQ(es[0]->twin->gcon, 0);
    EXPECT_EQ(ks_gcon_of_te(es[0], nullptr), 0) << "computed again on the next query";

    // Mode 1: only edges without twin.
    compute_all();
    // All edges of the cube have twins, so this call must change nothing and the codes stay 0.
    ks_reset_face_gcon(f, 1);
    for (ks_tedge *te : es)
        EXPECT_EQ(te->gcon, 0);
    ks_face *lone = topotest::polygon_face(topotest::unit_square_ccw());
    // Set by hand, because a query on an edge without twin gives -1, which could not be told from
    // a reset.
    for (ks_tedge *te : topotest::edges_of(lone))
        te->gcon = 1;
    ks_reset_face_gcon(lone, 1);
    for (ks_tedge *te : topotest::edges_of(lone))
        EXPECT_EQ(te->gcon, -1);
    topotest::free_hand_face(lone);

    // Any other mode: every edge and its twin, slots included.
    for (int mode : {0, 3, -7}) {
        compute_all();
        // Mode 2 spared a slot; here the same mark must be wiped to -1 like the other codes.
        es[2]->gcon = -2;
        ks_reset_face_gcon(f, mode);
        for (ks_tedge *te : es) {
            EXPECT_EQ(te->gcon, -1) << "mode " << mode;
            EXPECT_EQ(te->twin->gcon, -1) << "mode " << mode;
        }
    }
    ks_reset_face_gcon(nullptr, 0);
}

} // namespace
