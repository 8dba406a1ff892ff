// What the answer check takes from the operands without checking it again:
// faces the result holds unchanged (not checked or integrated again, but
// their links and twins are), loops of a cut face that the operand face
// had, and faces of one operand that no face of the other comes near
// (their fate, kept or dropped whole, judged by their presence in the
// result).  Wrong answers that only these shortcuts see are still refused,
// and right ones pass, with the operands as built and prepared.
#include <gtest/gtest.h>

#include <cmath>

#include "boolean/shell_ops/answer_check_internal.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "host_solids.h"
#include "object/model/generic.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/shell_copy.h"

namespace {

using ks::BooleanOp;

constexpr double kTol = 1e-6;

void drop(ks_shell *s)
{
    if (s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
    }
}

ks_shell *box(const double lo[3], const double hi[3])
{
    const double H[12] = {hi[0] - lo[0], 0, 0, lo[0], 0, hi[1] - lo[1], 0, lo[1], 0, 0, hi[2] - lo[2], lo[2]};
    return kss_box(H);
}

ks_shell *run(BooleanOp op, ks_shell *A, ks_shell *B)
{
    int err = 0;
    ks_shell *r = op == BooleanOp::unite       ? ks_sh_union(A, B, kTol, &err)
                  : op == BooleanOp::intersect ? ks_sh_intsect(A, B, kTol, &err)
                                               : ks_sh_diff(A, B, kTol, &err);
    EXPECT_EQ(err, 0);
    return r;
}

// The check of R with every sample but the fates of the faces far from the
// other operand taken away (or with all of them).
int check(BooleanOp op, ks_shell *A, ks_shell *B, ks_shell *R, bool fates_only)
{
    const ks::ShellMeasure mA = ks::measure_shell(A), mB = ks::measure_shell(B);
    ks::SampleSet set;
    if (!ks::sample_operands(A, B, kTol, set))
        return ks::kAnswerNoMemory;
    if (fates_only) {
        EXPECT_GT(set.fates.size(), 0);
        set.points.clear();
        set.crossings.clear();
    }
    return ks::check_result(op, A, B, mA, mB, set, R, kTol);
}

// The unit box A and the slab B over its upper half, reaching far beyond
// it: A's top face lies inside B and its bottom face outside, both far
// from B's faces, as are B's top and sides from A's.
const double a0[3] = {0, 0, 0}, a1[3] = {1, 1, 1};
const double b0[3] = {-1, -1, 0.5}, b1[3] = {2, 2, 2};

struct Pair {
    ks_shell *A, *B;
    explicit Pair(bool prepared) : A(box(a0, a1)), B(box(b0, b1))
    {
        if (prepared) {
            EXPECT_EQ(kss_prepare(A), 0);
            EXPECT_EQ(kss_prepare(B), 0);
        }
    }
    ~Pair()
    {
        drop(A);
        drop(B);
    }
};

TEST(AnswerCheckReuse, FacesFarFromTheOtherOperandAreKeptOrDroppedWhole)
{
    for (int prepared : {0, 1}) {
        SCOPED_TRACE(prepared ? "prepared" : "as built");
        // The right answers, each from operands of its own.
        ks_shell *right[3];
        const BooleanOp ops[3] = {BooleanOp::unite, BooleanOp::intersect, BooleanOp::subtract};
        for (int i = 0; i < 3; ++i) {
            Pair p(prepared);
            right[i] = run(ops[i], p.A, p.B);
            ASSERT_NE(right[i], nullptr);
        }
        for (int i = 0; i < 3; ++i)
            for (bool fates_only : {true, false}) {
                Pair p(prepared);
                EXPECT_EQ(check(ops[i], p.A, p.B, right[i], fates_only), ks::kAnswerAgrees)
                    << "the right answer, op " << i << (fates_only ? ", fates only" : "");
            }
        // Wrong answers whose volume lies within the operation's bounds:
        // only the fate of a face far from the other operand tells.
        struct Wrong {
            const char *what;
            BooleanOp op;
            int as; // -1 a copy of A, -2 of B, else the right answer of that op
        } const wrong[] = {
            {"difference answered as A (the top face kept inside B)", BooleanOp::subtract, -1},
            {"union answered as B (the bottom face of A lost)", BooleanOp::unite, -2},
            {"intersection answered as the difference (the top face lost)", BooleanOp::intersect, 2},
            {"difference answered as the intersection (the bottom face lost)", BooleanOp::subtract, 1},
        };
        for (const Wrong &w : wrong)
            for (bool fates_only : {true, false}) {
                SCOPED_TRACE(testing::Message() << w.what << (fates_only ? ", fates only" : ", all samples"));
                Pair p(prepared);
                ks_shell *R = w.as == -1 ? ks_sh_copy(p.A) : w.as == -2 ? ks_sh_copy(p.B) : right[w.as];
                ASSERT_NE(R, nullptr);
                EXPECT_NE(check(w.op, p.A, p.B, R, fates_only), ks::kAnswerAgrees);
                if (w.as < 0)
                    drop(R);
            }
        for (ks_shell *r : right)
            drop(r);
    }
}

// A block with one hole drilled, and a cylinder through it elsewhere: the
// difference holds the side faces and the first hole unchanged, and the
// top and bottom faces with the first hole's loop unchanged.
struct Drilled {
    ks_shell *A = nullptr, *B = nullptr;
    explicit Drilled(bool prepared)
    {
        const double H[12] = {3, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0};
        const double C1[12] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, -0.5};
        const double C2[12] = {1, 0, 0, 2, 0, 1, 0, 2, 0, 0, 1, -0.5};
        ks_shell *block = kss_box(H), *first = kss_cyl(0.3, 2.0, C1);
        if (prepared) {
            EXPECT_EQ(kss_prepare(block), 0);
            EXPECT_EQ(kss_prepare(first), 0);
        }
        A = run(BooleanOp::subtract, block, first);
        drop(block);
        drop(first);
        B = kss_cyl(0.3, 2.0, C2);
        if (prepared) {
            EXPECT_EQ(kss_prepare(B), 0);
        }
    }
    ~Drilled()
    {
        drop(A);
        drop(B);
    }
};

