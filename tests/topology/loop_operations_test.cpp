// Loop operations of face splitting: splices, corner tests, swaps, joins,
// new loops and slots.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/span_conversion.h"
#include "ks_test.h"
#include "loop_fixtures.h"
#include "object/model/generic.h"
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

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

struct LoopOps : BalancedMemoryTest {};

TEST_F(LoopOps, SpliceOverwritesThePcurveEndsAndLinksTheRun)
{
    // s ends at (1, 0); p starts a little off it; q ends a little off r's
    // start (1, 1).
    ks_tedge *s = topotest::tedge(topotest::line({0, 0}, {1, 0}), nullptr);
    ks_tedge *p = topotest::tedge(topotest::line({1.001, 0.002}, {1, 0.5}), nullptr);
    ks_tedge *q = topotest::tedge(topotest::line({1, 0.5}, {0.998, 1.003}), nullptr);
    ks_tedge *r = topotest::tedge(topotest::line({1, 1}, {0, 1}), nullptr);
    p->next = q, q->prev = p;
    ks_boundary *loop = ks_bld_bnd(nullptr, nullptr, nullptr, -1, s);
    ks_box(ob(loop));
    ASSERT_NE(loop->box, nullptr);
    ks_te_splice(p, q, r, s);
    EXPECT_EQ(s->next, p);
    EXPECT_EQ(p->prev, s);
    EXPECT_EQ(q->next, r);
    EXPECT_EQ(r->prev, q);
    EXPECT_EQ(end_of(p->pedge, 0), (std::vector<double>{1, 0}));
    EXPECT_EQ(end_of(q->pedge, 1), (std::vector<double>{1, 1}));
    // The far ends stay where they were.
    EXPECT_EQ(end_of(p->pedge, 1), (std::vector<double>{1, 0.5}));
    // The pcurves' boxes follow the new ends.
    double lo[2], hi[2];
    ASSERT_EQ(ks_box_get(ob(q->pedge), lo, hi), 0);
    EXPECT_LE(hi[1], 1.0 + 1e-12);
    ks_te_splice(nullptr, q, r, s); // nothing for a null run
    EXPECT_EQ(s->next, p);
    r->next = s, s->prev = r; // close the ring for the delete
    ks_db_bnd(&loop);
}

// A unit square face whose bottom side is divided at (0.5, 0).
ks_face *square_with_bottom_vertex()
{
    return topotest::polygon_face({{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0, 1}});
}

