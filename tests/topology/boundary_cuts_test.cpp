// Boundary segments entering a face: reversed copies, loop splits and
// edge hits after division.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "eval/span_conversion.h"
#include "ks_test.h"
#include "loop_fixtures.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "topology/boundary/boundary_cuts.h"
#include "topology/boundary/loop_operations.h"
#include "topology/crossings/point_face_classification.h"
#include "topology_fixtures.h"

namespace {

using loopfx::edges;
using loopfx::end_of;
using loopfx::ending_at;
using loopfx::loops;
using loopfx::segment;
using loopfx::uv_area;

// Checks how a run of parameter-plane edges cuts a face. Each split test follows the same path:
// build a polygon face, lay a segment between vertices of its loop, make the segment's reversed
// copy, then hand both to the split together with the loop edges that end at those vertices. A
// successful split takes the edges out of the two segment records and leaves a second face next to
// the first, so the tests save edge pointers beforehand and free whatever remains afterwards.
// Refusal tests repeat a call with its k-th allocation denied until no denial occurs, comparing
// the state after each failure.
ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

// The base supplies mem, through which the refusal tests deny allocations and count live ones.
struct BoundaryCuts : BalancedMemoryTest {};

TEST_F(BoundaryCuts, ReversedCopyRunsBackwardsTwinnedAsSlots)
{
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    ks_boundary *seg = segment(f, {{0.1, 0.1}, {0.5, 0.2}, {0.6, 0.7}});
    std::vector<ks_tedge *> s = edges(seg);
    // Different tolerances on the two edges make a mix-up in order visible: r[0] must carry the
    // 3e-5 of s[1], and r[1] the 1e-5 of s[0].
    s[0]->e_tol = 1e-5, s[0]->pe_tol = 2e-6, s[0]->mono = 0;
    s[1]->revedge = 1, s[1]->e_tol = 3e-5;
    // Boxes the segment before it is copied. The checks on rev->box at the end expect the copy to
    // have a box already, without asking for one.
    ks_box(ob(seg));
    ks_boundary *rev = ks_cpy_rev_bnd_bseg(seg);
    ASSERT_NE(rev, nullptr);
    EXPECT_EQ(rev->owner, f);
    EXPECT_EQ(rev->btype, -1);
    std::vector<ks_tedge *> r = edges(rev);
    ASSERT_EQ(r.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        // Reversal also turns the order round, so copy edge i pairs with source edge 1 - i.
        ks_tedge *c = r[i], *o = s[1 - i];
        EXPECT_EQ(c->owner, rev);
        EXPECT_EQ(c->twin, o);
        EXPECT_EQ(o->twin, c);
        EXPECT_EQ(c->gcon, -2);
        EXPECT_EQ(o->gcon, -2);
        EXPECT_EQ(c->edge, nullptr);
        EXPECT_EQ(c->revedge, o->revedge ? 0 : 1);
        EXPECT_EQ(c->e_tol, o->e_tol);
        EXPECT_EQ(c->pe_tol, o->pe_tol);
        EXPECT_EQ(c->mono, o->mono);
        // The pcurve runs back over the negated domain.
        std::vector<double> dc = topotest::domain_of(ob(c->pedge)), d0 = topotest::domain_of(ob(o->pedge));
        // Negating the parameter swaps the ends: a domain [0, 1] becomes [-1, 0], and the copy at
        // -0.3 gives the source's point at 0.3.
        EXPECT_EQ(dc[0], -d0[1]);
        EXPECT_EQ(dc[1], -d0[0]);
        for (double t : {0.0, 0.3, 1.0}) {
            std::vector<double> a = topotest::point_at(ob(c->pedge), -t, 2), b = topotest::point_at(ob(o->pedge), t, 2);
            EXPECT_NEAR(a[0], b[0], 1e-14);
            EXPECT_NEAR(a[1], b[1], 1e-14);
        }
    }
    ASSERT_NE(rev->box, nullptr);
    EXPECT_EQ(rev->box->min[0], seg->box->min[0]);
    EXPECT_EQ(rev->box->max[1], seg->box->max[1]);
    // Both segments name f as owner but are freed separately, before the face.
    ks_db_bnd(&rev);
    ks_db_bnd(&seg);
    topotest::free_hand_face(f);
}

TEST_F(BoundaryCuts, ReversedCopyExchangesOnlyOuterAndInner)
{
    const int in[] = {-1, 0, 1, -2, 7};
    // The values 0 and 1 change places because reversing a loop swaps its sense; -1, -2 and 7 must
    // come through unchanged.
    const int want[] = {-1, 1, 0, -2, 7};
    for (int i = 0; i < 5; ++i) {
        ks_boundary *seg = segment(nullptr, {{0.1, 0.1}, {0.5, 0.2}}, in[i]);
        ks_boundary *rev = ks_cpy_rev_bnd_bseg(seg);
        ASSERT_NE(rev, nullptr);
        EXPECT_EQ(rev->btype, want[i]) << in[i];
        ks_db_bnd(&rev);
        ks_db_bnd(&seg);
    }
    EXPECT_EQ(ks_cpy_rev_bnd_bseg(nullptr), nullptr);
    // A loop record without edges leaves nothing to reverse, so the answer is null, as it is for a
    // null segment.
    ks_boundary *empty = ks_bld_bnd(nullptr, nullptr, nullptr, -1, nullptr);
    EXPECT_EQ(ks_cpy_rev_bnd_bseg(empty), nullptr);
    ks_db_bnd(&empty);
}

TEST_F(BoundaryCuts, ReversedCopyRefusedBuildsNothing)
{
    // Three edges let a refusal strike when part of the copy has already been built.
    ks_boundary *seg = segment(nullptr, {{0.1, 0.1}, {0.5, 0.2}, {0.6, 0.7}, {0.2, 0.9}});
    ks_box(ob(seg));
    // Moves the refusal one allocation further on each pass. The first k beyond what the copy
    // needs causes no refusal, and that successful pass ends the loop.
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_boundary *rev = ks_cpy_rev_bnd_bseg(seg);
        if (mem.refusals() == 0) {
            ASSERT_NE(rev, nullptr);
            ks_db_bnd(&rev);
            break;
        }
        EXPECT_EQ(rev, nullptr) << k;
        EXPECT_EQ(mem.live(), live) << k;
        // Twins are set on the source edges too, so a failed copy must leave none of them pointing
        // at freed edges.
        for (ks_tedge *te : edges(seg)) {
            EXPECT_EQ(te->twin, nullptr) << k;
            EXPECT_EQ(te->gcon, -1) << k;
        }
    }
    ks_db_bnd(&seg);
}

