#include "ks_test.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdint>
#include <vector>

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

// The blocks handed out and not yet freed, with their sizes: an open
// addressing table (linear probing, deletion by shifting back), so that the
// hooks allocate nothing per block.  Every test runs its refused-allocation
// sweeps through these hooks, and a node per block cost a fifth of those
// sweeps under the sanitizers.
class BlockTable {
  public:
    void put(void *p, size_t bytes)
    {
        if (2 * (n_ + 1) > slots_.size())
            grow();
        size_t i = home(p);
        while (slots_[i].p && slots_[i].p != p)
            i = (i + 1) & mask();
        if (!slots_[i].p)
            ++n_;
        slots_[i] = {p, bytes};
    }
    // The size the block was handed out with; false if it was not.
    bool take(void *p, size_t *bytes)
    {
        if (slots_.empty())
            return false;
        size_t i = home(p);
        while (slots_[i].p != p) {
            if (!slots_[i].p)
                return false;
            i = (i + 1) & mask();
        }
        *bytes = slots_[i].bytes;
        // Shift the entries after it back, so that no probe runs into a hole.
        size_t hole = i;
        for (size_t j = (i + 1) & mask(); slots_[j].p; j = (j + 1) & mask()) {
            const size_t h = home(slots_[j].p);
            // Entry j may fill the hole unless its home lies cyclically in (hole, j].
            const bool stays = hole <= j ? (hole < h && h <= j) : (hole < h || h <= j);
            if (!stays) {
                slots_[hole] = slots_[j];
                hole = j;
            }
        }
        slots_[hole] = {};
        --n_;
        return true;
    }
    size_t size() const { return n_; }
    void clear()
    {
        slots_.assign(slots_.size(), Slot{});
        n_ = 0;
    }

  private:
    struct Slot {
        void *p = nullptr;
        size_t bytes = 0;
    };
    size_t mask() const { return slots_.size() - 1; }
    size_t home(void *p) const
    {
        std::uintptr_t k = reinterpret_cast<std::uintptr_t>(p);
        k ^= k >> 17;
        k *= static_cast<std::uintptr_t>(0x9E3779B97F4A7C15ULL);
        k ^= k >> 29;
        return static_cast<size_t>(k) & mask();
    }
    void grow()
    {
        std::vector<Slot> old(slots_.empty() ? 1024 : 2 * slots_.size());
        old.swap(slots_);
        n_ = 0;
        for (const Slot &s : old)
            if (s.p)
                put(s.p, s.bytes);
    }
    std::vector<Slot> slots_;
    size_t n_ = 0;
};

BlockTable &blocks()
{
    static BlockTable b;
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
        blocks().put(p, bytes);
    }
    return p;
}

void counting_free(void **p, size_t bytes)
{
    if (!p || !*p)
        return;
    ++g_frees;
    released_blocks().emplace_back(*p, bytes);
    size_t given = 0;
    if (!blocks().take(*p, &given) || given != bytes)
        ++g_wrong;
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
