// The check a shell boolean's answer passes: results built by hand as the
// right answer agree, wrong ones are caught by the check that sees them
// (the library's check, the volume bounds, the sample points), and a null
// answer whose settlement the samples contradict is caught.
#include <gtest/gtest.h>

#include <cmath>

#include "boolean/shell_ops/answer_check_internal.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "object/model/generic.h"
#include "topology/records/shell_copy.h"
#include "topology/records/topology_builders.h"
#include "shell_boolean_solids.h"

namespace {

using booltest::box_shell;
using booltest::free_shell;
using ks::BooleanOp;

constexpr double kTol = 1e-6;

struct Box {
    double lo[3], hi[3];
};

ks_shell *make(const Box &b) { return box_shell(b.lo, b.hi); }

TEST(AnswerCheck, MeasuresVolumeAndAreaOfClosedShells)
{
    ks_shell *S = box_shell(0, 0, 0, 1, 2, 3);
    const ks::ShellMeasure m = ks::measure_shell(S);
    ASSERT_TRUE(m.known);
    EXPECT_NEAR(m.volume, 6.0, 1e-9);
    EXPECT_NEAR(m.area, 22.0, 1e-9);
    EXPECT_LT(m.error, 1e-8);
    free_shell(S);
    EXPECT_FALSE(ks::measure_shell(nullptr).known);
}

// A result made by hand for a pair of boxes, and whether it is the answer.
struct ResultCase {
    const char *what;
    BooleanOp op;
    Box A, B, R;
    int want;
};

TEST(AnswerCheck, ResultsAgreeExactlyWhenTheyAreTheAnswer)
{
    const ResultCase cases[] = {
        // A long box cut by one across its right half: the difference and
        // intersection are boxes.
        {"difference, right", BooleanOp::subtract, {{0, 0, 0}, {2, 1, 1}}, {{1, -1, -1}, {3, 2, 2}},
         {{0, 0, 0}, {1, 1, 1}}, ks::kAnswerAgrees},
        {"intersection, right", BooleanOp::intersect, {{0, 0, 0}, {2, 1, 1}}, {{1, -1, -1}, {3, 2, 2}},
         {{1, 0, 0}, {2, 1, 1}}, ks::kAnswerAgrees},
        {"union answered as A, too small", BooleanOp::unite, {{0, 0, 0}, {2, 1, 1}}, {{1, -1, -1}, {3, 2, 2}},
         {{0, 0, 0}, {2, 1, 1}}, ks::kAnswerVolume},
        {"union of nested boxes", BooleanOp::unite, {{0, 0, 0}, {2, 2, 2}}, {{0.5, 0.5, 0.5}, {1, 1, 1}},
         {{0, 0, 0}, {2, 2, 2}}, ks::kAnswerAgrees},
        // Wrong answers whose volume lies within the bounds: only the
        // sample points see them.
        {"difference answered as A", BooleanOp::subtract, {{0, 0, 0}, {2, 1, 1}}, {{1, -1, -1}, {3, 2, 2}},
         {{0, 0, 0}, {2, 1, 1}}, ks::kAnswerSamplePoint},
        {"intersection cut short", BooleanOp::intersect, {{0, 0, 0}, {1, 1, 1}}, {{0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}},
         {{0.5, 0.5, 0.5}, {1, 1, 0.9}}, ks::kAnswerSamplePoint},
        {"union answered as A", BooleanOp::unite, {{0, 0, 0}, {1, 1, 1}}, {{0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}},
         {{0, 0, 0}, {1, 1, 1}}, ks::kAnswerSamplePoint},
        // Too much volume.
        {"union answered as the joint box", BooleanOp::unite, {{0, 0, 0}, {1, 1, 1}},
         {{0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}}, {{0, 0, 0}, {1.5, 1.5, 1.5}}, ks::kAnswerVolume},
        {"intersection answered as the larger A", BooleanOp::intersect, {{0, 0, 0}, {1, 1, 1}},
         {{0.5, 0.5, 0.5}, {1, 1, 1.5}}, {{0, 0, 0}, {1, 1, 1}}, ks::kAnswerVolume},
        {"intersection answered as the smaller A", BooleanOp::intersect, {{0, 0, 0}, {2, 1, 1}},
         {{1, -1, -1}, {3, 2, 2}}, {{0, 0, 0}, {2, 1, 1}}, ks::kAnswerSamplePoint},
    };
    for (const ResultCase &c : cases) {
        SCOPED_TRACE(c.what);
        ks_shell *A = make(c.A), *B = make(c.B), *R = make(c.R);
        const ks::ShellMeasure mA = ks::measure_shell(A), mB = ks::measure_shell(B);
        ks::SampleSet set;
        ASSERT_TRUE(ks::sample_operands(A, B, kTol, set));
        EXPECT_GT(set.size(), 20);
        EXPECT_EQ(ks::check_result(c.op, A, B, mA, mB, set, R, kTol), c.want);
        free_shell(A);
        free_shell(B);
        free_shell(R);
    }
}

TEST(AnswerCheck, AResultThatFailsTheLibrarysCheckIsRefused)
{
    // The right intersection with one face taken off: an open shell.
    ks_shell *A = box_shell(0, 0, 0, 2, 1, 1), *B = box_shell(1, -1, -1, 3, 2, 2);
    ks_shell *R = box_shell(1, 0, 0, 2, 1, 1);
    ks_face *f = R->face0->next;
    ks_db_face(&f);
    const ks::ShellMeasure mA = ks::measure_shell(A), mB = ks::measure_shell(B);
    ks::SampleSet set;
    ASSERT_TRUE(ks::sample_operands(A, B, kTol, set));
    EXPECT_EQ(ks::check_result(BooleanOp::intersect, A, B, mA, mB, set, R, kTol), ks::kAnswerFailsCheck);
    EXPECT_EQ(ks::check_result(BooleanOp::intersect, A, B, mA, mB, set, nullptr, kTol), ks::kAnswerFailsCheck);
    free_shell(A);
    free_shell(B);
    free_shell(R);
}

TEST(AnswerCheck, TheLibrarysOwnAnswersAgree)
{
    for (BooleanOp op : {BooleanOp::unite, BooleanOp::intersect, BooleanOp::subtract}) {
        ks_shell *A = box_shell(0, 0, 0, 1, 1, 1), *B = box_shell(0.5, 0.3, 0.2, 1.5, 1.4, 0.8);
        const ks::ShellMeasure mA = ks::measure_shell(A), mB = ks::measure_shell(B);
        ks::SampleSet set;
        ASSERT_TRUE(ks::sample_operands(A, B, kTol, set));
        int err = 0;
        ks_shell *R = op == BooleanOp::unite       ? ks_sh_union(A, B, kTol, &err)
                      : op == BooleanOp::intersect ? ks_sh_intsect(A, B, kTol, &err)
                                                   : ks_sh_diff(A, B, kTol, &err);
        ASSERT_EQ(err, 0);
        ASSERT_NE(R, nullptr);
        // The copies hold what the operands were; the run emptied them.
        EXPECT_EQ(A->face0, nullptr);
        free_shell(A);
        free_shell(B);
        A = box_shell(0, 0, 0, 1, 1, 1);
        B = box_shell(0.5, 0.3, 0.2, 1.5, 1.4, 0.8);
        // Measured and sampled again: the first measures and samples name
        // the loops and faces of the operands just freed, whose addresses
        // the new ones may take.
        const ks::ShellMeasure nA = ks::measure_shell(A), nB = ks::measure_shell(B);
        ks::SampleSet again;
        ASSERT_TRUE(ks::sample_operands(A, B, kTol, again));
        EXPECT_EQ(ks::check_result(op, A, B, nA, nB, again, R, kTol), ks::kAnswerAgrees);
        free_shell(A);
        free_shell(B);
        free_shell(R);
    }
}

TEST(AnswerCheck, SettlementsTheSamplesContradictAreCaught)
{
    struct Case {
        const char *what;
        Box A, B;
        int want;
    } const cases[] = {
        {"B inside A", {{0, 0, 0}, {2, 2, 2}}, {{0.5, 0.5, 0.5}, {1, 1, 1}}, ks::kAnswerAgrees},
        {"A inside B", {{0.5, 0.5, 0.5}, {1, 1, 1}}, {{0, 0, 0}, {2, 2, 2}}, ks::kAnswerAgrees},
        {"identical", {{0, 0, 0}, {1, 1, 1}}, {{0, 0, 0}, {1, 1, 1}}, ks::kAnswerAgrees},
        {"sharing a face, apart", {{0, 0, 0}, {1, 1, 1}}, {{1, 0, 0}, {2, 1, 1}}, ks::kAnswerAgrees},
        // Crossing boxes have no settlement: a corner of B lies inside A,
        // so the containment query calls B inside A, and points of B
        // outside A say otherwise.
        {"crossing", {{0, 0, 0}, {1, 1, 1}}, {{0.5, 0.5, 0.5}, {1.5, 1.5, 1.5}}, ks::kAnswerSettlement},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_shell *A = make(c.A), *B = make(c.B);
        ks::SampleSet set;
        ASSERT_TRUE(ks::sample_operands(A, B, kTol, set));
        EXPECT_EQ(ks::check_settlement(A, B, set, kTol), c.want);
        free_shell(A);
        free_shell(B);
    }
}

} // namespace
