// The fillets list: appending, merging fillets that continue each other
// (checked against the union of their geometry), and freeing with or
// without the geometry.
#include <gtest/gtest.h>

#include <cmath>

#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "fillet/common/fillets_list.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/elementary/plane_constructors.h"

namespace {

// The straight spline from P to Q (dim coordinates) on [0, 1].
ks_spline *segment(const double *P, const double *Q, int dim)
{
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, 1, 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    for (int i = 0; i < dim; ++i) {
        bs->node0->Pw[i] = P[i];
        bs->node0->next->Pw[i] = Q[i];
    }
    return bs;
}

// Fillet k of a strip of unit squares along x in z = 0 (shifted up by
// lift): the square [k, k + 1] x [0, 1], its edges y = 0 and y = 1 as the
// contact curves, and the same in a parameter plane (x, y).
struct Piece {
    ks_surface *srf;
    ks_spline *crvA, *crvB, *pcrvA, *pcrvB;
};

Piece piece(int k, double lift = 0.0)
{
    const double P0[3] = {double(k), 0, lift}, P1[3] = {k + 1.0, 0, lift}, P2[3] = {double(k), 1, lift};
    const double A0[3] = {double(k), 0, lift}, A1[3] = {k + 1.0, 0, lift};
    const double B0[3] = {double(k), 1, lift}, B1[3] = {k + 1.0, 1, lift};
    const double a0[2] = {double(k), 0}, a1[2] = {k + 1.0, 0}, b0[2] = {double(k), 1},
                 b1[2] = {k + 1.0, 1};
    return {ks_srf_pln(P0, P1, P2), segment(A0, A1, 3), segment(B0, B1, 3), segment(a0, a1, 2),
            segment(b0, b1, 2)};
}

void *add(as_fillets_list **l, const Piece &p, int key)
{
    return as_fillets_list_add_fillet(l, p.srf, p.crvA, p.crvB, p.pcrvA, p.pcrvB, key);
}

int walk_count(const as_fillets_list *l)
{
    int n = 0;
    const as_fillets_cell *prev = nullptr;
    for (const as_fillets_cell *c = l->first; c; c = c->next, ++n) {
        EXPECT_EQ(c->prev, prev);
        prev = c;
    }
    return n;
}

TEST(FilletsList, AddAnswersTheNewListThenTheNewCell)
{
    KsCountingMemory mem;
    as_fillets_list *l = nullptr;
    const Piece p0 = piece(0), p1 = piece(1);
    void *r0 = add(&l, p0, 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(r0, static_cast<void *>(l));
    EXPECT_EQ(l->count, 1);
    void *r1 = add(&l, p1, 1);
    ASSERT_EQ(l->count, 2);
    EXPECT_EQ(r1, static_cast<void *>(l->first->next));
    EXPECT_EQ(l->first->next->fillet->srf, p1.srf);
    EXPECT_EQ(l->first->next->fillet->key, 1);
    EXPECT_EQ(walk_count(l), 2);
    EXPECT_EQ(as_fillets_list_add_fillet(nullptr, p0.srf, nullptr, nullptr, nullptr, nullptr, 0),
              nullptr);
    as_db_fillets_list(&l, 0);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FilletsList, ContinuingFilletsOfOneKeyMergeIntoTheirUnion)
{
    KsCountingMemory mem;
    as_fillets_list *l = nullptr;
    for (int k = 0; k < 3; ++k)
        add(&l, piece(k), 4);
    as_fillets_list_merge(l);
    ASSERT_EQ(l->count, 1);
    EXPECT_EQ(walk_count(l), 1);
    const as_fillet *f = l->first->fillet;
    EXPECT_EQ(f->key, 4);
    // The surface covers [0, 3] x [0, 1] of z = 0, its corners in place.
    ks_surface *s = f->srf;
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    for (int i = 0; i <= 12; ++i) {
        double P[3];
        ASSERT_GE(ks_eval_srf_0(u0 + (u1 - u0) * i / 12.0, v1, s, P), 0);
        EXPECT_NEAR(P[1], 1.0, 1e-12);
        EXPECT_NEAR(P[2], 0.0, 1e-12);
    }
    double P[3];
    ks_eval_srf_0(u0, v0, s, P);
    EXPECT_NEAR(P[0], 0.0, 1e-12);
    ks_eval_srf_0(u1, v0, s, P);
    EXPECT_NEAR(P[0], 3.0, 1e-12);
    // Each curve runs from the first piece's start to the last piece's end
    // along its line.
    const ks_spline *crvs[4] = {f->crvA, f->crvB, f->pcrvA, f->pcrvB};
    const double y[4] = {0, 1, 0, 1};
    for (int c = 0; c < 4; ++c) {
        ks_spline *bs = const_cast<ks_spline *>(crvs[c]);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->next, bs);
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        for (int i = 0; i <= 6; ++i) {
            double Q[3] = {0, 0, 0};
            ASSERT_GE(ks_eval_bs_0(t0 + (t1 - t0) * i / 6.0, reinterpret_cast<ks_ob *>(bs), Q), 0);
            EXPECT_NEAR(Q[1], y[c], 1e-12) << c;
            EXPECT_NEAR(Q[0], 3.0 * i / 6.0, 1e-9) << c;
        }
    }
    as_db_fillets_list(&l, 0);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FilletsList, KeysAndGapsKeepFilletsApart)
{
    KsCountingMemory mem;
    struct Case {
        int keys[3];
        double lift[3];
        int count;
    } cases[] = {
        {{2, 3, 2}, {0, 0, 0}, 3},    // another key between
        {{2, 2, 2}, {0, 0.5, 0}, 3},  // the middle one does not meet its neighbours
        {{2, 2, 3}, {0, 0, 0}, 2},    // the first two merge
        {{5, 5, 5}, {0, 0, 0}, 1},
    };
    for (const Case &c : cases) {
        as_fillets_list *l = nullptr;
        for (int k = 0; k < 3; ++k)
            add(&l, piece(k, c.lift[k]), c.keys[k]);
        as_fillets_list_merge(l);
        EXPECT_EQ(l->count, c.count) << c.keys[1] << " " << c.lift[1];
        EXPECT_EQ(walk_count(l), c.count);
        as_db_fillets_list(&l, 0);
    }
    // One fillet: nothing to merge; null: nothing at all.
    as_fillets_list *one = nullptr;
    const Piece p = piece(0);
    add(&one, p, 1);
    as_fillets_list_merge(one);
    EXPECT_EQ(one->count, 1);
    EXPECT_EQ(one->first->fillet->srf, p.srf);
    as_fillets_list_merge(nullptr);
    as_db_fillets_list(&one, 0);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FilletsList, FreeingWithTheFlagLeavesTheGeometry)
{
    KsCountingMemory mem;
    as_fillets_list *l = nullptr;
    const Piece p = piece(0);
    add(&l, p, 1);
    const size_t geometry = mem.live() - 3; // list, cell and fillet record
    as_db_fillets_list(&l, 1);
    EXPECT_EQ(l, nullptr);
    EXPECT_EQ(mem.live(), geometry);
    // The geometry is whole and still the holder's.
    double P[3];
    EXPECT_GE(ks_eval_srf_0(0.5, 0.5, p.srf, P), 0);
    EXPECT_NEAR(P[0], 0.5, 1e-12);
    ks_ob *obs[5] = {reinterpret_cast<ks_ob *>(p.srf), reinterpret_cast<ks_ob *>(p.crvA),
                     reinterpret_cast<ks_ob *>(p.crvB), reinterpret_cast<ks_ob *>(p.pcrvA),
                     reinterpret_cast<ks_ob *>(p.pcrvB)};
    for (ks_ob *&o : obs)
        ks_delete(&o);
    as_db_fillets_list(&l, 0); // null: nothing
    EXPECT_EQ(mem.live(), 0u);
}

TEST(FilletsList, RefusedAllocationsLeaveEverythingWhole)
{
    // Appending: each of the three records refused in turn.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        as_fillets_list *l = nullptr;
        Piece p = piece(0);
        const long before = mem.allocations();
        mem.fail_once(k);
        void *r = add(&l, p, 1);
        if (mem.refusals() == 0) {
            EXPECT_NE(r, nullptr);
            EXPECT_EQ(mem.allocations() - before, 3);
            as_db_fillets_list(&l, 0);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(r, nullptr) << k;
        EXPECT_EQ(l, nullptr) << k;
        ks_ob *obs[5] = {reinterpret_cast<ks_ob *>(p.srf), reinterpret_cast<ks_ob *>(p.crvA),
                         reinterpret_cast<ks_ob *>(p.crvB), reinterpret_cast<ks_ob *>(p.pcrvA),
                         reinterpret_cast<ks_ob *>(p.pcrvB)};
        for (ks_ob *&o : obs)
            ks_delete(&o);
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    // Merging: a refusal keeps the two fillets apart and whole.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        as_fillets_list *l = nullptr;
        add(&l, piece(0), 1);
        add(&l, piece(1), 1);
        mem.fail_once(k);
        as_fillets_list_merge(l);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(l->count, 1);
            as_db_fillets_list(&l, 0);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        ASSERT_EQ(l->count, 2) << k;
        for (const as_fillets_cell *c = l->first; c; c = c->next) {
            const as_fillet *f = c->fillet;
            ASSERT_TRUE(f->srf && f->crvA && f->crvB && f->pcrvA && f->pcrvB) << k;
            EXPECT_EQ(f->srf->nu, 1) << k;
        }
        as_db_fillets_list(&l, 0);
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

} // namespace
