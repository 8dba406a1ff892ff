// Chains of new edges joined at vertices: an end alone at its vertex takes
// the old edge arriving (start) or leaving (end) in loop order, whichever
// old edge it named and whatever the face's flip; several ends at a vertex
// are ordered about it and either attached or joined; loops left open
// inside a face are closed; ends without old edge fail or are counted;
// refused memory fails without leaks.
#include <gtest/gtest.h>

#include <vector>

#include "boolean/shell_ops/face_trimming.h"
#include "boolean/shell_ops/segment_combination.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "object/surface/surface_record.h"
#include "shell_ops_fixtures.h"
#include "surface_fixtures.h"

using shops::chain;
using shops::entry;
using shops::FlatShell;
using shops::Pt;
using shops::Step;

namespace {

// The hexagon (0,0) (0.5,0) (1,0) (1,1) (0.5,1) (0,1) over [0, 1]^2: edges
// e[0] .. e[5] run from corner i to corner i + 1.
struct Hexagon {
    FlatShell sh;
    ks_face *f;
    std::vector<Pt> c = {{0, 0}, {0.5, 0}, {1, 0}, {1, 1}, {0.5, 1}, {0, 1}};
    std::vector<ks_tedge *> e;
    explicit Hexagon(int flip = 0)
    {
        f = sh.add(c, 0, 1, 0, 1, flip);
        for (size_t i = 0; i < c.size(); ++i)
            e.push_back(sh.side(c[i], c[(i + 1) % c.size()]));
    }
};

struct Ref {
    int edge; // index into the hexagon's edges
    double t;
};

} // namespace

// A chain across the face, from (0.5, 0) up to (0.5, 1): whichever of the
// two old edges at each vertex the chain names, the start takes e0 (which
// arrives at (0.5, 0)) and the end e4 (which leaves (0.5, 1)); the face's
// flip changes the true ends and the table alike, so the answer stays.
TEST(SegmentCombination, LoneEndsTakeTheArrivingAndLeavingOldEdges)
{
    const Ref starts[] = {{1, 0.0}, {0, 1.0}};
    const Ref ends[] = {{3, 1.0}, {4, 0.0}};
    for (int flip = 0; flip < 2; ++flip)
        for (const Ref &s : starts)
            for (const Ref &en : ends) {
                Hexagon h(flip);
                ks_tesegl *c = chain({{{0.5, 0}, {0.5, 1}, 1, 2}});
                c->tedl0->ote0 = h.e[size_t(s.edge)];
                c->tedl0->t0 = s.t;
                c->tedl1->ote1 = h.e[size_t(en.edge)];
                c->tedl1->t1 = en.t;
                ks_ftes *list = entry(h.f, {c});
                int open = 0, err = 0;
                EXPECT_EQ(ks_te_segs_comb(&list, &open, &err), 0);
                EXPECT_EQ(err, 0);
                EXPECT_EQ(open, 0);
                EXPECT_EQ(c->tedl0->ote0, h.e[0]) << flip << " " << s.edge << " " << en.edge;
                EXPECT_EQ(c->tedl1->ote1, h.e[4]) << flip << " " << s.edge << " " << en.edge;
                ks_db_ftes(&list, 1);
            }
}

TEST(SegmentCombination, EmptyListAnswersWhetherOpenEndsWerePermitted)
{
    ks_ftes *list = nullptr;
    int err = 0;
    int open = 1;
    EXPECT_EQ(ks_te_segs_comb(&list, &open, &err), 1);
    EXPECT_EQ(open, 0);
    open = 0;
    EXPECT_EQ(ks_te_segs_comb(&list, &open, &err), 0);
    EXPECT_EQ(ks_te_segs_comb(nullptr, &open, &err), 0);
    EXPECT_EQ(err, 0);
}