// The face of R on the plane z = h, and its loop whose first p-curve starts
// nearest to (x, y) on the block's top or bottom (parameters over [0, 1]
// for the block's 3 x 3 square).
ks_boundary *loop_near(ks_shell *R, double h, double x, double y)
{
    ks_boundary *best = nullptr;
    double bd = HUGE_VAL;
    ks_face *f = R->face0;
    do {
        double P[3];
        if (f->srf && ks_eval_srf_0(0.5, 0.5, f->srf, P) >= 0 && std::fabs(P[2] - h) < 1e-9) {
            ks_boundary *b = f->ob;
            do {
                double S[3] = {NAN, NAN, NAN};
                ks_curve *e = b->te0 ? ks_edge_of_te(b->te0) : nullptr;
                if (e)
                    ks_q_crv_soe(e, 0, S);
                if (std::isfinite(S[0]) && std::isfinite(S[1])) {
                    const double d = std::hypot(S[0] - x, S[1] - y);
                    if (d < bd) {
                        bd = d;
                        best = b;
                    }
                }
                b = b->next;
            } while (b && b != f->ob);
        }
        f = f->next;
    } while (f && f != R->face0);
    return best;
}

TEST(AnswerCheckReuse, WhatTheResultHoldsUnchangedKeepsItsLinksChecked)
{
    for (int prepared : {0, 1}) {
        SCOPED_TRACE(prepared ? "prepared" : "as built");
        ks_shell *R = nullptr;
        {
            Drilled d(prepared);
            ASSERT_NE(d.A, nullptr);
            R = run(BooleanOp::subtract, d.A, d.B);
            ASSERT_NE(R, nullptr);
            EXPECT_NEAR(kss_ring_volume(R, nullptr, nullptr), 9 - 2 * M_PI * 0.09, 1e-5);
        }
        {
            Drilled d(prepared);
            EXPECT_EQ(check(BooleanOp::subtract, d.A, d.B, R, false), ks::kAnswerAgrees);
            // A twin link broken in the first hole's face, which R holds
            // unchanged from A.
            ks_boundary *old_hole = loop_near(R, 1.0, 1.3, 1.0);
            ASSERT_NE(old_hole, nullptr);
            ks_tedge *te = old_hole->te0, *twin = te->twin, *other = twin ? twin->next : nullptr;
            ASSERT_NE(other, nullptr);
            if (other == twin)
                other = twin->owner->owner->next->ob->te0;
            ASSERT_NE(other, twin);
            ASSERT_NE(other, te);
            te->twin = other;
            EXPECT_EQ(check(BooleanOp::subtract, d.A, d.B, R, false), ks::kAnswerFailsCheck);
            te->twin = twin;
            EXPECT_EQ(check(BooleanOp::subtract, d.A, d.B, R, false), ks::kAnswerAgrees);
        }
        {
            // The new hole's loop in the top face moved off its edges: the
            // library's check sees it, and so does the answer check, though
            // the face is cut from one that A had.
            Drilled d(prepared);
            ks_boundary *new_hole = loop_near(R, 1.0, 2.3, 2.0);
            ASSERT_NE(new_hole, nullptr);
            ASSERT_NE(new_hole, loop_near(R, 1.0, 1.3, 1.0));
            ks_curve *pc = new_hole->te0->pedge;
            ASSERT_NE(pc, nullptr);
            const double shift[3] = {0.02, 0.0, 0.0};
            ks_spline *bs = pc->bs0;
            int n = 0;
            do {
                for (ks_cnode *c = bs->node0; c; c = c->next)
                    if (c->Pw) {
                        const double w = bs->rat == -1 ? c->Pw[KS_BS_DIMH(bs) - 1] : 1.0;
                        c->Pw[0] += shift[0] * w;
                        ++n;
                    }
                bs = bs->next;
            } while (bs && bs != pc->bs0);
            ASSERT_GT(n, 0);
            ks_boxdel(reinterpret_cast<ks_ob *>(R));
            EXPECT_NE(ks_check(reinterpret_cast<ks_ob *>(new_hole)), 0);
            EXPECT_EQ(check(BooleanOp::subtract, d.A, d.B, R, false), ks::kAnswerFailsCheck);
        }
        drop(R);
    }
}

} // namespace

