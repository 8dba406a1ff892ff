// The shared helpers of the closed-form face/face builders: duplicate
// removal, partner search on a closed plane curve, seam correction, point
// tables, piece lists and their conversion into new-edge rings.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean/closed_forms/crossing_order.h"
#include "boolean/closed_forms/crossing_tables.h"
#include "boolean/closed_forms/edge_on_face_removal.h"
#include "boolean/closed_forms/piece_list.h"
#include "boolean/closed_forms/seam_fix.h"
#include "closed_form_support.h"
#include "curve/conics/lines_circles.h"
#include "ks_test.h"
#include "owned_objects.h"

using namespace cftest;

namespace {

const double kTwoPi = 2.0 * M_PI;

TEST(RemDupReals, KeepsValuesMoreThanATenthOfAMicronApart)
{
    struct Case {
        std::vector<double> in, out;
    };
    const std::vector<Case> cases = {
        {{1.0, 1.0 + 1e-8, 1.0 + 2e-7}, {1.0, 1.0 + 2e-7}},
        {{}, {}},
        {{3.5}, {3.5}},
        {{0.0, 1e-7, 2e-7, 3e-7}, {0.0, 2e-7}}, // 1e-7 is not more than 1e-7
        {{-1.0, -1.0, 0.0, 0.0, 5.0}, {-1.0, 0.0, 5.0}},
    };
    for (const Case &c : cases) {
        std::vector<double> v = c.in;
        v.push_back(99.0); // a guard past the count must stay untouched
        int n = static_cast<int>(c.in.size());
        ks_rem_dup_reals(v.data(), &n);
        ASSERT_EQ(n, static_cast<int>(c.out.size()));
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(v[i], c.out[i]) << i;
        EXPECT_EQ(v[c.in.size()], 99.0);
    }
}

// A circle in the plane z = 0 about the origin; crossings on it.
struct CircleFrame {
    double O[3] = {0, 0, 0}, e1[3] = {1, 0, 0}, e2[3] = {0, 1, 0}, n[3] = {0, 0, 1};
};

ks_face *any_face() { return plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 5); }

TEST(PartnerOnClosedCurve, OwnVertexCountsAsAFullTurnAndZeroIsNotTaken)
{
    CircleFrame f;
    const double uv[2] = {0, 0};
    {
        // The start's own vertex at the same point: the full turn.
        Pair pr(any_face(), any_face());
        ks_ffxd *X = pr.add(4, {1, 0, 0}, {0, 1, 0}, -2, uv, uv);
        ks_ffxd *Y = pr.add(4, {1, 0, 0}, {0, 1, 0}, 2, uv, uv);
        double a = -1;
        EXPECT_EQ(ks_xff_f_end_cpl(X, f.O, f.e1, f.e2, f.n, 1e-6, 1e-6, pr.p, &a), Y);
        EXPECT_DOUBLE_EQ(a, kTwoPi);
    }
    {
        // Another vertex exactly at angle 0 is not taken; one at 90 degrees is,
        // ahead of the own vertex's full turn.
        Pair pr(any_face(), any_face());
        ks_ffxd *X = pr.add(4, {1, 0, 0}, {0, 1, 0}, -2, uv, uv);
        pr.add(5, {2, 0, 0}, {0, 1, 0}, 2, uv, uv);
        pr.add(4, {1, 0, 0}, {0, 1, 0}, 2, uv, uv);
        ks_ffxd *Q = pr.add(6, {0, 1, 0}, {-1, 0, 0}, 2, uv, uv);
        pr.add(7, {-1, 0, 0}, {0, -1, 0}, 2, uv, uv);
        pr.add(8, {0, 0.5, 0}, {-1, 0, 0}, -2, uv, uv); // a start: never a partner
        double a = -1;
        EXPECT_EQ(ks_xff_f_end_cpl(X, f.O, f.e1, f.e2, f.n, 1e-6, 1e-6, pr.p, &a), Q);
        EXPECT_NEAR(a, 0.5 * M_PI, 1e-15);
    }
    {
        // Only the one at angle 0: none.
        Pair pr(any_face(), any_face());
        ks_ffxd *X = pr.add(4, {1, 0, 0}, {0, 1, 0}, -2, uv, uv);
        pr.add(5, {3, 0, 0}, {0, 1, 0}, 2, uv, uv);
        double a = -1;
        EXPECT_EQ(ks_xff_f_end_cpl(X, f.O, f.e1, f.e2, f.n, 1e-6, 1e-6, pr.p, &a), nullptr);
        EXPECT_EQ(a, 0.0);
    }
}

