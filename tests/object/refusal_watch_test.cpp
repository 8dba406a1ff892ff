// Watching the memory hook for refused allocations during a call.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "core/hooks.h"
#include "core/refusal_watch_internal.h"

namespace {

// Refuses requests of exactly 13 bytes; everything else comes from malloc.
void *picky_alloc(size_t bytes)
{
    // The size alone decides the outcome: take(13) is refused, while take(8) and take(16) are
    // served. A test can therefore place a refusal exactly where it wants one.
    return bytes == 13 ? nullptr : std::malloc(bytes);
}
void plain_free(void **p, size_t)
{
    if (p && *p) {
        std::free(*p);
        *p = nullptr;
    }
}

struct RefusalWatchTest : ::testing::Test {
    void SetUp() override { ks_mem_init_func(picky_alloc, plain_free); }
    void TearDown() override { ks_mem_init_func(nullptr, nullptr); }
};

// Goes through ks_al_mem as it stands at the call, so a watch that has put its own hook there sees
// the request. A refused request leaves nothing to free.
void take(size_t bytes)
{
    void *p = ks_al_mem(bytes);
    if (p)
        ks_dal_mem(&p, bytes);
}

TEST_F(RefusalWatchTest, SeesOnlyRefusalsSinceItBeganAndNests)
{
    {
        ks_mem::RefusalWatch outer;
        EXPECT_NE(ks_al_mem, picky_alloc);
        take(8);
        EXPECT_FALSE(outer.refused());
        EXPECT_FALSE(ks_mem::refused_in_watched_call());
        take(13);
        EXPECT_TRUE(outer.refused());
        {
            ks_mem::RefusalWatch inner;
            take(8);
            EXPECT_FALSE(inner.refused());
            // The inner watch has seen no refusal yet, but the outer one has, and this question is
            // answered for both.
            EXPECT_TRUE(ks_mem::refused_in_watched_call());
            take(13);
            EXPECT_TRUE(inner.refused());
        }
        // The inner watch has ended but the outer one has not, so the host's hook must not be back
        // yet.
        EXPECT_NE(ks_al_mem, picky_alloc);
    }
    // The last watch gives the host's hook back.
    EXPECT_EQ(ks_al_mem, picky_alloc);
    EXPECT_FALSE(ks_mem::refused_in_watched_call());
}

TEST_F(RefusalWatchTest, ThreadsWatchingAtOnceKeepTheirOwnRefusalsAndTheHostHook)
{
    constexpr int kThreads = 4, kRounds = 2000;
    std::atomic<int> wrong{0};
    auto work = [&](int id) {
        for (int r = 0; r < kRounds; ++r) {
            ks_mem::RefusalWatch w;
            // The id shifts the pattern: thread 0 refuses in rounds 0, 3, 6 and thread 1 in rounds
            // 2, 5, 8. A refusal credited to another thread's watch would therefore be counted in
            // wrong.
            const bool refuse = (r + id) % 3 == 0;
            take(refuse ? 13 : 16);
            if (w.refused() != refuse)
                ++wrong;
        }
    };
    std::thread t[kThreads];
    for (int i = 0; i < kThreads; ++i)
        t[i] = std::thread(work, i);
    for (auto &th : t)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(ks_al_mem, picky_alloc);
}

TEST_F(RefusalWatchTest, AHookInstalledDuringAWatchIsKept)
{
    {
        ks_mem::RefusalWatch w;
        ks_mem_init_func(std::malloc, plain_free);
    }
    // A watch that blindly restored the hook it found would put picky_alloc back here and undo the
    // host's newer choice.
    EXPECT_EQ(ks_al_mem, std::malloc);
}

} // namespace