TEST_F(LoopOps, CornerTestsTellWhetherANewEdgeLeavesIntoTheFace)
{
    ks_face *f = square_with_bottom_vertex();
    ks_tedge *te = ending_at(f->ob, 0.5, 0); // the vertex (0.5, 0): straight angle
    ks_tedge *corner = ending_at(f->ob, 0, 0); // the corner (0, 0)
    ASSERT_TRUE(te && corner);
    struct Case {
        ks_tedge *at;
        std::vector<std::vector<double>> pts; // the new edge
        int end;                               // its end at the vertex
        int want;
    };
    const std::vector<Case> cases = {
        {te, {{0.5, 0}, {0.5, 0.5}}, 0, 1},   // up into the face
        {te, {{0.5, 0}, {0.5, -0.5}}, 0, 0},  // down out of it
        {te, {{0.5, 0.5}, {0.5, 0}}, 1, 1},   // arriving: taken from its end
        {te, {{0.5, -0.5}, {0.5, 0}}, 1, 0},
        {corner, {{0, 0}, {0.3, 0.3}}, 0, 1}, // into the corner
        {corner, {{0, 0}, {-0.3, 0.3}}, 0, 0},
        {corner, {{0, 0}, {0.3, -0.3}}, 0, 0},
        {corner, {{0, 0}, {-0.3, -0.3}}, 0, 0},
        // Tangent to the arriving edge, run back along it: turned onto it,
        // it coincides with the edge (inside).
        {te, {{0.5, 0}, {0.2, 0.00001}}, 0, 1},
        {te, {{0.5, 0}, {0.2, -0.00001}}, 0, 1},
        // Tangent to the leaving edge.
        {te, {{0.5, 0}, {0.8, 0.00001}}, 0, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        const std::vector<double> A = c.pts[0], B = c.pts[1];
        ks_tedge *n = topotest::tedge(topotest::line(A, B), topotest::line({A[0], A[1], 0}, {B[0], B[1], 0}));
        EXPECT_EQ(ks_q_te_corner_uv(c.at, n, c.end), c.want) << "uv case " << i;
        if (i < 8) { // the 3-D test turns nothing: near-tangent cases are left out
            EXPECT_EQ(ks_q_te_corner(c.at, n, c.end), c.want) << "3-D case " << i;
        }
        ks_db_te(&n);
    }
    // Nothing to tell for missing edges.
    EXPECT_EQ(ks_q_te_corner_uv(nullptr, te, 0), -1);
    EXPECT_EQ(ks_q_te_corner(te, nullptr, 0), -1);
    topotest::free_hand_face(f);
}

TEST_F(LoopOps, CornerTestTakesAnyDirectionAtTheTipOfASlot)
{
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    ks_tedge *left = ending_at(f->ob, 0, 0);
    ks_boundary *seg = segment(f, {{0, 0}, {0.5, 0.5}});
    ks_boundary *rev = ks_cpy_rev_bnd_bseg(seg);
    ASSERT_NE(rev, nullptr);
    ks_tedge *slot = seg->te0;
    ASSERT_EQ(ks_f_add_bnd_slot(seg, rev, left), 1);
    // At the tip (0.5, 0.5) the slot edge is followed by its twin.
    ks_tedge *n = topotest::tedge(topotest::line({0.5, 0.5}, {0.9, 0.5}), topotest::line({0.5, 0.5, 0}, {0.9, 0.5, 0}));
    EXPECT_EQ(ks_q_te_corner_uv(slot, n, 0), 1);
    EXPECT_EQ(ks_q_te_corner(slot, n, 0), 1);
    ks_db_te(&n);
    ks_db_bnd(&seg);
    ks_db_bnd(&rev);
    EXPECT_EQ(ks_check(ob(f)), 0);
    topotest::free_hand_face(f);
}

TEST_F(LoopOps, CornerTestReportsRefusedCopies)
{
    ks_face *f = square_with_bottom_vertex();
    ks_tedge *te = ending_at(f->ob, 0.5, 0);
    ks_tedge *n = topotest::tedge(topotest::line({0.5, 0}, {0.5, 0.5}), nullptr);
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        const int r = ks_q_te_corner_uv(te, n, 0);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 1);
            break;
        }
        // A refusal either stops the test or only slows a query down.
        EXPECT_TRUE(r == -1 || r == 1) << k << " " << r;
    }
    ks_db_te(&n);
    topotest::free_hand_face(f);
}

TEST_F(LoopOps, SwapsExchangeContentsAndOwners)
{
    ks_face *a = topotest::polygon_face(topotest::unit_square_ccw());
    ks_face *b = topotest::make_square_face_with_hole();
    ks_boundary *la = a->ob, *lb = b->ob, *hole = b->ob->next;
    ks_surface *sa = a->srf, *sb = b->srf;
    ks_face_swap(a, b);
    EXPECT_EQ(a->srf, sb);
    EXPECT_EQ(b->srf, sa);
    EXPECT_EQ(a->ob, lb);
    EXPECT_EQ(b->ob, la);
    EXPECT_EQ(lb->owner, a);
    EXPECT_EQ(hole->owner, a);
    EXPECT_EQ(la->owner, b);
    EXPECT_EQ(loops(a).size(), 2u);

    ks_tedge *ta = la->te0, *th = hole->te0;
    la->btype = 0;
    ks_bnd_swap(la, hole);
    EXPECT_EQ(la->te0, th);
    EXPECT_EQ(hole->te0, ta);
    EXPECT_EQ(la->btype, 1);
    EXPECT_EQ(hole->btype, 0);
    for (ks_tedge *te : edges(la))
        EXPECT_EQ(te->owner, la);
    for (ks_tedge *te : edges(hole))
        EXPECT_EQ(te->owner, hole);
    ks_bnd_swap(la, hole);
    ks_face_swap(a, b);
    ks_face_swap(a, nullptr);
    ks_bnd_swap(nullptr, la);
    EXPECT_EQ(ks_check(ob(a)), 0);
    EXPECT_EQ(ks_check(ob(b)), 0);
    topotest::free_hand_face(a);
    topotest::free_hand_face(b);
}