TEST(PartnerOnClosedCurve, OnCurveTestAndAngleRange)
{
    CircleFrame f;
    const double uv[2] = {0, 0};
    struct Case {
        V3 V, dV;
        double tol;
        int on;
        double angle;
    };
    const double tiny = 1e-13;
    const std::vector<Case> cases = {
        {{1, 0, 0}, {0, 1, 0}, 1e-6, 1, 0.0},
        {{0, -1, 0}, {1, 0, 0}, 1e-6, 1, 1.5 * M_PI},
        {{1, -tiny, 0}, {0, 1, 0}, 1e-6, 1, kTwoPi - tiny},
        {{-1, -tiny, 0}, {0, 1, 0}, 1e-6, 1, M_PI + tiny},
        {{5e-7, 0, 0}, {0, 1, 0}, 1e-6, 0, 0},    // within tol of the centre
        {{1e-6, 0, 0}, {0, 1, 0}, 1e-6, 1, 0.0}, // exactly tol away: kept
        {{1, 0, 2e-6}, {0, 1, 0}, 1e-6, 0, 0},   // off the plane
        {{1, 0, 0}, {0, 0.9, 0.4359}, 1e-6, 0, 0}, // leaves the plane
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        Pair pr(any_face(), any_face());
        ks_ffxd *X = pr.add(1, c.V, c.dV, -2, uv, uv);
        double a = -7;
        EXPECT_EQ(ks_q_ffxd_on_cpl(X, f.O, f.e1, f.e2, f.n, c.tol, 1e-3, &a), c.on) << i;
        if (c.on) {
            EXPECT_GE(a, 0.0) << i;
            EXPECT_LT(a, kTwoPi) << i;
            EXPECT_NEAR(a, c.angle, 1e-12) << i;
        }
    }
}

TEST(SeamFix, ExactDomainEndsCrossTheSeamAgainstTheDirection)
{
    // An open plane patch: the correction ignores closure.
    SurfacePtr s(ks_pln_from_axes_and_box(V3{0, 0, 0}.data(), V3{1, 0, 0}.data(), V3{0, 1, 0}.data(),
                                          std::vector<double>{0, 0, 2, 3}.data()));
    struct Case {
        double uv0[2], d0[2], uv1[2], d1[2];
        double want0[2], want1[2];
    };
    const std::vector<Case> cases = {
        {{0, 1}, {-1, 0}, {1, 1}, {1, 0}, {2, 1}, {1, 1}},     // start umin running -u: umax
        {{0, 1}, {1, 0}, {1, 1}, {1, 0}, {0, 1}, {1, 1}},      // running +u: stays
        {{2, 1}, {1, 0}, {1, 1}, {1, 0}, {0, 1}, {1, 1}},      // start umax running +u: umin
        {{1, 1}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 1}},      // end umin arriving +u: umax
        {{1, 1}, {1, 0}, {2, 1}, {-1, 0}, {1, 1}, {0, 1}},     // end umax arriving -u: umin
        {{1, 0}, {0, -1}, {1, 3}, {0, -1}, {1, 3}, {1, 0}},    // v both ends
        {{1e-300, 1}, {-1, 0}, {1, 1}, {1, 0}, {1e-300, 1}, {1, 1}}, // not exact: stays
        {{0, 0}, {-1, -1}, {2, 3}, {-1, -1}, {2, 3}, {0, 0}},  // corners in both
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Case c = cases[i];
        ks_srf_uv_fix(s.get(), c.uv0, c.d0, c.uv1, c.d1);
        EXPECT_EQ(c.uv0[0], c.want0[0]) << i;
        EXPECT_EQ(c.uv0[1], c.want0[1]) << i;
        EXPECT_EQ(c.uv1[0], c.want1[0]) << i;
        EXPECT_EQ(c.uv1[1], c.want1[1]) << i;
    }
}