namespace {

// A result is sampled on its own faces, a step off each side of every face
// that is not an operand's face unchanged: a spurious bump that no operand
// sample, crossing or volume bound sees is refused, and the wrong answers
// the grid over the common box once caught are refused without it.
TEST(AnswerCheckReuse, TheResultsOwnFacesAreSampled)
{
    const double a0[3] = {0, 0, 0}, a1[3] = {1, 1, 1}, c0[3] = {0.5, 0.5, 0.5}, c1[3] = {1.5, 1.5, 1.5};
    for (int prepared : {0, 1}) {
        SCOPED_TRACE(prepared ? "prepared" : "as built");
        // The right union with a bump of a thousandth standing on B's face
        // x = 1.5 away from its middle.
        ks_shell *A = box(a0, a1), *B = box(c0, c1);
        const double d0[3] = {1.5, 0.6, 0.6}, d1[3] = {1.6, 0.7, 0.7};
        ks_shell *bump = box(d0, d1);
        if (prepared) {
            ASSERT_EQ(kss_prepare(A), 0);
            ASSERT_EQ(kss_prepare(B), 0);
            ASSERT_EQ(kss_prepare(bump), 0);
        }
        ks_shell *U = run(BooleanOp::unite, A, B);
        ASSERT_NE(U, nullptr);
        ks_shell *R = run(BooleanOp::unite, U, bump);
        ASSERT_NE(R, nullptr);
        EXPECT_NEAR(kss_ring_volume(R, nullptr, nullptr), 1.875 + 0.001, 1e-6);
        drop(A);
        drop(B);
        drop(U);
        drop(bump);
        A = box(a0, a1);
        B = box(c0, c1);
        if (prepared) {
            ASSERT_EQ(kss_prepare(A), 0);
            ASSERT_EQ(kss_prepare(B), 0);
        }
        const ks::ShellMeasure mA = ks::measure_shell(A), mB = ks::measure_shell(B);
        for (bool grid : {false, true}) {
            ks::SampleSet set;
            ASSERT_TRUE(ks::sample_operands(A, B, kTol, set, grid, true));
            EXPECT_EQ(ks::check_result(BooleanOp::unite, A, B, mA, mB, set, R, kTol), ks::kAnswerSamplePoint)
                << (grid ? "with the grid" : "without the grid");
        }
        drop(R);
        // Wrong answers within the volume bounds, without the grid.
        struct Wrong {
            const char *what;
            BooleanOp op;
            double A[2][3], B[2][3], R[2][3];
        } const wrong[] = {
            {"difference answered as A", BooleanOp::subtract, {{0, 0, 0}, {2, 1, 1}}, {{1, -1, -1}, {3, 2, 2}},
             {{0, 0, 0}, {2, 1, 1}}},
            {"intersection cut short", BooleanOp::intersect, {{0, 0, 0}, {1, 1, 1}},
             {{0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}}, {{0.5, 0.5, 0.5}, {1, 1, 0.9}}},
            {"union answered as A", BooleanOp::unite, {{0, 0, 0}, {1, 1, 1}}, {{0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}},
             {{0, 0, 0}, {1, 1, 1}}},
            {"intersection answered as the smaller A", BooleanOp::intersect, {{0, 0, 0}, {2, 1, 1}},
             {{1, -1, -1}, {3, 2, 2}}, {{0, 0, 0}, {2, 1, 1}}},
        };
        for (const Wrong &w : wrong) {
            SCOPED_TRACE(w.what);
            ks_shell *X = box(w.A[0], w.A[1]), *Y = box(w.B[0], w.B[1]), *W = box(w.R[0], w.R[1]);
            if (prepared) {
                ASSERT_EQ(kss_prepare(X), 0);
                ASSERT_EQ(kss_prepare(Y), 0);
            }
            const ks::ShellMeasure mX = ks::measure_shell(X), mY = ks::measure_shell(Y);
            ks::SampleSet set;
            ASSERT_TRUE(ks::sample_operands(X, Y, kTol, set, false, true));
            EXPECT_NE(ks::check_result(w.op, X, Y, mX, mY, set, W, kTol), ks::kAnswerAgrees);
            drop(X);
            drop(Y);
            drop(W);
        }
        drop(A);
        drop(B);
    }
}

} // namespace

