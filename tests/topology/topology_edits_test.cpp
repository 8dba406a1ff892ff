// Destructors of topology records, walks along a loop, the faces of a
// shell, dividing a trimming edge with its twin, face tolerances and the
// preparation of a loop's pedges.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "mapping/edges/pedge_parameter.h"
#include "topology/records/face_settings.h"
#include "object/topology/tedge_accessors.h"
#include "topology/splitting/tedge_division.h"
#include "object/topology/tedge_queries.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace {

// A face ring of n unit squares, each with its own loop.
ks_face *face_ring(int n)
{
    ks_face *first = nullptr;
    for (int i = 0; i < n; ++i) {
        ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
        if (first) { // splice f's ring of one before first
            f->next = first;
            f->prev = first->prev;
            first->prev->next = f;
            first->prev = f;
        } else {
            first = f;
        }
    }
    return first;
}

// The pedge of te, mapped through the plane (u, v, 0) at the pedge's
// parameter s, against te's 3-D curve at the matching edge parameter.
void expect_pedge_on_edge(ks_tedge *te, double s)
{
    ks_curve *e = ks_edge_of_te(te);
    const std::vector<double> uv = topotest::point_at(te->pedge, s, 2);
    const std::vector<double> P = topotest::point_at(e, te->revedge == 1 ? -s : s, 3);
    EXPECT_NEAR(uv[0], P[0], 1e-12);
    EXPECT_NEAR(uv[1], P[1], 1e-12);
}

int edge_count(ks_face *f)
{
    int n = 0;
    for (ks_tedge *t : topotest::edges_of(f))
        n += ks_edge_of_te(t) != nullptr;
    return n;
}

} // namespace

// ------------------------------------------------------------ destructors