TEST(PointTables, RepeatedPointsTakeOneEntryAndTheCapacityHolds)
{
    const double uv[2] = {0, 0};
    Pair pr(any_face(), plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 5, 1)); // B flipped
    pr.add(3, {0, 0, 0}, {1, 0, 0}, -2, uv, uv);
    pr.add(4, {0, 0, 5e-7}, {0, 1, 0}, 2, uv, uv); // the same point within 1e-6
    pr.add(5, {1, 0, 0}, {0, 0, 1}, 2, uv, uv);
    double P[4][3], D[4][3];
    int Vid[4];
    int n = 7;
    EXPECT_EQ(ks_list_PTVid(pr.p, P, D, Vid, &n, 4), 0);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(Vid[0], 3);
    EXPECT_EQ(Vid[1], 5);
    EXPECT_EQ(D[0][0], -1.0); // the flags differ: directions negated
    EXPECT_EQ(D[1][2], -1.0);
    n = 0;
    EXPECT_EQ(ks_list_PTVid(pr.p, P, D, Vid, &n, 1), 1); // room for one
    EXPECT_EQ(n, 1);

    double Q[3][3] = {{1, 0, 0}, {9, 9, 9}, {9, 9, 9}};
    int m = 1;
    EXPECT_EQ(ks_pts_fAfBxd(pr.p, Q, &m, 3), 0);
    EXPECT_EQ(m, 2); // (1, 0, 0) was in the table already
    EXPECT_EQ(Q[1][2], 0.0);
    m = 1;
    EXPECT_EQ(ks_pts_fAfBxd(pr.p, Q, &m, 1), 1);
    EXPECT_EQ(m, 1);
}

// A straight piece evaluator: the line from (0, 0, 0) to (1, 0, 0) scaled
// by the data, for vertex ids.
int line_eval(double t, void *data, double *P, double *T)
{
    const double s = *static_cast<double *>(data);
    P[0] = s * t;
    P[1] = P[2] = 0.0;
    T[0] = 1.0;
    T[1] = T[2] = 0.0;
    return 0;
}

TEST(PointTables, VertexIdsOfPieceEndsComeFromTheTableOrTheCounter)
{
    double P[4][3] = {{1, 0, 0}}, D[4][3] = {{1, 0, 0}};
    int Vid[4] = {11};
    int n = 1, counter = 20, id0 = -1, id1 = -1;
    double scale = 1.0;
    // Start (0, 0, 0) new, end (1, 0, 0) known; run backwards: tangents negated.
    EXPECT_EQ(ks_xff_Vid_calc(1.0, 0.0, line_eval, &scale, P, D, Vid, &n, 4, &counter, &id0, &id1), 0);
    EXPECT_EQ(id0, 11);
    EXPECT_EQ(id1, 21);
    EXPECT_EQ(counter, 21);
    ASSERT_EQ(n, 2);
    EXPECT_EQ(D[1][0], -1.0);
    // A piece whose ends coincide gets one id.
    scale = 0.0;
    EXPECT_EQ(ks_xff_Vid_calc(0.0, 1.0, line_eval, &scale, P, D, Vid, &n, 4, &counter, &id0, &id1), 0);
    EXPECT_EQ(id0, 21);
    EXPECT_EQ(id1, 21);
    // No room for a new end: refused, ids 0.
    scale = 5.0;
    n = 2;
    EXPECT_EQ(ks_xff_Vid_calc(0.0, 1.0, line_eval, &scale, P, D, Vid, &n, 2, &counter, &id0, &id1), 1);
    EXPECT_EQ(id0, 0);
    EXPECT_EQ(id1, 0);
}

TEST(CrossingTolerance, LargestOfTheEdgeTolerances)
{
    EXPECT_EQ(ks_ffxd_dtol(nullptr), 1e-6);
    ks_tedge *a = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 3e-5, 0, 0, 0, nullptr, 2e-4, nullptr);
    ks_tedge *b = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 1e-3, 0, 0, 0, nullptr, 0.0, nullptr);
    const double uv[2] = {0, 0};
    ks_ffxd *x = ks_bld_ffxd(nullptr, 1, 1, nullptr, nullptr, -2, 0, uv, uv, nullptr, nullptr, 0, 0, a, nullptr, 0,
                             0, 0, 0);
    EXPECT_EQ(ks_ffxd_dtol(x), 2e-4);
    x->teB = b;
    EXPECT_EQ(ks_ffxd_dtol(x), 1e-3);
    ks_db_ffxdl(&x);
    ks_ob *o = a;
    ks_delete(&o);
    o = b;
    ks_delete(&o);
}

