// Evaluation contexts and their pool: with and without the lock hooks,
// growth for higher orders, refusals, and span hints.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "compact_test_util.h"
#include "ks_test.h"

using namespace cmptest;

namespace {

int g_locks = 0, g_unlocks = 0;
void count_lock() { ++g_locks; }
void count_unlock() { ++g_unlocks; }

// The pool outlives a single test, so each test has to leave it empty; otherwise the next one
// could be handed a context it did not expect.
struct Pool : ::testing::Test {
    void SetUp() override { g_locks = g_unlocks = 0; }
    void TearDown() override
    {
        // The hooks go first, so that emptying the pool no longer calls into a test's functions.
        ks_lock_init_func(nullptr, nullptr);
        zmKS::releaseSurfaceEvalCtxPool();
    }
};

} // namespace

TEST_F(Pool, WithoutLockHooksAReturnedContextIsDestroyed)
{
    KsCountingMemory mem;
    zmKS::ksCompactSurfaceEval *ctx = zmKS::getSurfaceEvalCtx(3, 3, 3, 3);
    ASSERT_NE(ctx, nullptr);
    // One more than the degree: 3 + 1.
    EXPECT_EQ(ctx->capacity, 4);
    EXPECT_GT(mem.live(), 0u);
    zmKS::returnSurfaceEvalCtx(ctx);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    zmKS::returnSurfaceEvalCtx(nullptr);
}