TEST(TopologyDestructors, FaceRingIsFreedWholeAndThePointerKept)
{
    KsCountingMemory mem;
    ks_face *ring = face_ring(3);
    ks_face *kept = ring;
    EXPECT_EQ(ks_db_face_l(&ring), 0);
    EXPECT_EQ(ring, kept);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    ks_face *none = nullptr;
    EXPECT_EQ(ks_db_face_l(&none), 0);
    EXPECT_EQ(ks_db_face_l(nullptr), 0);
    EXPECT_EQ(ks_db_te_l(nullptr), 0);

    // A shell's ring: the shell is left without faces.
    ks_face *faces = face_ring(2);
    ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, 0, faces);
    ks_db_face_l(&faces);
    EXPECT_EQ(sh->face0, nullptr);
    ks_ob *s = sh;
    ks_delete(&s);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(TopologyDestructors, BrokenRingsAreFreedOnceEach)
{
    KsCountingMemory mem;
    // A stray cycle: a -> prev c -> prev b -> prev c ...
    ks_face *a = face_ring(3);
    ks_face *b = a->next, *c = b->next;
    b->prev = c;
    ks_db_face_l(&a);
    EXPECT_EQ(mem.live(), 0u);
    // A null link: the walk ends there.
    ks_face *d = face_ring(2);
    ks_face *e = d->next;
    e->prev = nullptr;
    ks_db_face_l(&d);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(TopologyDestructors, TedgeRingAndSingleRecords)
{
    KsCountingMemory mem;
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    ks_tedge *second = f->ob->te0->next;
    ks_db_te_l(&second);
    EXPECT_NE(second, nullptr); // the caller's pointer is kept
    EXPECT_EQ(f->ob->te0, nullptr);
    ks_boundary *bnd = f->ob;
    EXPECT_EQ(ks_db_bnd(&bnd), 0);
    EXPECT_EQ(bnd, nullptr);
    EXPECT_EQ(f->ob, nullptr);
    EXPECT_EQ(ks_db_face(&f), 0);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(ks_db_face(&f), 0);
    EXPECT_EQ(mem.live(), 0u);

    // A single edge: its loop moves on to the next one.
    ks_face *g = topotest::polygon_face(topotest::unit_square_ccw());
    ks_tedge *first = g->ob->te0, *next = first->next;
    EXPECT_EQ(ks_db_te(&first), 0);
    EXPECT_EQ(first, nullptr);
    EXPECT_EQ(g->ob->te0, next);
    next->prev = next->next->next; // close the ring that the delete cut
    next->next->next->next = next;
    ks_db_face(&g);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(TopologyDestructors, SharedEdgePassesToTheLivingTwin)
{
    KsCountingMemory mem;
    {
        topotest::TwinPair p;
        ks_curve *shared = p.a->edge;
        p.b->gcon = 1;
        ks_tedge *a = p.a;
        ks_db_te(&a);
        EXPECT_EQ(a, nullptr);
        EXPECT_EQ(p.fa->ob->te0, nullptr);
        EXPECT_EQ(p.b->edge, shared);
        EXPECT_EQ(p.b->twin, nullptr);
        EXPECT_EQ(p.b->gcon, -1);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------------------ walks

TEST(TedgeWalks, NextAndPreviousEdgesWithCurvesFollowTheFaceOrientation)
{
    KsCountingMemory mem;
    for (int flip = 0; flip < 2; ++flip) {
        SCOPED_TRACE(flip);
        ks_face *f = topotest::polygon_face({{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0.5}});
        f->flipnorm = flip;
        ks_tedge *t0 = f->ob->te0, *t1 = t0->next, *t2 = t1->next, *t3 = t2->next, *t4 = t3->next;
        ASSERT_NE(t1->edge, nullptr);
        ks_ob *gone = t1->edge;
        ks_delete(&gone);
        t1->edge = nullptr;
        gone = t4->edge;
        ks_delete(&gone);
        t4->edge = nullptr;
        // Along next (or prev when flipped) t1 and t4 are skipped.
        EXPECT_EQ(ks_te_next_true(t0), flip ? t3 : t2);
        EXPECT_EQ(ks_te_prev_true(t0), flip ? t2 : t3);
        EXPECT_EQ(ks_te_next_true(t2), flip ? t0 : t3);
        // A break ends the walk where it stopped.
        ks_tedge *saved = t1->next;
        t1->next = nullptr;
        if (!flip) {
            EXPECT_EQ(ks_te_next_true(t0), t1);
        }
        t1->next = saved;
        topotest::free_hand_face(f);
    }
    // Around a loop with a single curve the walk comes back.
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    for (ks_tedge *t : {f->ob->te0->next, f->ob->te0->next->next, f->ob->te0->prev}) {
        ks_ob *gone = t->edge;
        ks_delete(&gone);
        t->edge = nullptr;
    }
    EXPECT_EQ(ks_te_next_true(f->ob->te0), f->ob->te0) << edge_count(f);
    EXPECT_EQ(ks_te_prev_true(f->ob->te0), f->ob->te0);
    topotest::free_hand_face(f);
    // No face, no answer.
    ks_tedge *lone = topotest::tedge(topotest::line({0, 0}, {1, 0}), topotest::line({0, 0, 0}, {1, 0, 0}));
    EXPECT_EQ(ks_te_next_true(lone), nullptr);
    EXPECT_EQ(ks_te_next_true(nullptr), nullptr);
    ks_db_te(&lone);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(TedgeWalks, FacesOfAShellAndTheSurfaceOfAFace)
{
    topotest::CubeShell cube;
    ks_face *f = cube.shell->face0;
    for (int i = 1; i <= 6; ++i, f = f->next)
        EXPECT_EQ(ks_face_no_sh(i, cube.shell), f) << i;
    EXPECT_EQ(ks_face_no_sh(7, cube.shell), nullptr);
    EXPECT_EQ(ks_face_no_sh(0, cube.shell), nullptr);
    EXPECT_EQ(ks_face_no_sh(-3, cube.shell), nullptr);
    EXPECT_EQ(ks_face_no_sh(1, nullptr), nullptr);
    EXPECT_EQ(ks_srf_of_face(cube.shell->face0), cube.shell->face0->srf);
    EXPECT_EQ(ks_srf_of_face(nullptr), nullptr);
}

// --------------------------------------------------------------- division

TEST(TedgeDivide, DividingEitherTwinSplitsBoth)
{
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(side);
        KsCountingMemory mem;
        topotest::TwinPair p; // a: revedge 0, holds the line; b: revedge 1
        ks_tedge *te = side == 0 ? p.a : p.b;
        int err = 7;
        ASSERT_EQ(ks_te_divide(te, 0.25, &err), 1);
        EXPECT_EQ(err, 0);
        // a's new edge comes before it, b's (reversed) after it.
        ks_tedge *na = p.a->prev, *nb = p.b->next;
        ASSERT_NE(na, p.a);
        ASSERT_NE(nb, p.b);
        EXPECT_EQ(na->next, p.a);
        EXPECT_EQ(p.a->next, na);
        EXPECT_EQ(nb->prev, p.b);
        EXPECT_EQ(na->owner, p.a->owner);
        EXPECT_EQ(nb->owner, p.b->owner);
        EXPECT_EQ(na->twin, nb);
        EXPECT_EQ(nb->twin, na);
        EXPECT_EQ(p.a->twin, p.b);
        for (ks_tedge *t : {p.a, p.b, na, nb})
            EXPECT_EQ(t->gcon, -1);
        EXPECT_EQ(nb->revedge, 1);
        EXPECT_EQ(na->revedge, 0);
        // The curve pieces stay with a's side.
        ASSERT_NE(p.a->edge, nullptr);
        ASSERT_NE(na->edge, nullptr);
        EXPECT_EQ(p.b->edge, nullptr);
        EXPECT_EQ(nb->edge, nullptr);
        EXPECT_EQ(topotest::domain_of(na->edge), std::vector<double>({0.0, 0.25}));
        EXPECT_EQ(topotest::domain_of(p.a->edge), std::vector<double>({0.25, 1.0}));
        EXPECT_EQ(topotest::domain_of(na->pedge), std::vector<double>({0.0, 0.25}));
        EXPECT_EQ(topotest::domain_of(p.a->pedge), std::vector<double>({0.25, 1.0}));
        EXPECT_EQ(topotest::domain_of(nb->pedge), std::vector<double>({-0.25, 0.0}));
        EXPECT_EQ(topotest::domain_of(p.b->pedge), std::vector<double>({-1.0, -0.25}));
        for (ks_tedge *t : {p.a, p.b, na, nb}) {
            const std::vector<double> d = topotest::domain_of(t->pedge);
            for (double w : {0.0, 0.3, 1.0})
                expect_pedge_on_edge(t, d[0] + w * (d[1] - d[0]));
        }
    }
}

TEST(TedgeDivide, NothingToSplitAndRefusedMemory)
{
    KsCountingMemory mem;
    topotest::TwinPair p;
    int warm = 0;
    ks_te_divide(p.a, 0.0, &warm); // the curve's cached data is made once
    const long before = mem.allocations();
    for (double t : {0.0, 1.0, -0.5, 1.5, 1e-12}) {
        int err = 7;
        EXPECT_EQ(ks_te_divide(p.a, t, &err), 0) << t;
        EXPECT_EQ(err, 0) << t;
        EXPECT_EQ(mem.allocations(), before) << t;
    }
    int err = 0;
    EXPECT_EQ(ks_te_divide(p.a, NAN, &err), 0);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_te_divide(nullptr, 0.5, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(mem.allocations(), before);
    EXPECT_EQ(p.a->next, p.a);
    EXPECT_EQ(p.a->gcon, -1);

    // Each allocation refused in turn: a failure with everything as it was.
    for (long k = 0;; ++k) {
        topotest::TwinPair q;
        q.a->gcon = 2;
        q.b->gcon = 2;
        ks_curve *edge = q.a->edge, *pa = q.a->pedge, *pb = q.b->pedge;
        // The searches cache data on the curves and surfaces (freed with them)
        // on their first run; that run is had here.
        double tp = 0.0, tpt = 0.0;
        ASSERT_EQ(rma_pedge_t_at_edge_t(q.a, 0.5, &tp, &tpt), 0);
        const size_t live = mem.live();
        const long refused = mem.refusals();
        mem.fail_once(k);
        err = 0;
        const int r = ks_te_divide(q.a, 0.5, &err);
        if (mem.refusals() == refused) {
            EXPECT_EQ(r, 1);
            mem.fail_from(-1);
            break;
        }
        mem.fail_from(-1);
        if (r == 1) { // a refusal some callee absorbed: the split must be whole
            EXPECT_EQ(err, 0) << k;
            EXPECT_NE(q.a->prev, q.a) << k;
            EXPECT_EQ(q.a->prev->twin, q.b->next) << k;
            EXPECT_EQ(topotest::domain_of(q.b->pedge), std::vector<double>({-1.0, -0.5})) << k;
            mem.forget_released();
            continue;
        }
        EXPECT_EQ(r, 0) << k;
        EXPECT_EQ(err, 1) << k;
        EXPECT_EQ(mem.live(), live) << k;
        EXPECT_EQ(q.a->next, q.a) << k;
        EXPECT_EQ(q.b->next, q.b) << k;
        EXPECT_EQ(q.a->edge, edge) << k;
        EXPECT_EQ(q.a->pedge, pa) << k;
        EXPECT_EQ(q.b->pedge, pb) << k;
        EXPECT_EQ(q.a->gcon, 2) << k;
        mem.forget_released();
        ASSERT_LT(k, 10000);
    }
}

// -------------------------------------------------- tolerances and mono

TEST(FaceSettings, ToleranceCoversTheGapsBetweenEdges)
{
    KsCountingMemory mem;
    const double g = 0.01;
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    EXPECT_EQ(ks_face_calc_tolerance(f, 1e-6), 1e-6); // closed: nothing to cover
    // Move the third edge's curve off by g: two gaps of g.
    ks_tedge *t2 = f->ob->te0->next->next;
    const double V[3] = {0, g, 0};
    ASSERT_EQ(ks_translate(t2->edge, V), 0);
    struct Case {
        double tol, expected;
    };
    for (const Case &c : {Case{1e-6, 2 * g}, Case{0.5 * g, 2 * g}, Case{0.05, 0.05}})
        EXPECT_NEAR(ks_face_calc_tolerance(f, c.tol), c.expected, 1e-15) << c.tol;
    EXPECT_EQ(ks_face_calc_tolerance(nullptr, 0.25), 0.25);
    // An edge without pedge ends the walk with the value reached.
    ks_curve *pe = t2->pedge;
    t2->pedge = nullptr;
    EXPECT_EQ(ks_face_calc_tolerance(f, 1e-6), 1e-6);
    t2->pedge = pe;

    ks_set_face_tol(f, 0.125, 0.25);
    for (ks_tedge *t : topotest::edges_of(f)) {
        EXPECT_EQ(t->e_tol, 0.125);
        EXPECT_EQ(t->pe_tol, 0.25);
    }
    ks_set_face_tol(nullptr, 1, 1);
    topotest::free_hand_face(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceSettings, OnlyUnpreparedEdgesArePreparedAndTheBoxDropped)
{
    KsCountingMemory mem;
    ks_face *f = topotest::make_square_face_with_hole();
    std::vector<ks_tedge *> all = topotest::edges_of(f);
    ASSERT_EQ(all.size(), 8u);
    for (ks_tedge *t : all)
        t->mono = 0;
    f->ob->te0->mono = 1;
    ASSERT_NE(ks_box(f->ob), nullptr);
    ASSERT_NE(f->ob->box, nullptr);
    int err = 7;
    EXPECT_EQ(ks_set_bnd_mono(f->ob, &err), 3);
    EXPECT_EQ(err, 0);
    ASSERT_NE(f->ob->box, nullptr);
    EXPECT_GT(f->ob->box->min[0], f->ob->box->max[0]) << "dropped: empty until asked for";
    ASSERT_NE(ks_box(f->ob), nullptr);
    EXPECT_LE(f->ob->box->min[0], f->ob->box->max[0]);
    EXPECT_EQ(ks_set_bnd_mono(f->ob, &err), 0);
    EXPECT_LE(f->ob->box->min[0], f->ob->box->max[0]) << "nothing prepared: the box stays";
    EXPECT_EQ(ks_set_face_mono(f, &err), 4); // the hole's edges
    EXPECT_EQ(err, 0);
    for (ks_tedge *t : topotest::edges_of(f))
        EXPECT_EQ(t->mono, 1);
    EXPECT_EQ(ks_set_face_mono(f, &err), 0);
    EXPECT_EQ(ks_set_bnd_mono(nullptr, &err), 0);
    EXPECT_EQ(ks_set_face_mono(nullptr, &err), 0);
    topotest::free_hand_face(f);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FaceSettings, AFailedPreparationStopsWithZero)
{
    KsCountingMemory mem;
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    for (ks_tedge *t : topotest::edges_of(f))
        t->mono = 0;
    // The u-max side bulges out in u: its pedge must be divided, which needs
    // memory; every allocation is refused.
    ks_tedge *t1 = f->ob->te0->next;
    ks_ob *old = t1->pedge;
    ks_delete(&old);
    t1->pedge = topotest::curve(2, 0, 1, {{1, 0}, {1.5, 0.5}, {1, 1}});
    int err = 0;
    mem.fail_from(0);
    EXPECT_EQ(ks_set_bnd_mono(f->ob, &err), 0);
    EXPECT_NE(err, 0);
    EXPECT_EQ(f->ob->te0->mono, 1) << "prepared before the failure";
    EXPECT_EQ(t1->mono, 0);
    err = 0;
    EXPECT_EQ(ks_set_face_mono(f, &err), 0);
    EXPECT_NE(err, 0);
    mem.fail_from(-1);
    err = 0;
    EXPECT_EQ(ks_set_face_mono(f, &err), 3);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(t1->mono, 1);
    topotest::free_hand_face(f);
    EXPECT_EQ(mem.live(), 0u);
}