TEST(EdgeOnFaceRemoval, PairsLeftWithoutCrossingsGo)
{
    const double uv[2] = {0, 0};
    ks_face *f[4] = {any_face(), any_face(), any_face(), any_face()};
    ks_fAfBxd *ring = ks_bld_fAfBxd(nullptr, f[0], f[1], nullptr);
    ks_fAfBxd *second = ks_bld_fAfBxd(ring, f[2], f[3], nullptr);
    // First pair: edge-on-face records only.
    ring->ffxd = ks_bld_ffxd(nullptr, 1, 1, nullptr, nullptr, -2, 0, uv, uv, nullptr, nullptr, 0, 0, nullptr,
                             nullptr, 0, 0, 1, 0);
    ks_bld_ffxd(ring->ffxd, 2, 2, nullptr, nullptr, 2, 0, uv, uv, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0,
                0, 1);
    // Second: a plain record, an edge-on-face one, a pole record on an edge.
    second->ffxd = ks_bld_ffxd(nullptr, 3, 3, nullptr, nullptr, -2, 0, uv, uv, nullptr, nullptr, 0, 0, nullptr,
                               nullptr, 0, 0, 0, 0);
    ks_bld_ffxd(second->ffxd, 4, 4, nullptr, nullptr, 2, 0, uv, uv, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0,
                1, 1);
    ks_bld_ffxd(second->ffxd, 5, 5, nullptr, nullptr, 3, 0, uv, uv, nullptr, nullptr, 0, 0, nullptr, nullptr, 0, 0,
                1, 0);
    ks_ffxh_rem_eof(&ring);
    ASSERT_EQ(ring, second);
    EXPECT_EQ(ring->next, ring);
    std::vector<int> ids;
    ks_ffxd *x = ring->ffxd;
    do {
        ids.push_back(x->V_id0);
        x = x->next;
    } while (x != ring->ffxd);
    EXPECT_EQ(ids, (std::vector<int>{3, 5}));
    // Removing the last record of the last pair empties the ring.
    ring->ffxd->codeA = 2;
    ring->ffxd->next->dir0 = 2;
    ring->ffxd->next->codeA = 1;
    ks_ffxh_rem_eof(&ring);
    EXPECT_EQ(ring, nullptr);
    for (ks_face *g : f) {
        ks_ob *o = g;
        ks_delete(&o);
    }
}

// A 2-D or 3-D line spline from P to Q on [0, 1].
ks_spline *seg(const V3 &P, const V3 &Q, int dim) { return ks_bs_line_t2pt(0.0, 1.0, P.data(), Q.data(), dim); }

ks_xff_piece *piece(ks_xff_piece **list, int id0, int id1, double x0, double x1, int tan0 = 0, int tan1 = 0)
{
    ks_ffxdl_add_bs(seg({x0, 0, 0}, {x1, 0, 0}, 3), seg({x0, 0}, {x1, 0}, 2), seg({x0, 1}, {x1, 1}, 2), id0, id1,
                    tan0, tan1, 1, -1, 0, 0.0, 0.0, 0.0, list);
    return *list;
}

int pieces(ks_xff_piece *l)
{
    int n = 0;
    for (; l; l = l->next)
        ++n;
    return n;
}

TEST(PieceList, ContinuingPiecesMergeButNotAcrossATangency)
{
    {
        ks_xff_piece *list = nullptr;
        piece(&list, 2, 3, 1, 2); // list order: (1->2), (2->3), (3->1)... built back to front
        piece(&list, 1, 2, 0, 1);
        piece(&list, 7, 8, 5, 6); // unrelated
        list = ks_ffxdl_reorder(list);
        ASSERT_EQ(pieces(list), 2);
        ks_xff_piece *joined = list->V_id0 == 1 ? list : list->next;
        EXPECT_EQ(joined->V_id0, 1);
        EXPECT_EQ(joined->V_id1, 3);
        EXPECT_EQ(joined->crv->n, 2);
        EXPECT_EQ(joined->pcrvB->n, 2);
        ks_db_xff_pieces(list);
    }
    {
        ks_xff_piece *list = nullptr;
        piece(&list, 2, 3, 1, 2, 1, 0); // tangency at the shared vertex
        piece(&list, 1, 2, 0, 1);
        list = ks_ffxdl_reorder(list);
        EXPECT_EQ(pieces(list), 2);
        ks_db_xff_pieces(list);
    }
    {
        // uv ends apart: no merge.
        ks_xff_piece *list = nullptr;
        ks_ffxdl_add_bs(seg({1, 0, 0}, {2, 0, 0}, 3), seg({1, 0}, {2, 0}, 2), seg({1.5, 1}, {2, 1}, 2), 2, 3, 0, 0, 1,
                        -1, 0, 0.0, 0.0, 0.0, &list);
        piece(&list, 1, 2, 0, 1);
        list = ks_ffxdl_reorder(list);
        EXPECT_EQ(pieces(list), 2);
        ks_db_xff_pieces(list);
    }
}