TEST_F(LoopOps, JoiningTheOuterLoopToAHoleLeavesOneOuterLoop)
{
    ks_face *f = topotest::make_square_face_with_hole();
    ks_boundary *outer = f->ob, *hole = f->ob->next;
    ks_tedge *teA = ending_at(outer, 0, 0), *teB = ending_at(hole, 0.4, 0.4);
    ASSERT_TRUE(teA && teB);
    ks_tedge *oldA = teA->next, *oldB = teB->next;
    ks_boundary *seg = segment(f, {{0, 0}, {0.4, 0.4}});
    ks_boundary *rev = ks_cpy_rev_bnd_bseg(seg);
    ks_tedge *s = seg->te0, *r = rev->te0;
    ASSERT_EQ(ks_f_jn_bnds(seg, rev, teA, teB), 1);
    ASSERT_EQ(loops(f).size(), 1u);
    EXPECT_EQ(f->ob, outer);
    EXPECT_EQ(outer->btype, 0);
    EXPECT_EQ(outer->te0, oldA) << "te0 is teA's successor before the join";
    // teA, seg, around the hole from teB's successor to teB, rev, around
    // the outer loop.
    EXPECT_EQ(teA->next, s);
    EXPECT_EQ(s->next, oldB);
    EXPECT_EQ(teB->next, r);
    EXPECT_EQ(r->next, oldA);
    EXPECT_EQ(edges(outer).size(), 10u);
    loopfx::expect_closed_loop(outer, "joined");
    EXPECT_NEAR(uv_area(outer), 1.0 - 0.04, 1e-12);
    EXPECT_EQ(seg->te0, nullptr);
    EXPECT_EQ(rev->te0, nullptr);
    EXPECT_EQ(s->gcon, -2) << "both sides in one loop: still a slot";
    ks_db_bnd(&seg);
    ks_db_bnd(&rev);
    EXPECT_EQ(ks_check(ob(f)), 0);
    topotest::free_hand_face(f);
}

TEST_F(LoopOps, JoiningFromAHoleMakesTheHoleTheOuterLoop)
{
    // teA on the hole, teB on the outer loop: the hole's record stays and
    // becomes the face's outer loop; the old outer record goes.
    ks_face *f = topotest::make_square_face_with_hole();
    ks_boundary *hole = f->ob->next;
    ks_tedge *teA = ending_at(hole, 0.4, 0.4), *teB = ending_at(f->ob, 0, 0);
    ks_boundary *seg = segment(f, {{0.4, 0.4}, {0, 0}});
    ks_boundary *rev = ks_cpy_rev_bnd_bseg(seg);
    ASSERT_EQ(ks_f_jn_bnds(seg, rev, teA, teB), 1);
    EXPECT_EQ(f->ob, hole);
    EXPECT_EQ(hole->btype, 0);
    ASSERT_EQ(loops(f).size(), 1u);
    EXPECT_EQ(hole->next, hole);
    EXPECT_EQ(edges(hole).size(), 10u);
    loopfx::expect_closed_loop(hole, "joined into the hole");
    EXPECT_NEAR(uv_area(hole), 0.96, 1e-12);
    ks_db_bnd(&seg);
    ks_db_bnd(&rev);
    EXPECT_EQ(ks_check(ob(f)), 0);
    topotest::free_hand_face(f);
}