// An end at a vertex with no old edge: a failure at location 4 in a boolean
// (open ends not permitted), a counted open end otherwise.
TEST(SegmentCombination, EndWithoutOldEdge)
{
    {
        Hexagon h;
        ks_tesegl *c = chain({{{0.5, 0}, {0.5, 0.5}, 1, 2}});
        c->tedl0->ote0 = h.e[1];
        c->tedl0->t0 = 0.0;
        ks_ftes *list = entry(h.f, {c});
        ErrorLog log;
        int open = 0, err = 0;
        EXPECT_EQ(ks_te_segs_comb(&list, &open, &err), 0);
        EXPECT_EQ(err, 1);
        EXPECT_EQ(ErrorLog::routine, 7732);
        EXPECT_EQ(ErrorLog::location, 4);
        EXPECT_EQ(ErrorLog::kind, 904);
        ks_db_ftes(&list, 1);
    }
    {
        Hexagon h;
        ks_tesegl *c = chain({{{0.5, 0.25}, {0.5, 0.5}, 1, 2}});
        ks_ftes *list = entry(h.f, {c});
        int open = 1, err = 0;
        EXPECT_EQ(ks_te_segs_comb(&list, &open, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(open, 2);
        EXPECT_EQ(c->tedl0->ote0, nullptr);
        EXPECT_EQ(c->tedl1->ote1, nullptr);
        ks_db_ftes(&list, 1);
    }
}

// A triangle left as an open run (first start and last end at one vertex)
// is closed into a ring, records and edges alike.
TEST(SegmentCombination, ClosesALoopLeftOpen)
{
    Hexagon h;
    ks_tesegl *c = chain({{{0.25, 0.25}, {0.75, 0.25}, 1, 2},
                          {{0.75, 0.25}, {0.5, 0.75}, 2, 3},
                          {{0.5, 0.75}, {0.25, 0.25}, 3, 1}});
    ks_ftes *list = entry(h.f, {c});
    int open = 0, err = 0;
    EXPECT_EQ(ks_te_segs_comb(&list, &open, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(c->tedl1->next, c->tedl0);
    EXPECT_EQ(c->tedl0->prev, c->tedl1);
    EXPECT_EQ(c->tedl1->te->next, c->tedl0->te);
    EXPECT_EQ(c->tedl0->te->prev, c->tedl1->te);
    ks_db_ftes(&list, 1);
}

// Two chains that meet at a vertex inside the face are joined, and the
// joined run, now starting and ending at one vertex, closes.
TEST(SegmentCombination, JoinsChainsMeetingInsideTheFace)
{
    Hexagon h;
    ks_tesegl *a = chain({{{0.25, 0.25}, {0.75, 0.25}, 1, 2}});
    ks_tesegl *b = chain({{{0.75, 0.25}, {0.5, 0.75}, 2, 3}, {{0.5, 0.75}, {0.25, 0.25}, 3, 1}});
    KS_TEDL *ra = a->tedl0, *rb0 = b->tedl0, *rb1 = b->tedl1;
    ks_ftes *list = entry(h.f, {a, b});
    int open = 0, err = 0;
    EXPECT_EQ(ks_te_segs_comb(&list, &open, &err), 0);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(shops::chains_of(list).size(), 1u);
    // One ring of the three records.
    EXPECT_EQ(ra->next, rb0);
    EXPECT_EQ(rb0->next, rb1);
    EXPECT_EQ(rb1->next, ra);
    EXPECT_EQ(ra->te->next, rb0->te);
    EXPECT_EQ(rb1->te->next, ra->te);
    ks_db_ftes(&list, 1);
}

namespace {

// Two chains touching the bottom side at (0.5, 0) from inside.  With
// through_left the path comes down from (0, 1) and goes up to (1, 1)
// (keeping the region above the V: the chains join); otherwise it comes
// down from (1, 1) and goes up to (0, 1) (keeping the two triangles by the
// bottom side: each chain attaches to the old boundary there).
struct Touch {
    Hexagon h;
    ks_tesegl *x, *y;
    ks_ftes *list;
    explicit Touch(bool through_left)
    {
        if (through_left) {
            x = chain({{{0, 1}, {0.5, 0}, 4, 5}});
            y = chain({{{0.5, 0}, {1, 1}, 5, 3}});
            x->tedl0->ote0 = h.e[5];
            x->tedl0->t0 = 0.0;
            y->tedl1->ote1 = h.e[3];
            y->tedl1->t1 = 0.0;
        } else {
            x = chain({{{1, 1}, {0.5, 0}, 3, 5}});
            y = chain({{{0.5, 0}, {0, 1}, 5, 4}});
            x->tedl0->ote0 = h.e[2];
            x->tedl0->t0 = 1.0;
            y->tedl1->ote1 = h.e[4];
            y->tedl1->t1 = 1.0;
        }
        x->tedl1->ote1 = h.e[1];
        x->tedl1->t1 = 0.0;
        y->tedl0->ote0 = h.e[0];
        y->tedl0->t0 = 1.0;
        list = entry(h.f, {x, y});
    }
    ~Touch() { ks_db_ftes(&list, 1); }
};

} // namespace

TEST(SegmentCombination, ChainsTouchingTheBoundaryAreOrderedAboutTheVertex)
{
    {
        Touch t(false);
        KS_TEDL *x1 = t.x->tedl1, *y0 = t.y->tedl0;
        int open = 0, err = 0;
        EXPECT_EQ(ks_te_segs_comb(&t.list, &open, &err), 0);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(shops::chains_of(t.list).size(), 2u);
        EXPECT_EQ(y0->ote0, t.h.e[0]); // arriving at (0.5, 0)
        EXPECT_EQ(x1->ote1, t.h.e[1]); // leaving it
        EXPECT_EQ(t.x->tedl0->ote0, t.h.e[2]);
        EXPECT_EQ(t.y->tedl1->ote1, t.h.e[5]);
        EXPECT_EQ(x1->next, nullptr);
    }
    {
        Touch t(true);
        KS_TEDL *x1 = t.x->tedl1, *y0 = t.y->tedl0;
        int open = 0, err = 0;
        EXPECT_EQ(ks_te_segs_comb(&t.list, &open, &err), 0);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(shops::chains_of(t.list).size(), 1u);
        ks_tesegl *c = t.list->tesegl;
        EXPECT_EQ(x1->next, y0);
        EXPECT_EQ(x1->te->next, y0->te);
        EXPECT_EQ(x1->ote1, nullptr);
        EXPECT_EQ(y0->ote0, nullptr);
        EXPECT_EQ(c->tedl0->ote0, t.h.e[4]);
        EXPECT_EQ(c->tedl1->ote1, t.h.e[3]);
    }
}

// Refusing each allocation in turn: the combination fails with 7732 (or a
// service gets round the refusal and the answer is the same), and what it
// changed stays freeable; the run without refusal succeeds.
TEST(SegmentCombination, RefusedAllocationsFailWithoutLeaks)
{
    for (int variant = 0; variant < 3; ++variant)
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            bool refused = false;
            {
                Touch t(variant == 1);
                if (variant == 2) {
                    // Add a loop closed inside the face to the same entry.
                    ks_tesegl *c = chain({{{0.25, 0.5}, {0.75, 0.5}, 7, 8}, {{0.75, 0.5}, {0.25, 0.5}, 8, 7}});
                    t.y->next = c;
                    c->prev = t.y;
                }
                KS_TEDL *y0 = t.y->tedl0;
                ErrorLog log;
                mem.fail_once(k);
                int open = 0, err = 0;
                ks_te_segs_comb(&t.list, &open, &err);
                refused = mem.refusals() > 0;
                if (err) {
                    EXPECT_TRUE(refused) << variant << " " << k;
                    EXPECT_EQ(ErrorLog::routine, 7732) << variant << " " << k;
                } else {
                    // A refusal that a service got round must not change the
                    // answer.
                    const size_t want[] = {2, 1, 3};
                    EXPECT_EQ(shops::chains_of(t.list).size(), want[variant]) << variant << " " << k;
                    EXPECT_EQ(y0->ote0, variant == 1 ? nullptr : t.h.e[0]) << variant << " " << k;
                }
            }
            EXPECT_EQ(mem.live(), 0u) << variant << " " << k;
            if (!refused)
                break;
        }
}

// ---------------------------------------------------------------- seams and poles

namespace {

ks_tedge *edge3(const Pt &P, const Pt &Q, ks_curve *crv, int revedge = 0, ks_tedge *twin = nullptr,
                double t0 = 0.0, double t1 = 1.0)
{
    ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, crv, 0.0, revedge, -1, 1, topotest::line(P, Q, t0, t1),
                             0.0, twin);
    if (twin)
        twin->twin = te;
    return te;
}

// Links the edges into a ring, makes the loop and the face in a shell of
// its own.
ks_face *face_of(const std::vector<ks_tedge *> &e, ks_surface *srf)
{
    for (size_t i = 0; i < e.size(); ++i) {
        e[i]->next = e[(i + 1) % e.size()];
        e[(i + 1) % e.size()]->prev = e[i];
    }
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, e[0]);
    for (ks_tedge *x : e)
        x->owner = bnd;
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, srf, 0, 0, bnd);
    ks_bld_sh(nullptr, nullptr, nullptr, 0, f);
    return f;
}

// A chain of one new edge with the given pedge and 3-D curve.
ks_tesegl *chain1(const Pt &P, const Pt &Q, ks_curve *crv, int v0, int v1, double t0 = 0.0, double t1 = 1.0)
{
    ks_tesegl *c = chain({{P, Q, v0, v1}});
    ks_tedge *te = c->tedl0->te;
    ks_ob *old = te->edge;
    ks_delete(&old);
    te->edge = crv;
    ks_ob *op = te->pedge;
    ks_delete(&op);
    te->pedge = topotest::line(P, Q, t0, t1);
    return c;
}

// The smooth tube of the topology fixtures over u in [0, 4], v in [0, 1],
// its seam edges split at v = 0.5: r1, r2 up the seam at u = 4 (holding
// the 3-D lines), l1, l2 down the seam at u = 0 (their twins).  A chain
// runs once round the tube at v = 0.5, from (0, 0.5) to (4, 0.5), both of
// its ends at one vertex.
struct SeamTube {
    ks_face *F;
    ks_tedge *r1, *r2, *l1, *l2;
    ks_ftes *list;
    SeamTube()
    {
        ks_tedge *bottom = edge3({0, 0}, {4, 0}, topotest::spline_curve(2, {0, 1, 2, 3, 4}, topotest::tube_section(0)),
                                 0, nullptr, 0, 4);
        r1 = edge3({4, 0}, {4, 0.5}, topotest::line({0, -1, 0}, {0, -1, 0.5}));
        r2 = edge3({4, 0.5}, {4, 1}, topotest::line({0, -1, 0.5}, {0, -1, 1}));
        ks_tedge *top = edge3({4, 1}, {0, 1},
                              topotest::spline_curve(2, {0, 1, 2, 3, 4}, topotest::tube_section(1, true)), 0,
                              nullptr, 0, 4);
        l1 = edge3({0, 1}, {0, 0.5}, nullptr, 1, r2, -1, 0);
        l2 = edge3({0, 0.5}, {0, 0}, nullptr, 1, r1, -1, 0);
        F = face_of({bottom, r1, r2, top, l1, l2}, topotest::smooth_tube());
        ks_tesegl *c = chain1({0, 0.5}, {4, 0.5},
                              topotest::spline_curve(2, {0, 1, 2, 3, 4}, topotest::tube_section(0.5)), 1, 1, 0, 4);
        c->tedl0->ote0 = l2;
        c->tedl0->t0 = 1.0; // on r1's line, which l2 shares
        c->tedl1->ote1 = r1;
        c->tedl1->t1 = 1.0;
        list = entry(F, {c});
    }
    ~SeamTube()
    {
        ks_db_ftes(&list, 1);
        ks_ob *s = F->owner;
        ks_delete(&s);
    }
};

} // namespace