TEST(PieceList, ConversionPutsEachPairInFrontWithNegatedCodesOnB)
{
    ks_xff_piece *list = nullptr;
    piece(&list, 3, 4, 2, 3);
    ks_ffxdl_add_bs(seg({0, 0, 0}, {1, 0, 0}, 3), seg({0, 0}, {1, 0}, 2), seg({0, 1}, {1, 1}, 2), 1, 2, 1, -1, -1, 1,
                    1, 1e-4, 2e-4, 3e-4, &list);
    Rings r;
    ASSERT_EQ(ks_ffxdl_to_tedl(list, &r.A, &r.B), 0);
    ASSERT_EQ(ring_size(r.A), 2);
    ASSERT_EQ(ring_size(r.B), 2);
    // List order (1->2), (3->4); each goes in front, so the rings read (3->4), (1->2).
    EXPECT_EQ(r.A->V_id0, 3);
    EXPECT_EQ(r.A->next->V_id0, 1);
    KS_TEDL *a = r.A->next, *b = r.B->next;
    EXPECT_EQ(a->lhs, -1);
    EXPECT_EQ(a->rhs, 1);
    EXPECT_EQ(b->lhs, 1);
    EXPECT_EQ(b->rhs, -1);
    EXPECT_EQ(a->ff_tan0, 1);
    EXPECT_EQ(b->ff_tan1, -1);
    EXPECT_EQ(a->te->twin, b->te);
    EXPECT_EQ(b->te->twin, a->te);
    EXPECT_NE(a->te->edge, nullptr);
    EXPECT_EQ(b->te->edge, nullptr);
    EXPECT_EQ(a->te->gcon, 1);
    EXPECT_EQ(a->te->e_tol, 1e-4);
    EXPECT_EQ(a->te->pe_tol, 2e-4);
    EXPECT_EQ(b->te->pe_tol, 3e-4);
    EXPECT_EQ(a->te->pedge->dim, 2);
    EXPECT_EQ(a->ote0, nullptr);
    EXPECT_EQ(a->eonf1, 0);
}

// Refusing each allocation of the conversion: 1, no record left, no
// memory left.
TEST(PieceList, RefusedAllocationsLeaveNothing)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_xff_piece *list = nullptr;
        piece(&list, 3, 4, 2, 3);
        piece(&list, 1, 2, 0, 1);
        Rings r;
        r.A = ks_bld_tedl(); // an existing record on each ring stays
        r.B = ks_bld_tedl();
        const size_t live = mem.live();
        mem.fail_once(k);
        const int res = ks_ffxdl_to_tedl(list, &r.A, &r.B);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(res, 0);
            EXPECT_EQ(ring_size(r.A), 3);
            r.clear();
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(res, 1) << k;
        EXPECT_EQ(ring_size(r.A), 1) << k;
        EXPECT_EQ(ring_size(r.B), 1) << k;
        EXPECT_LT(mem.live(), live) << k; // the pieces went
        r.clear();
        EXPECT_EQ(mem.live(), 0u) << k;
        ASSERT_LT(k, 1000);
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_xff_piece *list = nullptr;
        ks_spline *c = seg({0, 0, 0}, {1, 0, 0}, 3), *a = seg({0, 0}, {1, 0}, 2), *b = seg({0, 1}, {1, 1}, 2);
        mem.fail_once(k);
        ks_xff_piece *old = ks_ffxdl_add_bs(c, a, b, 1, 2, 0, 0, 1, -1, 0, 0, 0, 0, &list);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        EXPECT_EQ(old, nullptr);
        if (!refused) {
            ASSERT_NE(list, nullptr);
            ks_db_xff_pieces(list);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(list, nullptr); // nothing made: the splines stay the caller's
        ks_db_bs(&c);
        ks_db_bs(&a);
        ks_db_bs(&b);
        EXPECT_EQ(mem.live(), 0u);
    }
}

} // namespace
