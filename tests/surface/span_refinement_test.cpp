// Refinement of parallel parameter ranges: a set of ranges split together
// through a test operation that counts its calls and remembers the pieces
// it was asked to accept, so the counts, the order and the coverage of the
// final pieces can be checked against the halving rule worked out by hand.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "error_hooks.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "surface/blends/span_refinement.h"

namespace {

// What the operations saw, shared by every record of one run.
struct Log {
    int calls[5] = {0, 0, 0, 0, 0};
    int other_calls = 0;
    int live = 0;          // records made and not yet freed
    std::vector<std::vector<std::pair<double, double>>> accepted; // per range
    std::vector<std::pair<int, int>> sequence;                    // (code, range)
    // Fail the n-th call (from 1) of a code; 0 never.
    int fail_code = -1, fail_at = 0;
};

// A range [a, b]; it passes its test when no wider than pass_width.
struct Range {
    ks_span_fn op;
    double a, b, mid;
    double pass_width;
    int id;
    Log *log;
};

int range_op(int code, ks_generic_span *set, int index, void **left, void **right)
{
    Range *r = static_cast<Range *>(set->span[index]);
    Log &log = *r->log;
    if (code < 0 || code > 4) {
        ++log.other_calls;
        return 0;
    }
    ++log.calls[code];
    log.sequence.emplace_back(code, r->id);
    const bool fail = code == log.fail_code && log.calls[code] == log.fail_at;
    switch (code) {
    case KS_SPAN_ACCEPT:
        if (fail)
            return 0;
        log.accepted[r->id].emplace_back(r->a, r->b);
        return 1;
    case KS_SPAN_PREPARE:
        if (fail)
            return 0;
        r->mid = 0.5 * (r->a + r->b);
        return 1;
    case KS_SPAN_TEST:
        return r->b - r->a <= r->pass_width;
    case KS_SPAN_FREE:
        --log.live;
        delete r;
        return 1;
    case KS_SPAN_SPLIT: {
        if (fail)
            return 0;
        Range *L = new Range(*r), *R = new Range(*r);
        log.live += 2;
        L->b = r->mid;
        R->a = r->mid;
        *left = L;
        *right = R;
        return 1;
    }
    }
    return 0;
}

// A set over the given ranges, each passing at the given width.
ks_generic_span *make_set(Log &log, const std::vector<Range> &ranges)
{
    ks_generic_span *set = ks_bld_generic_span(static_cast<int>(ranges.size()));
    if (!set)
        return nullptr;
    log.accepted.assign(ranges.size(), {});
    for (size_t i = 0; i < ranges.size(); ++i) {
        Range *r = new Range(ranges[i]);
        r->op = range_op;
        r->id = static_cast<int>(i);
        r->log = &log;
        ++log.live;
        EXPECT_EQ(ks_set_span(set, static_cast<int>(i), r), 0);
    }
    return set;
}

Range range(double a, double b, double pass_width) { return Range{nullptr, a, b, a, pass_width, 0, nullptr}; }

// The accepted pieces of one range cover it in order, each piece 'pieces'
// equal parts.
void expect_cover(const std::vector<std::pair<double, double>> &got, double a, double b,
                  int pieces)
{
    ASSERT_EQ(got.size(), static_cast<size_t>(pieces));
    for (int k = 0; k < pieces; ++k) {
        EXPECT_DOUBLE_EQ(got[k].first, a + (b - a) * k / pieces) << k;
        EXPECT_DOUBLE_EQ(got[k].second, a + (b - a) * (k + 1) / pieces) << k;
    }
}

struct SpanSets : BalancedMemoryTest {};

TEST_F(SpanSets, ThreeRangesSplitTogetherAnswerEveryCode)
{
    // Every range passes at a quarter of its width: the halves of the top
    // level fail their first test, both half sets are split once more and
    // their quarters all pass.
    Log log;
    ks_generic_span *set =
        make_set(log, {range(0, 1, 0.25), range(0, 2, 0.5), range(10, 14, 1.0)});
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(ks_generic_span_span(set), 0);

    // prepare: 3 top + 6 halves + 12 quarters; split: 3 + 3 + 3; test: one
    // refusal at the top, then all six quarters of each half set; accept:
    // four pieces per range; free: every half and quarter inside the call.
    EXPECT_EQ(log.calls[KS_SPAN_PREPARE], 21);
    EXPECT_EQ(log.calls[KS_SPAN_SPLIT], 9);
    EXPECT_EQ(log.calls[KS_SPAN_TEST], 13);
    EXPECT_EQ(log.calls[KS_SPAN_ACCEPT], 12);
    EXPECT_EQ(log.calls[KS_SPAN_FREE], 18);
    EXPECT_EQ(log.other_calls, 0);
    EXPECT_EQ(log.live, 3) << "only the caller's records are left";

    expect_cover(log.accepted[0], 0, 1, 4);
    expect_cover(log.accepted[1], 0, 2, 4);
    expect_cover(log.accepted[2], 10, 14, 4);

    // The top level: prepare each, then split, prepare both halves per
    // range, and one test that fails, which stops further tests there.
    const std::vector<std::pair<int, int>> head = {
        {1, 0}, {1, 1}, {1, 2}, {4, 0}, {1, 0}, {1, 0}, {2, 0}, {4, 1},
        {1, 1}, {1, 1}, {4, 2}, {1, 2}, {1, 2}};
    ASSERT_GE(log.sequence.size(), head.size());
    const std::vector<std::pair<int, int>> got(log.sequence.begin(),
                                               log.sequence.begin() + head.size());
    EXPECT_EQ(got, head);
    // Accepts come per index, left half then right half.
    std::vector<int> accept_ids;
    for (auto &s : log.sequence)
        if (s.first == KS_SPAN_ACCEPT)
            accept_ids.push_back(s.second);
    EXPECT_EQ(accept_ids, (std::vector<int>{0, 0, 1, 1, 2, 2, 0, 0, 1, 1, 2, 2}));

    // Other codes answer 0.
    EXPECT_EQ(range_op(9, set, 0, nullptr, nullptr), 0);
    EXPECT_EQ(log.other_calls, 1);

    ks_generic_cleanup(set);
    EXPECT_EQ(log.live, 0);
    EXPECT_EQ(log.calls[KS_SPAN_FREE], 21);
}

TEST_F(SpanSets, TestsStopAtTheFirstRefusalOfALevel)
{
    // Range 1 needs quarters; ranges 0 and 2 pass as halves.  At the top
    // L0, R0 pass and L1 fails: three tests, none for range 2.
    Log log;
    ks_generic_span *set =
        make_set(log, {range(0, 1, 0.5), range(0, 1, 0.25), range(0, 1, 0.5)});
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(ks_generic_span_span(set), 0);
    EXPECT_EQ(log.calls[KS_SPAN_TEST], 3 + 6 + 6);
    for (int r = 0; r < 3; ++r)
        expect_cover(log.accepted[r], 0, 1, 4);
    ks_generic_cleanup(set);
    EXPECT_EQ(log.live, 0);
}

TEST_F(SpanSets, PassingAtOnceStillSplitsOnce)
{
    Log log;
    ks_generic_span *set = make_set(log, {range(0, 1, 1.0), range(2, 3, 1.0)});
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(ks_generic_span_span(set), 0);
    expect_cover(log.accepted[0], 0, 1, 2);
    expect_cover(log.accepted[1], 2, 3, 2);
    EXPECT_EQ(log.calls[KS_SPAN_TEST], 4);
    ks_generic_cleanup(set);
}

TEST_F(SpanSets, NeverPassingStopsAtDepthEight)
{
    Log log;
    ks_generic_span *set = make_set(log, {range(0, 1, -1.0), range(0, 512, -1.0)});
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(ks_generic_span_span(set), 0);
    expect_cover(log.accepted[0], 0, 1, 512);
    expect_cover(log.accepted[1], 0, 512, 512);
    // One failing test on each of the 1 + 2 + ... + 128 sets below depth 8;
    // 511 splits per range.
    EXPECT_EQ(log.calls[KS_SPAN_TEST], 255);
    EXPECT_EQ(log.calls[KS_SPAN_SPLIT], 2 * 511);
    EXPECT_EQ(log.calls[KS_SPAN_ACCEPT], 2 * 512);
    ks_generic_cleanup(set);
    EXPECT_EQ(log.live, 0);
}

TEST_F(SpanSets, AnEmptySetIsRefinedToNothing)
{
    ks_generic_span *set = ks_bld_generic_span(0);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count, 0);
    EXPECT_EQ(ks_generic_span_span(set), 0);
    ks_generic_cleanup(set);
    EXPECT_EQ(ks_bld_generic_span(-1), nullptr);
}