// Both ends of the chain lie at one vertex, but on the two copies of the
// seam: each is resolved with the old edges of its own side, and the chain
// stays open from the seam at u = 0 to the seam at u = 4.
TEST(SegmentCombination, SeamSidesAreResolvedSeparately)
{
    SeamTube t;
    ks_tesegl *c = t.list->tesegl;
    int open = 0, err = 0;
    EXPECT_EQ(ks_te_segs_comb(&t.list, &open, &err), 0);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(shops::chains_of(t.list).size(), 1u);
    EXPECT_EQ(c->tedl0->ote0, t.l1); // arrives at (0, 0.5)
    EXPECT_EQ(c->tedl1->ote1, t.r2); // leaves (4, 0.5)
    EXPECT_EQ(c->tedl1->next, nullptr);
}

namespace {

// A triangle as a bilinear patch collapsed at v = 1 onto the apex
// (0.5, 1, 0).  Its loop: the bottom in three pieces b1, b2, b3 split at
// u = 0.25 and 0.75, the right side, the pole side in three pieces p1, p2,
// p3 (no 3-D curve, no twin) and the left side.  Chain A runs up u = 0.25
// to the apex, chain B down u = 0.75 from it: in 3-D both meet at the
// apex, in the parameter plane at (0.25, 1) and (0.75, 1).
struct PoleTriangle {
    ks_face *F;
    ks_tedge *b1, *b2, *b3, *p1, *p2, *p3;
    ks_tesegl *A, *B;
    ks_ftes *list;
    PoleTriangle()
    {
        ks_surface *srf = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0.5, 1, 0, 0.5, 1, 0});
        srf->polev = 2;
        auto lin = [](const Pt &a, const Pt &b) { return topotest::line(a, b); };
        b1 = edge3({0, 0}, {0.25, 0}, lin({0, 0, 0}, {0.25, 0, 0}));
        b2 = edge3({0.25, 0}, {0.75, 0}, lin({0.25, 0, 0}, {0.75, 0, 0}));
        b3 = edge3({0.75, 0}, {1, 0}, lin({0.75, 0, 0}, {1, 0, 0}));
        ks_tedge *right = edge3({1, 0}, {1, 1}, lin({1, 0, 0}, {0.5, 1, 0}));
        p1 = edge3({1, 1}, {0.75, 1}, nullptr);
        p2 = edge3({0.75, 1}, {0.25, 1}, nullptr);
        p3 = edge3({0.25, 1}, {0, 1}, nullptr);
        ks_tedge *left = edge3({0, 1}, {0, 0}, lin({0.5, 1, 0}, {0, 0, 0}));
        F = face_of({b1, b2, b3, right, p1, p2, p3, left}, srf);
        A = chain1({0.25, 0}, {0.25, 1}, lin({0.25, 0, 0}, {0.5, 1, 0}), 1, 9);
        B = chain1({0.75, 1}, {0.75, 0}, lin({0.5, 1, 0}, {0.75, 0, 0}), 9, 2);
        A->tedl0->ote0 = b2;
        A->tedl0->t0 = 0.0;
        A->tedl1->ote1 = p2; // on its pedge: it has no 3-D curve
        A->tedl1->t1 = 1.0;
        B->tedl0->ote0 = p2;
        B->tedl0->t0 = 0.0;
        B->tedl1->ote1 = b2;
        B->tedl1->t1 = 1.0;
        list = entry(F, {A, B});
    }
    ~PoleTriangle()
    {
        ks_db_ftes(&list, 1);
        ks_ob *s = F->owner;
        ks_delete(&s);
    }
};

} // namespace

