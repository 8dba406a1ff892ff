// Memory, error, lock, scratch and abort hooks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/hooks.h"
#include "ks_test.h"

namespace {

int g_alloc_calls = 0;
void *host_alloc(size_t bytes)
{
    ++g_alloc_calls;
    return std::malloc(bytes);
}
void host_free(void **p, size_t)
{
    if (p && *p) {
        std::free(*p);
        *p = nullptr;
    }
}

struct HooksTest : ::testing::Test {
    void TearDown() override
    {
        ks_mem_init_func(nullptr, nullptr);
        ks_error_init_func(nullptr);
        ks_lock_init_func(nullptr, nullptr);
        ks_check_abort_func = nullptr;
    }
};

TEST_F(HooksTest, MemoryInstallerNeedsBothHooks)
{
    ks_mem_init_func(host_alloc, host_free);
    EXPECT_EQ(ks_al_mem, host_alloc);
    EXPECT_EQ(ks_dal_mem, host_free);

    ks_mem_init_func(host_alloc, nullptr);
    EXPECT_EQ(ks_al_mem, ks_default_al_mem);
    EXPECT_EQ(ks_dal_mem, ks_default_dal_mem);

    ks_mem_init_func(host_alloc, host_free);
    ks_mem_init_func(nullptr, host_free);
    EXPECT_EQ(ks_al_mem, ks_default_al_mem);
    EXPECT_EQ(ks_dal_mem, ks_default_dal_mem);
}

TEST_F(HooksTest, DefaultReleaseNullsThePointerAndToleratesNull)
{
    void *p = ks_al_mem(32);
    ASSERT_NE(p, nullptr);
    ks_dal_mem(&p, 32);
    EXPECT_EQ(p, nullptr);
    ks_dal_mem(&p, 32); // already null: nothing
    ks_dal_mem(nullptr, 0);
}

TEST_F(HooksTest, DoubleArrays)
{
    ks_mem_init_func(host_alloc, host_free);
    g_alloc_calls = 0;
    EXPECT_EQ(ks_al_dbl(0), nullptr);
    EXPECT_EQ(ks_al_dbl(-3), nullptr);
    EXPECT_EQ(g_alloc_calls, 0) << "no allocation asked for an empty array";
    double *d = ks_al_dbl(5);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(g_alloc_calls, 1);
    for (int i = 0; i < 5; ++i)
        d[i] = i;
    ks_dal_dbl(&d, 5);
    EXPECT_EQ(d, nullptr);
}

int g_last_code = -1;
int host_error(int code, int, int, int, int *err)
{
    g_last_code = code;
    if (err)
        *err = 77;
    return 77;
}

TEST_F(HooksTest, DefaultErrorHookStoresTheRoutineCodeOrOne)
{
    struct Case {
        int code;
        int expected;
    };
    for (const Case c : {Case{6189, 6189}, Case{7122, 7122}, Case{0, 1}, Case{-5, -5}}) {
        int err = 0;
        EXPECT_EQ(ks_error(c.code, 3, 904, 2, &err), c.expected);
        EXPECT_EQ(err, c.expected);
    }
    EXPECT_EQ(ks_error(12, 1, 904, 2, nullptr), 12) << "a null flag is not written";
}

TEST_F(HooksTest, ErrorInstallerReturnsWhatIsInstalled)
{
    EXPECT_EQ(ks_error_init_func(host_error), host_error);
    int err = 0;
    ks_error(5, 1, 904, 2, &err);
    EXPECT_EQ(err, 77);
    EXPECT_EQ(g_last_code, 5);
    EXPECT_EQ(ks_error_init_func(nullptr), ks_default_error);
    EXPECT_EQ(ks_error, ks_default_error);
}

void host_lock() {}
void host_unlock() {}

TEST_F(HooksTest, LockInstaller)
{
    ks_lock_init_func(host_lock, host_unlock);
    EXPECT_EQ(ks_lock, host_lock);
    EXPECT_EQ(ks_unlock, host_unlock);

    ks_lock_init_func(nullptr, host_unlock);
    EXPECT_EQ(ks_lock, nullptr);
    EXPECT_EQ(ks_unlock, nullptr);

    // A lock whose unlock would never be called is no lock at all.
    ks_lock_init_func(host_lock, nullptr);
    EXPECT_EQ(ks_lock, nullptr);
    EXPECT_EQ(ks_unlock, nullptr);

    ks_set_lock();
    ks_unset_lock();
}

int g_abort_answer = 0;
int host_abort() { return g_abort_answer; }

TEST_F(HooksTest, AbortPoll)
{
    EXPECT_EQ(ks_check_abort(), 0);
    ks_check_abort_func = host_abort;
    g_abort_answer = 0;
    EXPECT_EQ(ks_check_abort(), 0);
    g_abort_answer = 3;
    EXPECT_EQ(ks_check_abort(), 3);
}

TEST_F(HooksTest, ScratchBlocksAreReleasedTogether)
{
    void *list = nullptr;
    auto *a = static_cast<double *>(ks_alloca(&list, 70000 * sizeof(double)));
    auto *b = static_cast<char *>(ks_alloca(&list, 100000));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(std::max_align_t), 0u);
    a[69999] = 1.0;
    std::memset(b, 1, 100000);
    EXPECT_NE(list, nullptr);
    ks_alloca_end(&list);
    EXPECT_EQ(list, nullptr);
    ks_alloca_end(&list);
}

} // namespace

// The counting hooks every leak and refused-allocation test relies on keep
// the size of each block through their table's growth and through frees in
// any order (a free shifting later entries back must leave each findable),
// and still see a free of a block they never handed out or with another size.
TEST(CountingHooks, KeepEachBlockThroughGrowthAndFreesInAnyOrder)
{
    KsCountingMemory mem;
    const int n = 5000;
    std::vector<void *> p(n);
    for (int i = 0; i < n; ++i)
        p[i] = ks_al_mem(static_cast<size_t>(8 + i % 97));
    EXPECT_EQ(mem.live(), static_cast<size_t>(n));
    // A fixed scramble of the order: i -> (i * 2311) mod n (2311 is prime to 5000).
    for (int k = 0; k < n; ++k) {
        const int i = static_cast<int>((static_cast<long>(k) * 2311) % n);
        ks_dal_mem(&p[i], static_cast<size_t>(8 + i % 97));
        EXPECT_EQ(p[i], nullptr);
        if (k % 1000 == 999) {
            EXPECT_EQ(mem.live(), static_cast<size_t>(n - k - 1));
        }
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_EQ(mem.allocations(), mem.frees());

    void *q = ks_al_mem(16);
    ks_dal_mem(&q, 24); // another size than it was handed out with
    EXPECT_EQ(mem.wrong_sizes(), 1);
    void *foreign = std::malloc(16);
    ks_dal_mem(&foreign, 16); // never handed out by these hooks
    EXPECT_EQ(mem.wrong_sizes(), 2);
    EXPECT_EQ(mem.live(), 0u);
}