TEST_F(SpanSets, NewSetsHoldNullEntries)
{
    ks_generic_span *set = ks_bld_generic_span(5);
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->count, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(set->span[i], nullptr);
    // Cleanup skips null entries.
    ks_generic_cleanup(set);
    ks_generic_cleanup(nullptr);
}

TEST_F(SpanSets, BadIndexIsReportedAndStoresNothing)
{
    Log log;
    ks_generic_span *set = make_set(log, {range(0, 1, 1), range(0, 1, 1), range(0, 1, 1)});
    ASSERT_NE(set, nullptr);
    void *before[3] = {set->span[0], set->span[1], set->span[2]};
    int dummy = 0;
    struct Case {
        ks_generic_span *set;
        int index;
        int code, location;
    } cases[] = {{set, 3, KS_SPAN_BAD_INDEX, 1},
                 {set, -1, KS_SPAN_BAD_INDEX, 1},
                 {set, 1000000, KS_SPAN_BAD_INDEX, 1},
                 {nullptr, 0, KS_SPAN_NO_SET, 2}};
    for (const Case &c : cases) {
        ErrorLog errors;
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        EXPECT_EQ(ks_set_span(c.set, c.index, &dummy), c.code) << c.index;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.index;
        EXPECT_EQ(ErrorLog::calls, 1);
        EXPECT_EQ(ErrorLog::routine, KS_SET_SPAN_ROUTINE);
        EXPECT_EQ(ErrorLog::location, c.location);
        EXPECT_EQ(ErrorLog::kind, KS_ERR_KIND_FAIL);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(set->span[i], before[i]);
    }
    // A good index stores without a report.
    {
        ErrorLog errors;
        EXPECT_EQ(ks_set_span(set, 2, before[2]), 0);
        EXPECT_EQ(ErrorLog::calls, 0);
    }
    ks_generic_cleanup(set);
    EXPECT_EQ(log.live, 0);
}