// The unit square with vertices at (0.5, 0) and (0.5, 1), cut along the
// chord x = 0.5 running up.
struct Chord {
    ks_face *f = nullptr;
    ks_boundary *seg = nullptr, *rev = nullptr;
    ks_tedge *teA = nullptr, *teB = nullptr;
    Chord()
    {
        f = topotest::polygon_face({{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}, {0, 1}});
        // The split is told where the chord attaches by the loop edges that end at its two ends,
        // which is why the outline has vertices at both points.
        teA = ending_at(f->ob, 0.5, 0);
        teB = ending_at(f->ob, 0.5, 1);
        // The extra point at (0.5, 0.4) gives the chord two edges, so the split has to move a run
        // of edges rather than a single one.
        seg = segment(f, {{0.5, 0}, {0.5, 0.4}, {0.5, 1}});
        rev = ks_cpy_rev_bnd_bseg(seg);
    }
    // Serves both outcomes. After a split the segment records are empty and the edges go with the
    // faces; after a refused one the records still hold their edges. The face ring is freed as a
    // whole, new face included.
    ~Chord()
    {
        ks_db_bnd(&seg);
        ks_db_bnd(&rev);
        loopfx::free_faces(f);
    }
};

TEST_F(BoundaryCuts, SplittingALoopByAChordMakesTwoFaces)
{
    // Both values of the first argument must give the same result here.
    for (int keep : {0, 1}) {
        Chord c;
        // Saved now because the split sets te0 of both records to null.
        ks_tedge *s0 = c.seg->te0, *r0 = c.rev->te0;
        ks_surface *srf = c.f->srf;
        // A nonzero start value shows that success writes 0 to err.
        int err = 7;
        ASSERT_EQ(ks_f_spl_bnd_t(keep, c.seg, c.rev, c.teA, c.teB, 0, &err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(loopfx::faces(c.f).size(), 2u);
        ks_face *nf = c.f->next;
        EXPECT_EQ(c.f->srf, srf);
        ASSERT_EQ(loops(c.f).size(), 1u);
        ASSERT_EQ(loops(nf).size(), 1u);
        for (ks_face *g : {c.f, nf}) {
            EXPECT_EQ(g->ob->btype, 0);
            // The area is signed, so +0.5 confirms the counter-clockwise sense as well as the
            // size.
            EXPECT_NEAR(uv_area(g->ob), 0.5, 1e-12);
            loopfx::expect_closed_loop(g->ob, "half");
            EXPECT_EQ(ks_check(ob(g)), 0);
        }
        // The split face keeps the side left of the segment (x < 0.5) and
        // the segment's edges.
        int flag = 0;
        EXPECT_EQ(ks_q_uv_bnd(0.25, 0.5, c.f->ob->te0, 1, &flag), 1);
        EXPECT_EQ(ks_q_uv_bnd(0.75, 0.5, nf->ob->te0, 1, &flag), 1);
        EXPECT_EQ(s0->owner, c.f->ob);
        EXPECT_EQ(r0->owner, nf->ob);
        // The slot edges now lie in two loops: true edges.
        EXPECT_EQ(s0->gcon, 1);
        EXPECT_EQ(r0->gcon, 1);
        EXPECT_EQ(c.seg->te0, nullptr);
        EXPECT_EQ(c.rev->te0, nullptr);
    }
}

TEST_F(BoundaryCuts, SplittingWithShrinkTrimsBothSurfaces)
{
    Chord c;
    int err = 0;
    ASSERT_EQ(ks_f_spl_bnd(0, c.seg, c.rev, c.teA, c.teB, &err), 1);
    // Each trimmed surface must still cover the box of its loop, with 1e-12 allowed for rounding.
    for (ks_face *g : loopfx::faces(c.f)) {
        double d[4], lo[2], hi[2];
        ASSERT_EQ(ks_domain(ob(g->srf), d), 0);
        ASSERT_EQ(ks_box_get(ob(g->ob), lo, hi), 0);
        // (u0, v0, u1, v1)
        EXPECT_LE(d[0], lo[0] + 1e-12);
        EXPECT_LE(d[1], lo[1] + 1e-12);
        EXPECT_GE(d[2], hi[0] - 1e-12);
        EXPECT_GE(d[3], hi[1] - 1e-12);
        EXPECT_LE(d[2] - d[0], 1.0);
        EXPECT_EQ(ks_check(ob(g)), 0);
    }
}

TEST_F(BoundaryCuts, SplittingOutOfOneVertexCutsAPieceOut)
{
    // A counter-clockwise triangle from the vertex (0.5, 0) back to it.
    ks_face *f = topotest::polygon_face({{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}});
    ks_tedge *te = ending_at(f->ob, 0.5, 0);
    // The run is closed and passes as an outer loop of btype 0. Its base is 0.4 wide at height
    // 0.5, giving an area of 0.5 * 0.4 * 0.5 = 0.1.
    ks_boundary *seg = segment(f, {{0.5, 0}, {0.7, 0.5}, {0.3, 0.5}, {0.5, 0}}, 0);
    ks_boundary *rev = ks_cpy_rev_bnd_bseg(seg);
    ks_tedge *s0 = seg->te0, *r0 = rev->te0;
    int err = 0;
    // The same loop edge is given twice because the run starts and ends at one vertex.
    ASSERT_EQ(ks_f_spl_bnd_t(0, seg, rev, te, te, 0, &err), 1);
    ASSERT_EQ(loopfx::faces(f).size(), 2u);
    ks_face *nf = f->next;
    // The triangle alone became a face; the face keeps the square around
    // it, pinched at the vertex.
    EXPECT_EQ(s0->owner, nf->ob);
    EXPECT_EQ(edges(nf->ob).size(), 3u);
    EXPECT_NEAR(uv_area(nf->ob), 0.1, 1e-12);
    EXPECT_EQ(r0->owner, f->ob);
    // Five edges of the outline plus the three reversed triangle edges.
    EXPECT_EQ(edges(f->ob).size(), 8u);
    EXPECT_NEAR(uv_area(f->ob), 0.9, 1e-12);
    EXPECT_EQ(f->ob->btype, 0);
    loopfx::expect_closed_loop(f->ob, "pinched");
    loopfx::expect_closed_loop(nf->ob, "triangle");
    EXPECT_EQ(ks_check(ob(nf)), 0);
    ks_db_bnd(&seg);
    ks_db_bnd(&rev);
    loopfx::free_faces(f);
}

TEST_F(BoundaryCuts, HolesInsideTheNewLoopMoveToTheNewFace)
{
    // The square [0, 2] x [0, 1] with holes in both halves, cut at x = 1.
    ks_boundary *outer = ks_bld_bnd(nullptr, nullptr, nullptr, 0,
                                    topotest::polygon_ring({{0, 0}, {1, 0}, {2, 0}, {2, 1}, {1, 1}, {0, 1}}));
    // Holes run clockwise, so their areas count as negative in the sum at the end.
    ks_boundary *hl = ks_bld_bnd(nullptr, outer, nullptr, 1,
                                 topotest::polygon_ring({{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}}));
    ks_boundary *hr = ks_bld_bnd(nullptr, hl, nullptr, 1,
                                 topotest::polygon_ring({{1.4, 0.4}, {1.4, 0.6}, {1.6, 0.6}, {1.6, 0.4}}));
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, topotest::plane(0, 2, 0, 1), 0, 0, outer);
    ks_boundary *seg = segment(f, {{1, 0}, {1, 1}});
    ks_boundary *rev = ks_cpy_rev_bnd_bseg(seg);
    int err = 0;
    ASSERT_EQ(ks_f_spl_bnd_t(0, seg, rev, ending_at(outer, 1, 0), ending_at(outer, 1, 1), 0, &err), 1);
    ks_face *nf = f->next;
    std::vector<ks_boundary *> lf = loops(f), ln = loops(nf);
    ASSERT_EQ(lf.size(), 2u);
    ASSERT_EQ(ln.size(), 2u);
    // The hole records themselves are kept: hl stays with the left half and hr is relinked to the
    // new face.
    EXPECT_EQ(lf[1], hl);
    EXPECT_EQ(ln[1], hr);
    EXPECT_EQ(hr->owner, nf);
    EXPECT_EQ(ks_check(ob(f)), 0);
    EXPECT_EQ(ks_check(ob(nf)), 0);
    double a = 0;
    for (ks_face *g : {f, nf})
        for (ks_boundary *b : loops(g))
            a += uv_area(b);
    // The two holes measure 0.2 by 0.2, so together they take 2 * 0.04 = 0.08 from the area of 2.
    EXPECT_NEAR(a, 2.0 - 0.08, 1e-12);
    ks_db_bnd(&seg);
    ks_db_bnd(&rev);
    loopfx::free_faces(f);
}

TEST_F(BoundaryCuts, SplittingRefusedLeavesTheFaceAsItWas)
{
    for (long k = 0;; ++k) {
        // Built before the refusal is armed, so that k counts from the split and not from the
        // fixture.
        Chord c;
        mem.fail_once(k);
        int err = 0;
        const int r = ks_f_spl_bnd_t(0, c.seg, c.rev, c.teA, c.teB, 1, &err);
        // Read straight after the call, before the checks below can allocate anything themselves.
        const bool refused = mem.refusals() > 0;
        if (r == 0) {
            EXPECT_TRUE(refused);
            EXPECT_EQ(err, 2) << k;
            EXPECT_EQ(loopfx::faces(c.f).size(), 1u) << k;
            EXPECT_EQ(edges(c.f->ob).size(), 6u) << k;
            EXPECT_EQ(ks_check(ob(c.f)), 0) << k;
            EXPECT_NE(c.seg->te0, nullptr) << k;
        } else {
            // Reaching this branch after a refusal is allowed, provided that the split was
            // completed.
            EXPECT_EQ(loopfx::faces(c.f).size(), 2u) << k;
        }
        if (!refused)
            break;
    }
    int err = 0;
    EXPECT_EQ(ks_f_spl_bnd_t(0, nullptr, nullptr, nullptr, nullptr, 0, &err), 0);
    EXPECT_EQ(err, 2);
}

TEST_F(BoundaryCuts, SplittingRefusedNeverLeavesASurfaceUntrimmed)
{
    // The shrink reads the boxes of both new loops, made on demand: a
    // refusal there must fail the call, not leave a surface whole.  A run
    // refused its k-th allocation that still answers 1 must have trimmed
    // both surfaces exactly as the unrefused run.
    auto run = [this](long k, std::vector<double> *doms, bool *refused) {
        Chord c;
        mem.fail_once(k);
        int err = 0;
        const int r = ks_f_spl_bnd_t(0, c.seg, c.rev, c.teA, c.teB, 1, &err);
        *refused = mem.refusals() > 0;
        // Disarms a refusal that has not struck yet, so it cannot hit the domain queries or the
        // fixture's cleanup.
        mem.fail_once(-1);
        doms->clear();
        if (r == 1) {
            for (ks_face *g : loopfx::faces(c.f)) {
                double d[4];
                EXPECT_EQ(ks_domain(ob(g->srf), d), 0);
                doms->insert(doms->end(), d, d + 4);
            }
        } else {
            EXPECT_EQ(err, 2);
            EXPECT_EQ(loopfx::faces(c.f).size(), 1u);
        }
        return r;
    };
    std::vector<double> want, got;
    bool refused = false;
    ASSERT_EQ(run(-1, &want, &refused), 1);
    ASSERT_EQ(want.size(), 8u);
    // Guards the comparison below: if the reference run had not trimmed, equal domains would prove
    // nothing. Half the square needs a width of 0.5, well under the limit of 0.75.
    EXPECT_LE(want[2] - want[0], 1.0 - 0.25) << "the unrefused run trims";
    long failed = 0;
    for (long k = 0;; ++k) {
        const int r = run(k, &got, &refused);
        if (!refused) {
            EXPECT_EQ(r, 1);
            break;
        }
        if (r == 0) {
            ++failed;
            continue;
        }
        EXPECT_EQ(got, want) << "allocation " << k << " refused";
    }
    // At least one refusal must have made the call fail, otherwise the failure branch in run was
    // not exercised.
    EXPECT_GT(failed, 0);
}

TEST_F(BoundaryCuts, SplittingWithAPcurveWithoutABoxStillTrims)
{
    // The loop's right side in power form has no box, for want of control
    // points rather than of memory; the loop's box passes over it.  The
    // split with shrink must go on and trim both surfaces as the plain loop
    // does (the other sides span the same boxes).
    auto run = [](bool power, std::vector<double> *doms, int *err) {
        Chord c;
        if (power) {
            ks_tedge *side = ending_at(c.f->ob, 1, 1);
            // EXPECT with an early return, because ASSERT macros return void and cannot be used in
            // a lambda that returns int. The -1 differs from both answers of the split.
            EXPECT_NE(side, nullptr);
            if (!side)
                return -1;
            ks_curve *pc = side->pedge;
            EXPECT_NE(ks_bs_Bez_to_pow(pc->bs0), nullptr);
            // Boxes are kept once made, so those of the span, the curve and the loop are dropped;
            // an old one would hide the missing box.
            ks_boxdel(ob(pc->bs0));
            ks_boxdel(ob(pc));
            ks_boxdel(ob(c.f->ob));
            EXPECT_EQ(ks_box(ob(pc)), nullptr) << "a power-form pcurve has no box";
        }
        *err = 0;
        const int r = ks_f_spl_bnd_t(0, c.seg, c.rev, c.teA, c.teB, 1, err);
        doms->clear();
        if (r == 1)
            for (ks_face *g : loopfx::faces(c.f)) {
                double d[4];
                EXPECT_EQ(ks_domain(ob(g->srf), d), 0);
                doms->insert(doms->end(), d, d + 4);
            }
        return r;
    };
    std::vector<double> want, got;
    int err = 0;
    ASSERT_EQ(run(false, &want, &err), 1);
    ASSERT_EQ(want.size(), 8u);
    EXPECT_LE(want[2] - want[0], 1.0 - 0.25) << "the plain run trims";
    EXPECT_EQ(run(true, &got, &err), 1);
    EXPECT_EQ(err, 0);
    // The same two trimmed surfaces; which face holds which half is the
    // loop type test's matter, not the shrink's.
    auto halves = [](const std::vector<double> &d) {
        std::vector<std::vector<double>> h;
        // Comparing i + 4 with the size avoids an unsigned wrap when d is empty after a failed
        // run. Sorting the groups of four removes the face order from the comparison.
        for (size_t i = 0; i + 4 <= d.size(); i += 4)
            h.emplace_back(d.begin() + i, d.begin() + i + 4);
        std::sort(h.begin(), h.end());
        return h;
    };
    EXPECT_EQ(halves(got), halves(want));
}

TEST_F(BoundaryCuts, EdgeHitsMoveToTheDividedPiece)
{
    // Three edges in a row, each over a third of the line's parameter
    // range as if divided from one edge over [0, 3].
    for (int revedge : {0, 1}) {
        // The edges form the ring a, b, c over the parameter ranges [0, 1], [1, 2] and [2, 3].
        // With revedge set, the neighbours expected before and after b's range change places.
        ks_tedge *a = topotest::tedge(topotest::line({0, 0}, {1, 0}), topotest::line({0, 0, 0}, {1, 0, 0}, 0, 1), revedge);
        ks_tedge *b = ks_bld_te(nullptr, a, nullptr, topotest::line({1, 0, 0}, {2, 0, 0}, 1, 2), 0, revedge, -1, 1,
                                topotest::line({1, 0}, {2, 0}), 0, nullptr);
        ks_tedge *c = ks_bld_te(nullptr, b, nullptr, topotest::line({2, 0, 0}, {3, 0, 0}, 2, 3), 0, revedge, -1, 1,
                                topotest::line({2, 0}, {3, 0}), 0, nullptr);
        struct Case {
            double t;
            ks_tedge *want;
        };
        const std::vector<Case> cases = {
            {1.5, b},                       // inside: stays
            {1.0 - 0.5e-10, b},             // within KS_tol_knot of the start
            {0.5, revedge ? c : a},         // before the start
            {2.5, revedge ? a : c},         // after the end
        };
        for (const Case &k : cases) {
            // Each hit starts on b. The neighbour is chosen by the side of b's range on which t
            // lies: with revedge 1, t = 0.5 goes to c even though c's own line covers [2, 3].
            ks_te_hit hit = {b, k.t};
            ks_texV_te_div_upd(b, &hit);
            EXPECT_EQ(hit.te, k.want) << revedge << " " << k.t;
            // The pieces keep the parameters of the undivided edge, so t needs no conversion when
            // the hit moves.
            EXPECT_EQ(hit.t, k.t);
        }
        // The value 2.5 lies beyond b's range and would move a hit on b, so it is the edge
        // recorded in the hit that stops the change.
        ks_te_hit other = {a, 2.5};
        ks_texV_te_div_upd(b, &other);
        EXPECT_EQ(other.te, a) << "a hit on another edge is left alone";
        ks_texV_te_div_upd(b, nullptr);
        ks_tedge *ring = a;
        // All three edges hang in one ring and go with this single call.
        ks_db_te_l(&ring);
    }
}

} // namespace