// At the apex each chain end is resolved at its own parameter point: A's
// end takes p3 (leaving (0.25, 1)), B's start p1 (arriving at (0.75, 1));
// the chains stay apart.
TEST(SegmentCombination, PoleEndsAreResolvedAtTheirOwnParameterPoints)
{
    PoleTriangle t;
    int open = 0, err = 0;
    EXPECT_EQ(ks_te_segs_comb(&t.list, &open, &err), 0);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(shops::chains_of(t.list).size(), 2u);
    EXPECT_EQ(t.A->tedl0->ote0, t.b1);
    EXPECT_EQ(t.A->tedl1->ote1, t.p3);
    EXPECT_EQ(t.B->tedl0->ote0, t.p1);
    EXPECT_EQ(t.B->tedl1->ote1, t.b3);
}

TEST(SegmentCombination, SeamAndPoleRefusedAllocationsFailWithoutLeaks)
{
    for (int variant = 0; variant < 2; ++variant)
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            bool refused = false;
            {
                SeamTube s;
                PoleTriangle p;
                ks_ftes **list = variant == 0 ? &s.list : &p.list;
                ErrorLog log;
                mem.fail_once(k);
                int open = 0, err = 0;
                ks_te_segs_comb(list, &open, &err);
                refused = mem.refusals() > 0;
                if (err) {
                    EXPECT_TRUE(refused) << variant << " " << k;
                    EXPECT_EQ(ErrorLog::routine, 7732) << variant << " " << k;
                } else if (variant == 0) {
                    EXPECT_EQ(s.list->tesegl->tedl0->ote0, s.l1) << k;
                } else {
                    EXPECT_EQ(p.B->tedl0->ote0, p.p1) << k;
                }
            }
            EXPECT_EQ(mem.live(), 0u) << variant << " " << k;
            if (!refused)
                break;
        }
}