TEST_F(Pool, WithLockHooksTheSameContextComesBack)
{
    KsCountingMemory mem;
    ks_lock_init_func(count_lock, count_unlock);
    zmKS::ksCompactSurfaceEval *a = zmKS::getSurfaceEvalCtx(5, 5, 3, 4);
    ASSERT_NE(a, nullptr);
    zmKS::returnSurfaceEvalCtx(a);
    zmKS::ksCompactSurfaceEval *b = zmKS::getSurfaceEvalCtx(2, 1, 3, 3);
    // Same address: the returned context was kept and handed out again.
    EXPECT_EQ(a, b);
    // Set up again for the new sizes, the storage kept.
    EXPECT_EQ(b->mu, 2);
    EXPECT_EQ(b->dimh, 3);
    EXPECT_FALSE(b->rational);
    // Still 5 + 1 from the first request; the new degrees would need only 3.
    EXPECT_EQ(b->capacity, 6);
    zmKS::returnSurfaceEvalCtx(b);
    EXPECT_EQ(g_locks, g_unlocks);
    // Two contexts taken and two returned, with at least one lock each.
    EXPECT_GE(g_locks, 4);
    // Emptied here and not only in TearDown, because mem has to see the blocks come back before it
    // goes.
    ks_lock_init_func(nullptr, nullptr);
    zmKS::releaseSurfaceEvalCtxPool();
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST_F(Pool, HigherOrdersGrowTheContext)
{
    // The surface is the plane x = u, y = v, z = 0.5 u, so at (0.5, 1.5) the height is 0.25 and
    // its u derivative 0.5.
    SurfacePtr s = srftest::unit_grid(2, 2, 0.0, 0.0, 0.0, 0.5);
    zmKS::ksCompactSurface c(s.get());
    zmKS::ksCompactSurfaceEval *ctx = zmKS::getSurfaceEvalCtx(&c);
    ASSERT_NE(ctx, nullptr);
    EXPECT_EQ(ctx->capacity, 2);
    // Derivatives up to total order 4 number 5 * 6 / 2 = 15; from index 3 on they are of order 2
    // or more and vanish on a plane.
    double d[15][3];
    double *out[15];
    for (int k = 0; k < 15; ++k)
        out[k] = d[k];
    ASSERT_TRUE(c.eval_n(ctx, 0.5, 1.5, true, true, out, 4));
    // Order 4 needs 4 + 1 places, so the same context grew from 2 to 5 during the call.
    EXPECT_EQ(ctx->capacity, 5);
    EXPECT_EQ(d[0][0], 0.5);
    EXPECT_EQ(d[0][1], 1.5);
    EXPECT_EQ(d[0][2], 0.25);
    EXPECT_EQ(d[1][2], 0.5);
    for (int k = 3; k < 15; ++k)
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(d[k][e], 0.0) << k;
    // Orders the workspace does not cover are refused.
    double *out7[36] = {};
    // Order 7 would fill 8 * 9 / 2 = 36 entries. They are all null here, so the refusal has to
    // come before anything is written.
    EXPECT_FALSE(c.eval_n(ctx, 0.5, 1.5, true, true, out7, 7));
    zmKS::returnSurfaceEvalCtx(ctx);

    // A refused growth: false, the context still usable.
    ctx = zmKS::getSurfaceEvalCtx(&c);
    {
        // Installed after the context was taken, so only the growth inside eval_n meets the
        // refusal.
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        EXPECT_FALSE(c.eval_n(ctx, 0.5, 1.5, true, true, out, 4));
        mem.refuse_allocations(false);
    }
    EXPECT_EQ(ctx->capacity, 2);
    EXPECT_TRUE(c.eval_n(ctx, 0.5, 1.5, true, true, out, 1));
    zmKS::returnSurfaceEvalCtx(ctx);
}

TEST_F(Pool, RefusedContextsBalance)
{
    // Building a context takes at least three allocations, and losing one of them must give back
    // the others.
    for (long k = 0; k < 3; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        zmKS::ksCompactSurfaceEval *ctx = zmKS::getSurfaceEvalCtx(3, 2, 3, 4);
        EXPECT_EQ(ctx, nullptr) << k;
        zmKS::returnSurfaceEvalCtx(ctx);
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    // Sizes the evaluation does not hold.
    EXPECT_EQ(zmKS::getSurfaceEvalCtx(3, 3, 5, 5), nullptr);
    EXPECT_EQ(zmKS::getSurfaceEvalCtx(0, 3, 3, 3), nullptr);
    // The casts pick the overload; a bare nullptr would fit both pointer types.
    EXPECT_EQ(zmKS::getSurfaceEvalCtx(static_cast<const ks_surface *>(nullptr)), nullptr);
    EXPECT_EQ(zmKS::getSurfaceEvalCtx(static_cast<const zmKS::ksCompactSurface *>(nullptr)),
              nullptr);
}

namespace {
bool g_held = false, g_hook_under_lock = false;
void held_lock() { g_held = true; }
void held_unlock() { g_held = false; }
void *watching_al(size_t bytes)
{
    // Once set the flag stays set, so a single call under the lock anywhere in the test shows at
    // the end.
    g_hook_under_lock = g_hook_under_lock || g_held;
    return ks_default_al_mem(bytes);
}
void watching_dal(void **p, size_t bytes)
{
    g_hook_under_lock = g_hook_under_lock || g_held;
    ks_default_dal_mem(p, bytes);
}
} // namespace

// The host's lock is never held across a memory hook, also while the pool
// grows, and every context comes back.
TEST_F(Pool, NoMemoryHookUnderTheLock)
{
    ks_mem_init_func(watching_al, watching_dal);
    ks_lock_init_func(held_lock, held_unlock);
    g_hook_under_lock = false;
    std::vector<zmKS::ksCompactSurfaceEval *> taken;
    // All 20 are out at the same time, so the pool has to make room for 20 when they return.
    for (int k = 0; k < 20; ++k)
        taken.push_back(zmKS::getSurfaceEvalCtx(3, 3, 3, 3));
    for (zmKS::ksCompactSurfaceEval *c : taken)
        zmKS::returnSurfaceEvalCtx(c);
    std::vector<zmKS::ksCompactSurfaceEval *> again;
    for (int k = 0; k < 20; ++k)
        again.push_back(zmKS::getSurfaceEvalCtx(2, 2, 3, 4));
    // The pool may hand its contexts out in another order, so the two lists are compared as sets.
    std::sort(taken.begin(), taken.end());
    std::sort(again.begin(), again.end());
    EXPECT_EQ(taken, again);
    for (zmKS::ksCompactSurfaceEval *c : again)
        zmKS::returnSurfaceEvalCtx(c);
    ks_lock_init_func(nullptr, nullptr);
    zmKS::releaseSurfaceEvalCtxPool();
    ks_mem_init_func(nullptr, nullptr);
    EXPECT_FALSE(g_hook_under_lock);
}

// A pool that cannot grow destroys the context instead of keeping it.
TEST_F(Pool, PoolThatCannotGrow)
{
    KsCountingMemory mem;
    zmKS::ksCompactSurfaceEval *ctx = zmKS::getSurfaceEvalCtx(1, 1, 3, 3);
    ASSERT_NE(ctx, nullptr);
    // The context was made without lock hooks, but it is returned with them set, so the pool tries
    // to keep it and needs memory for that.
    ks_lock_init_func(count_lock, count_unlock);
    mem.refuse_allocations(true);
    zmKS::returnSurfaceEvalCtx(ctx);
    mem.refuse_allocations(false);
    EXPECT_EQ(mem.live(), 0u);
}

// The context-less operations carry the surface's span hints; results do
// not depend on the hint.
TEST_F(Pool, SpanHintsDoNotChangeResults)
{
    SurfacePtr s = srftest::random_surface({3, 3, 6, 6, 0, 0, false, true}, 71);
    zmKS::ksCompactSurface c(s.get());
    double P[3], Q[3];
    // u lies inside span 4, v exactly on knot 1; a value on a knot belongs to the span that starts
    // there.
    const double u = 0.5 * (c.uknots[4] + c.uknots[5]), v = c.vknots[1];
    ASSERT_TRUE(c.eval(u, v, P));
    EXPECT_EQ(c.uspanHint, 4);
    EXPECT_EQ(c.vspanHint, 1);
    // Both hints now point to wrong spans. The second result must equal the first exactly, not
    // just nearly.
    c.uspanHint = 0;
    c.vspanHint = 5;
    ASSERT_TRUE(c.eval(u, v, Q));
    for (int e = 0; e < 3; ++e)
        EXPECT_EQ(P[e], Q[e]);
}
