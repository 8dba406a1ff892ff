// The progress run: start, step, end, stop answers and registration.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "core/progress_internal.h"

namespace {

// Shared by the hook and the tests: every hook call is recorded here in order, which lets a test
// prove both what was reported and that nothing was.
std::vector<std::pair<int, int>> g_ticks;
// What the hook answers: 0 lets the run go on, 1 stops it.
int g_answer = 0;
int host_tick(int count, int total)
{
    g_ticks.emplace_back(count, total);
    return g_answer;
}

// The globals outlive each test, so they are reset before the hook is registered. Registering also
// closes a run that an earlier test left open.
struct ProgressTest : ::testing::Test {
    void SetUp() override
    {
        g_ticks.clear();
        g_answer = 0;
        ks_register_tick_function(host_tick);
    }
    void TearDown() override { ks_register_tick_function(nullptr); }
};

using Ticks = std::vector<std::pair<int, int>>;

TEST_F(ProgressTest, FullRun)
{
    EXPECT_EQ(ks_tick_start(6188, 12), 0);
    EXPECT_EQ(ks_tick_step(6188), 1);
    EXPECT_EQ(ks_tick_step(6188), 1);
    ks_tick_end(6188);
    // The start reports count 0, each step by the owner counts up before it reports, and the end
    // reports (0, 0).
    EXPECT_EQ(g_ticks, (Ticks{{0, 12}, {1, 12}, {2, 12}, {0, 0}}));
}

TEST_F(ProgressTest, InvalidStartCallsNoHook)
{
    EXPECT_EQ(ks_tick_start(6188, 0), -1);
    EXPECT_EQ(ks_tick_start(0, 12), -1);
    EXPECT_EQ(ks_tick_start(-1, 12), -1);
    EXPECT_TRUE(g_ticks.empty());
    EXPECT_EQ(ks_tick_step(6188), 1) << "no run is open";
    EXPECT_TRUE(g_ticks.empty());
}

TEST_F(ProgressTest, NestedStartClosesTheRunSilently)
{
    ASSERT_EQ(ks_tick_start(6188, 12), 0);
    // The second start answers 0 but opens nothing: it only closes the first run, without the
    // closing (0, 0). Steps by either owner then answer 1 without a hook call.
    EXPECT_EQ(ks_tick_start(5, 3), 0);
    EXPECT_EQ(g_ticks, (Ticks{{0, 12}}));
    EXPECT_EQ(ks_tick_step(6188), 1);
    EXPECT_EQ(ks_tick_step(5), 1);
    ks_tick_end(6188);
    EXPECT_EQ(g_ticks, (Ticks{{0, 12}})) << "nothing is called once the run is closed";
}

TEST_F(ProgressTest, OtherOwnersAskWithoutAdvancing)
{
    ASSERT_EQ(ks_tick_start(6188, 12), 0);
    EXPECT_EQ(ks_tick_step(0), 1);
    EXPECT_EQ(ks_tick_step(6188), 1);
    EXPECT_EQ(ks_tick_step(0), 1);
    EXPECT_EQ(ks_tick_step(77), 1);
    ks_tick_end(77); // not the owner: nothing
    ks_tick_end(0);
    // Steps by 0 and 77 repeat the current count: (0, 12) before the owner's step, (1, 12) after
    // it. Only the owner's end adds a tick.
    EXPECT_EQ(g_ticks, (Ticks{{0, 12}, {0, 12}, {1, 12}, {1, 12}, {1, 12}}));
    ks_tick_end(6188);
    EXPECT_EQ(g_ticks.back(), std::make_pair(0, 0));
}

TEST_F(ProgressTest, StopAnswerClosesTheRun)
{
    ASSERT_EQ(ks_tick_start(6188, 12), 0);
    // Set after the start, whose own hook call must still be answered with 0.
    g_answer = 1;
    EXPECT_EQ(ks_tick_step(0), 0) << "a stop asked through another owner stops too";
    g_answer = 0;
    const size_t seen = g_ticks.size();
    ks_tick_end(6188);
    EXPECT_EQ(g_ticks.size(), seen) << "the owner's later end calls nothing";
    EXPECT_EQ(ks_tick_step(6188), 1);
}

TEST_F(ProgressTest, WithoutHookNothingOpens)
{
    ks_register_tick_function(nullptr);
    EXPECT_EQ(ks_tick_start(6188, 12), 0);
    EXPECT_EQ(ks_tick_step(6188), 1);
    ks_tick_end(6188);
    EXPECT_TRUE(g_ticks.empty());
}

TEST_F(ProgressTest, RegistrationClosesAnOpenRunWithoutCallingTheHook)
{
    ASSERT_EQ(ks_tick_start(6188, 12), 0);
    // Registering the same hook again closes the run too, so the later step and end add no ticks.
    EXPECT_EQ(ks_register_tick_function(host_tick), 0);
    EXPECT_EQ(ks_tick_step(6188), 1);
    ks_tick_end(6188);
    EXPECT_EQ(g_ticks, (Ticks{{0, 12}}));
}

} // namespace
