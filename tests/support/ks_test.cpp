#include "ks_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unordered_map>

#include "core/hooks.h"

namespace {
long g_allocs = 0;
long g_frees = 0;
long g_wrong = 0;
long g_refusals = 0;
bool g_refuse = false;
long g_requests = 0; // allocation requests since the last fail_from / fail_once
long g_fail_from = -1;
bool g_fail_once = false;

std::unordered_map<void *, size_t> &blocks()
{
    static std::unordered_map<void *, size_t> b;
    return b;
}

std::vector<std::pair<void *, size_t>> &released_blocks()
{
    static std::vector<std::pair<void *, size_t>> r;
    return r;
}

void *counting_alloc(size_t bytes)
{
    const long request = g_requests++;
    const bool planned =
        g_fail_from >= 0 && (g_fail_once ? request == g_fail_from : request >= g_fail_from);
    if (g_refuse || planned) {
        ++g_refusals;
        if (planned && g_fail_once)
            g_fail_from = -1;
        return nullptr;
    }
    void *p = std::malloc(bytes ? bytes : 1);
    if (p) {
        ++g_allocs;
        blocks()[p] = bytes;
    }
    return p;
}

void counting_free(void **p, size_t bytes)
{
    if (!p || !*p)
        return;
    ++g_frees;
    released_blocks().emplace_back(*p, bytes);
    auto it = blocks().find(*p);
    if (it == blocks().end() || it->second != bytes)
        ++g_wrong;
    if (it != blocks().end())
        blocks().erase(it);
    std::free(*p);
    *p = nullptr;
}
} // namespace

void expect_near_all(const std::vector<double> &a, const std::vector<double> &b, double eps)
{
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], eps) << "entry " << i;
}

KsCountingMemory::KsCountingMemory()
{
    g_allocs = 0;
    g_frees = 0;
    g_wrong = 0;
    g_refusals = 0;
    g_refuse = false;
    g_requests = 0;
    g_fail_from = -1;
    g_fail_once = false;
    blocks().clear();
    released_blocks().clear();
    ks_mem_init_func(counting_alloc, counting_free);
}

KsCountingMemory::~KsCountingMemory()
{
    ks_mem_init_func(nullptr, nullptr);
}

long KsCountingMemory::allocations() const { return g_allocs; }
long KsCountingMemory::frees() const { return g_frees; }
size_t KsCountingMemory::live() const { return blocks().size(); }
long KsCountingMemory::wrong_sizes() const { return g_wrong; }
long KsCountingMemory::refusals() const { return g_refusals; }
void KsCountingMemory::refuse_allocations(bool refuse) { g_refuse = refuse; }

const std::vector<std::pair<void *, size_t>> &KsCountingMemory::released() const
{
    return released_blocks();
}

void KsCountingMemory::forget_released() { released_blocks().clear(); }

void KsCountingMemory::fail_from(long k)
{
    g_requests = 0;
    g_refusals = 0;
    g_fail_from = k;
    g_fail_once = false;
}

void KsCountingMemory::fail_once(long k)
{
    g_requests = 0;
    g_refusals = 0;
    g_fail_from = k;
    g_fail_once = true;
}