namespace {

// Operand measures not taken whole, as the booleans pass them: the check
// integrates loop by loop what the bounds need.
ks::ShellMeasure lazy(const double O[3])
{
    ks::ShellMeasure m;
    m.lazy = true;
    m.abs_tol = 1e-9;
    for (int k = 0; k < 3; ++k)
        m.O[k] = O[k];
    return m;
}

// The volume bounds taken as differences, with the operands measured loop
// by loop as they need: results of the wrong volume are refused by them,
// right ones (the library's, which share faces and loops with the
// operands) pass.
TEST(AnswerCheckReuse, VolumeBoundsLoopByLoopAsTheyAreNeeded)
{
    struct Case {
        const char *what;
        BooleanOp op;
        double A[2][3], B[2][3], R[2][3];
    } const wrong[] = {
        {"union answered as A, too small", BooleanOp::unite, {{0, 0, 0}, {2, 1, 1}}, {{1, -1, -1}, {3, 2, 2}},
         {{0, 0, 0}, {2, 1, 1}}},
        {"union answered as the joint box", BooleanOp::unite, {{0, 0, 0}, {1, 1, 1}}, {{0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}},
         {{0, 0, 0}, {1.5, 1.5, 1.5}}},
        {"intersection answered as the larger A", BooleanOp::intersect, {{0, 0, 0}, {1, 1, 1}},
         {{0.5, 0.5, 0.5}, {1, 1, 1.5}}, {{0, 0, 0}, {1, 1, 1}}},
        {"difference answered as a box beyond A", BooleanOp::subtract, {{0, 0, 0}, {1, 1, 1}},
         {{0.5, -1, -1}, {2, 2, 2}}, {{0, 0, 0}, {1.2, 1, 1}}},
    };
    const double O[3] = {0.5, 0.5, 0.5};
    for (int prepared : {0, 1})
        for (const Case &c : wrong) {
            SCOPED_TRACE(testing::Message() << c.what << (prepared ? ", prepared" : ", as built"));
            ks_shell *A = box(c.A[0], c.A[1]), *B = box(c.B[0], c.B[1]), *R = box(c.R[0], c.R[1]);
            if (prepared) {
                ASSERT_EQ(kss_prepare(A), 0);
                ASSERT_EQ(kss_prepare(B), 0);
            }
            ks::SampleSet set;
            ASSERT_TRUE(ks::sample_operands(A, B, kTol, set));
            const ks::ShellMeasure mA = lazy(O), mB = lazy(O);
            EXPECT_EQ(ks::check_result(c.op, A, B, mA, mB, set, R, kTol), ks::kAnswerVolume);
            drop(A);
            drop(B);
            drop(R);
        }
    // Right answers holding operand faces and loops unchanged: the drilled
    // block minus another hole, and the three operations of the slab pair.
    for (int prepared : {0, 1}) {
        SCOPED_TRACE(prepared ? "prepared" : "as built");
        ks_shell *R = nullptr;
        {
            Drilled d(prepared);
            R = run(BooleanOp::subtract, d.A, d.B);
            ASSERT_NE(R, nullptr);
        }
        Drilled d(prepared);
        ks::SampleSet set;
        ASSERT_TRUE(ks::sample_operands(d.A, d.B, kTol, set));
        EXPECT_EQ(ks::check_result(BooleanOp::subtract, d.A, d.B, lazy(O), lazy(O), set, R, kTol), ks::kAnswerAgrees);
        drop(R);
        for (BooleanOp op : {BooleanOp::unite, BooleanOp::intersect, BooleanOp::subtract}) {
            ks_shell *r = nullptr;
            {
                Pair p(prepared);
                r = run(op, p.A, p.B);
                ASSERT_NE(r, nullptr);
            }
            Pair p(prepared);
            ks::SampleSet s2;
            ASSERT_TRUE(ks::sample_operands(p.A, p.B, kTol, s2));
            EXPECT_EQ(ks::check_result(op, p.A, p.B, lazy(O), lazy(O), s2, r, kTol), ks::kAnswerAgrees);
            drop(r);
        }
    }
}

} // namespace