TEST_F(LoopOps, JoiningTwoHolesLeavesAHole)
{
    ks_boundary *outer = ks_bld_bnd(nullptr, nullptr, nullptr, 0, topotest::polygon_ring({{0, 0}, {3, 0}, {3, 1}, {0, 1}}));
    ks_boundary *h1 = ks_bld_bnd(nullptr, outer, nullptr, 1,
                                 topotest::polygon_ring({{0.4, 0.4}, {0.4, 0.6}, {0.6, 0.6}, {0.6, 0.4}}));
    ks_boundary *h2 = ks_bld_bnd(nullptr, h1, nullptr, 1,
                                 topotest::polygon_ring({{2.4, 0.4}, {2.4, 0.6}, {2.6, 0.6}, {2.6, 0.4}}));
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, topotest::plane(0, 3, 0, 1), 0, 0, outer);
    (void)h2;
    ks_tedge *teA = ending_at(h1, 0.6, 0.4), *teB = ending_at(h2, 2.4, 0.4);
    ASSERT_TRUE(teA && teB);
    ks_boundary *seg = segment(f, {{0.6, 0.4}, {2.4, 0.4}});
    ks_boundary *rev = ks_cpy_rev_bnd_bseg(seg);
    ASSERT_EQ(ks_f_jn_bnds(seg, rev, teA, teB), 1);
    std::vector<ks_boundary *> ls = loops(f);
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_EQ(ls[0], outer);
    EXPECT_EQ(ls[1], h1);
    EXPECT_EQ(h1->btype, 1);
    EXPECT_EQ(edges(h1).size(), 10u);
    loopfx::expect_closed_loop(h1, "joined holes");
    EXPECT_NEAR(uv_area(h1), -0.08, 1e-12);
    // A join within one loop is no join.
    EXPECT_EQ(ks_f_jn_bnds(seg, rev, teA, teA->next), 0);
    ks_db_bnd(&seg);
    ks_db_bnd(&rev);
    EXPECT_EQ(ks_check(ob(f)), 0);
    topotest::free_hand_face(f);
}

TEST_F(LoopOps, ASlotOffALoopFollowsTheEdgeItLeaves)
{
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    ks_tedge *te = ending_at(f->ob, 0, 0);
    ks_tedge *after = te->next;
    ks_boundary *seg = segment(f, {{0, 0}, {0.3, 0.2}, {0.5, 0.5}});
    ks_boundary *rev = ks_cpy_rev_bnd_bseg(seg);
    ks_tedge *s0 = seg->te0, *s1 = seg->te0->prev, *r0 = rev->te0, *r1 = rev->te0->prev;
    ASSERT_EQ(ks_f_add_bnd_slot(seg, rev, te), 1);
    EXPECT_EQ(te->next, s0);
    EXPECT_EQ(s1->next, r0);
    EXPECT_EQ(r1->next, after);
    EXPECT_EQ(edges(f->ob).size(), 8u);
    loopfx::expect_closed_loop(f->ob, "slot");
    EXPECT_NEAR(uv_area(f->ob), 1.0, 1e-12) << "a slot encloses nothing";
    EXPECT_EQ(seg->te0, nullptr);
    EXPECT_EQ(rev->te0, nullptr);
    EXPECT_EQ(ks_f_add_bnd_slot(seg, rev, te), 0) << "empty runs";
    ks_db_bnd(&seg);
    ks_db_bnd(&rev);
    EXPECT_EQ(ks_check(ob(f)), 0);
    topotest::free_hand_face(f);
}

TEST_F(LoopOps, ASlotLoopBecomesAnInnerLoopOfTheFace)
{
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    ks_boundary *seg = segment(f, {{0.3, 0.5}, {0.7, 0.5}});
    ks_boundary *rev = ks_cpy_rev_bnd_bseg(seg);
    ASSERT_EQ(ks_f_add_slot_loop(f, seg, rev), 1);
    std::vector<ks_boundary *> ls = loops(f);
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_EQ(ls[1], seg);
    EXPECT_EQ(seg->owner, f);
    EXPECT_EQ(seg->btype, 1);
    EXPECT_EQ(edges(seg).size(), 2u);
    loopfx::expect_closed_loop(seg, "slot loop");
    EXPECT_EQ(rev->te0, nullptr);
    for (ks_tedge *te : edges(seg))
        EXPECT_EQ(te->gcon, -2);
    EXPECT_EQ(ks_f_add_slot_loop(nullptr, seg, rev), 0);
    ks_db_bnd(&rev);
    // A slot loop encloses nothing, so the class check's orientation rule
    // cannot accept it; the outer loop stays sound.
    EXPECT_NEAR(uv_area(seg), 0.0, 1e-15);
    EXPECT_EQ(ks_check(ob(f->ob)), 0);
    topotest::free_hand_face(f);
}