// The combined chains trim their faces: the tube keeps its upper half (left
// of the chain running round it), the seam pieces below going with the
// bottom; the triangle keeps the two strips by its sides, each ending on
// the collapsed side.
TEST(FaceTrimming, SeamAndPoleFacesAreTrimmedAlongTheirCombinedChains)
{
    {
        SeamTube t;
        int open = 0, err = 0;
        ks_te_segs_comb(&t.list, &open, &err);
        ASSERT_EQ(err, 0);
        ks_sh_trim_t(&t.list, 0, &err);
        ASSERT_EQ(err, 0);
        EXPECT_EQ(shops::faces_in(t.F->owner), 1);
        const auto loops = shops::loops_of(t.F);
        ASSERT_EQ(loops.size(), 1u);
        EXPECT_EQ(loops[0].size(), 4u);
        EXPECT_NEAR(shops::area(loops[0]), 2.0, 1e-9);
        // The seam pieces left are still twins of each other.
        EXPECT_EQ(t.r2->twin, t.l1);
        EXPECT_EQ(t.l1->twin, t.r2);
    }
    {
        PoleTriangle t;
        int open = 0, err = 0;
        ks_te_segs_comb(&t.list, &open, &err);
        ASSERT_EQ(err, 0);
        ks_sh_trim_t(&t.list, 0, &err);
        ASSERT_EQ(err, 0);
        ASSERT_EQ(shops::faces_in(t.F->owner), 2);
        for (ks_face *f : {t.F, t.F->next}) {
            const auto loops = shops::loops_of(f);
            ASSERT_EQ(loops.size(), 1u);
            EXPECT_EQ(loops[0].size(), 4u);
            EXPECT_NEAR(shops::area(loops[0]), 0.25, 1e-9);
        }
    }
}