TEST_F(SpanSets, NullEntriesAndBadArgumentsAreRefusedBeforeAnyOperation)
{
    Log log;
    ks_generic_span *set = make_set(log, {range(0, 1, 1), range(0, 1, 1), range(0, 1, 1)});
    ASSERT_NE(set, nullptr);
    Range *held = static_cast<Range *>(set->span[1]);
    ASSERT_EQ(ks_set_span(set, 1, nullptr), 0);

    ErrorLog errors;
    testing::internal::CaptureStderr();
    EXPECT_EQ(ks_generic_span_span(set), KS_SPAN_NULL_ENTRY);
    EXPECT_EQ(ks_generic_refine_span(0, set), KS_SPAN_NULL_ENTRY);
    EXPECT_EQ(ks_generic_span_span(nullptr), KS_SPAN_NO_SET);
    EXPECT_EQ(ks_generic_refine_span(0, nullptr), KS_SPAN_NO_SET);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(log.calls[c], 0) << c;

    ASSERT_EQ(ks_set_span(set, 1, held), 0);
    EXPECT_EQ(ks_generic_refine_span(-1, set), KS_SPAN_BAD_DEPTH);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(log.calls[c], 0) << c;
    EXPECT_EQ(ErrorLog::calls, 0);
    ks_generic_cleanup(set);
    EXPECT_EQ(log.live, 0);
}

TEST_F(SpanSets, FailingOperationsUnwindEveryHalf)
{
    // Fail the n-th prepare, split or accept call: the refinement answers
    // the failure, every half record is gone and the caller's records stay
    // for the cleanup.
    struct Case {
        int code, at, expected;
    } cases[] = {
        {KS_SPAN_PREPARE, 1, KS_SPAN_OP_FAILED},  // a caller's record
        {KS_SPAN_PREPARE, 3, KS_SPAN_OP_FAILED},  // the last caller's record
        {KS_SPAN_PREPARE, 4, KS_SPAN_OP_FAILED},  // first left half
        {KS_SPAN_PREPARE, 9, KS_SPAN_OP_FAILED},  // last half of the top level
        {KS_SPAN_PREPARE, 15, KS_SPAN_OP_FAILED}, // deep in the left half set
        {KS_SPAN_PREPARE, 21, KS_SPAN_OP_FAILED}, // the very last quarter
        {KS_SPAN_SPLIT, 1, KS_SPAN_OP_FAILED},
        {KS_SPAN_SPLIT, 2, KS_SPAN_OP_FAILED},
        {KS_SPAN_SPLIT, 6, KS_SPAN_OP_FAILED},
        {KS_SPAN_SPLIT, 9, KS_SPAN_OP_FAILED},
        {KS_SPAN_ACCEPT, 1, KS_SPAN_OP_FAILED},
        {KS_SPAN_ACCEPT, 2, KS_SPAN_OP_FAILED},
        {KS_SPAN_ACCEPT, 12, KS_SPAN_OP_FAILED},
        {KS_SPAN_ACCEPT, 13, 0}, // beyond the last accept: no failure
    };
    for (const Case &c : cases) {
        Log log;
        log.fail_code = c.code;
        log.fail_at = c.at;
        ks_generic_span *set =
            make_set(log, {range(0, 1, 0.25), range(0, 2, 0.5), range(10, 14, 1.0)});
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(ks_generic_span_span(set), c.expected) << c.code << " " << c.at;
        EXPECT_EQ(log.live, 3) << c.code << " " << c.at;
        ks_generic_cleanup(set);
        EXPECT_EQ(log.live, 0);
    }
}

TEST(SpanSetMemory, RefusedAllocationsFailWholeAndFreeEverything)
{
    for (long k = 0;; ++k) {
        Log log;
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_generic_span *set =
            make_set(log, {range(0, 1, 0.25), range(0, 2, 0.5), range(10, 14, 1.0)});
        int rc = KS_SPAN_NO_MEMORY;
        if (set)
            rc = ks_generic_span_span(set);
        const bool refused = mem.refusals() != 0;
        if (refused) {
            EXPECT_EQ(rc, KS_SPAN_NO_MEMORY) << k;
        } else {
            EXPECT_EQ(rc, 0);
            expect_cover(log.accepted[2], 10, 14, 4);
        }
        if (set) {
            EXPECT_EQ(log.live, 3) << k;
            ks_generic_cleanup(set);
        } else {
            // The records made before the set was refused are never stored.
            EXPECT_EQ(log.live, 0) << k;
        }
        EXPECT_EQ(log.live, 0) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (!refused)
            break;
    }
}

} // namespace