TEST_F(LoopOps, ANewLoopMakesANewFaceThatTakesTheHolesInsideIt)
{
    // The unit square with a hole [0.4, 0.6]^2 and another [0.05, 0.15]^2;
    // the new loop [0.2, 0.8]^2 surrounds the first only.
    ks_face *f = topotest::make_square_face_with_hole();
    ks_boundary *inner = f->ob->next;
    ks_boundary *far = ks_bld_bnd(nullptr, f->ob, f, 1,
                                  topotest::polygon_ring({{0.05, 0.05}, {0.05, 0.15}, {0.15, 0.15}, {0.15, 0.05}}));
    ks_boundary *ccw = segment(f, {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}, {0.2, 0.2}}, 0);
    ks_boundary *cw = ks_cpy_rev_bnd_bseg(ccw);
    ASSERT_EQ(cw->btype, 1);
    int err = 0;
    ASSERT_EQ(ks_f_spl_new_loop_t(f, cw, ccw, 0, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(loopfx::faces(f).size(), 2u);
    ks_face *nf = f->next;
    std::vector<ks_boundary *> lf = loops(f), ln = loops(nf);
    ASSERT_EQ(lf.size(), 3u);
    EXPECT_EQ(lf[1], far);
    EXPECT_EQ(lf[2], cw);
    ASSERT_EQ(ln.size(), 2u);
    EXPECT_EQ(ln[0], ccw);
    EXPECT_EQ(ln[1], inner);
    EXPECT_EQ(inner->owner, nf);
    EXPECT_EQ(ccw->owner, nf);
    for (ks_tedge *te : edges(cw)) {
        EXPECT_EQ(te->gcon, 1);
        EXPECT_EQ(te->twin->gcon, 1);
        EXPECT_EQ(te->twin->owner, ccw);
    }
    EXPECT_EQ(nf->flipnorm, f->flipnorm);
    EXPECT_NE(nf->srf, f->srf);
    ASSERT_NE(nf->box, nullptr) << "the new face's box is its surface's";
    EXPECT_EQ(ks_check(ob(f)), 0);
    EXPECT_EQ(ks_check(ob(nf)), 0);
    // Areas: the pieces add up to the original.
    double a = 0.0;
    for (ks_face *g : loopfx::faces(f))
        for (ks_boundary *b : loops(g))
            a += uv_area(b);
    EXPECT_NEAR(a, 1.0 - 0.04 - 0.01, 1e-12);
    loopfx::free_faces(f);
}

TEST_F(LoopOps, ANewLoopWithShrinkTrimsTheNewSurface)
{
    ks_face *f = topotest::polygon_face({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 0, 0, 4, 0, 4);
    ks_boundary *ccw = segment(f, {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}, 0);
    ks_boundary *cw = ks_cpy_rev_bnd_bseg(ccw);
    int err = 0;
    ASSERT_EQ(ks_f_spl_new_loop(f, cw, ccw, &err), 1);
    ks_face *nf = f->next;
    double d[4];
    ASSERT_EQ(ks_domain(ob(nf->srf), d), 0);
    // (u0, v0, u1, v1)
    EXPECT_LE(d[0], 1.0);
    EXPECT_LE(d[1], 1.0);
    EXPECT_GE(d[2], 2.0);
    EXPECT_GE(d[3], 2.0);
    EXPECT_LT(d[2] - d[0], 4.0) << "trimmed";
    EXPECT_EQ(ks_check(ob(nf)), 0);
    loopfx::free_faces(f);
}

TEST_F(LoopOps, ANewLoopRefusedLeavesTheFaceAsItWas)
{
    for (long k = 0;; ++k) {
        ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
        ks_boundary *ccw = segment(f, {{0.2, 0.2}, {0.8, 0.2}, {0.8, 0.8}, {0.2, 0.8}, {0.2, 0.2}}, 0);
        ks_boundary *cw = ks_cpy_rev_bnd_bseg(ccw);
        mem.fail_once(k);
        int err = 0;
        const int r = ks_f_spl_new_loop_t(f, cw, ccw, 1, &err);
        const bool refused = mem.refusals() > 0;
        if (refused && r == 0) {
            EXPECT_EQ(err, 2) << k;
            EXPECT_EQ(loopfx::faces(f).size(), 1u) << k;
            EXPECT_EQ(loops(f).size(), 1u) << k;
            EXPECT_EQ(ks_check(ob(f)), 0) << k;
            ks_db_bnd(&ccw);
            ks_db_bnd(&cw);
        } else {
            EXPECT_EQ(r, 1) << k;
            EXPECT_EQ(loopfx::faces(f).size(), 2u) << k;
        }
        loopfx::free_faces(f);
        if (!refused)
            break;
    }
    int err = 0;
    EXPECT_EQ(ks_f_spl_new_loop_t(nullptr, nullptr, nullptr, 0, &err), 0);
    EXPECT_EQ(err, 2);
}

TEST_F(LoopOps, ANewLoopRefusedNeverLeavesTheNewSurfaceUntrimmed)
{
    // The shrink reads the outer loop's box, made on demand: a refusal
    // there must fail the call, not leave the new surface whole.  Each run
    // is refused its k-th allocation; one that still answers 1 must have
    // trimmed exactly as the unrefused run.
    // Refuses allocation k of the call alone (none for k < 0); answers the
    // call's result and whether a refusal was met.
    auto run = [this](long k, double *dom, bool *refused) {
        ks_face *f = topotest::polygon_face({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 0, 0, 4, 0, 4);
        ks_boundary *ccw = segment(f, {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}, 0);
        ks_boundary *cw = ks_cpy_rev_bnd_bseg(ccw);
        int err = 0;
        mem.fail_once(k);
        const int r = ks_f_spl_new_loop_t(f, cw, ccw, 1, &err);
        *refused = mem.refusals() > 0;
        mem.fail_once(-1);
        if (r == 1) {
            EXPECT_EQ(ks_domain(ob(f->next->srf), dom), 0);
        } else {
            EXPECT_EQ(err, 2);
            EXPECT_EQ(loopfx::faces(f).size(), 1u);
            ks_db_bnd(&ccw);
            ks_db_bnd(&cw);
        }
        loopfx::free_faces(f);
        return r;
    };
    double want[4];
    bool refused = false;
    ASSERT_EQ(run(-1, want, &refused), 1);
    ASSERT_LT(want[2] - want[0], 4.0) << "the unrefused run trims";
    long failed = 0;
    for (long k = 0;; ++k) {
        double got[4] = {0, 0, 0, 0};
        const int r = run(k, got, &refused);
        if (!refused) {
            EXPECT_EQ(r, 1);
            break;
        }
        if (r == 0) {
            ++failed;
            continue;
        }
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(got[i], want[i]) << "allocation " << k << " refused, bound " << i;
    }
    EXPECT_GT(failed, 0);
}

TEST_F(LoopOps, ANewLoopWithAPcurveWithoutABoxStillSplitsAndTrims)
{
    // A pcurve in power form has no box, for want of control points rather
    // than of memory; the outer loop's box passes over it.  The split with
    // shrink must go on and trim the new surface as the same square with
    // every pcurve boxable does (its other three sides span the same box).
    auto run = [](bool power, double *dom, int *err) {
        ks_face *f = topotest::polygon_face({{0, 0}, {4, 0}, {4, 4}, {0, 4}}, 0, 0, 4, 0, 4);
        ks_boundary *ccw = segment(f, {{1, 1}, {2, 1}, {2, 2}, {1, 2}, {1, 1}}, 0);
        ks_boundary *cw = ks_cpy_rev_bnd_bseg(ccw);
        if (power) {
            ks_curve *pc = ccw->te0->pedge;
            EXPECT_NE(ks_bs_Bez_to_pow(pc->bs0), nullptr);
            ks_boxdel(ob(pc->bs0));
            ks_boxdel(ob(pc));
            EXPECT_EQ(ks_box(ob(pc)), nullptr) << "a power-form pcurve has no box";
        }
        *err = 0;
        const int r = ks_f_spl_new_loop_t(f, cw, ccw, 1, err);
        if (r == 1) {
            EXPECT_EQ(ks_domain(ob(f->next->srf), dom), 0);
        } else {
            ks_db_bnd(&ccw);
            ks_db_bnd(&cw);
        }
        loopfx::free_faces(f);
        return r;
    };
    double want[4], got[4] = {0, 0, 0, 0};
    int err = 0;
    ASSERT_EQ(run(false, want, &err), 1);
    ASSERT_LT(want[2] - want[0], 4.0) << "the plain run trims";
    EXPECT_EQ(run(true, got, &err), 1);
    EXPECT_EQ(err, 0);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(got[i], want[i]) << "bound " << i;
}

} // namespace
