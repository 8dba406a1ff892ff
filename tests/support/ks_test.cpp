#include "ks_test.h"

#include <cstdlib>

#include "object/hooks.h"

namespace {
long g_allocs = 0;
long g_frees = 0;
bool g_refuse = false;

void *counting_alloc(size_t bytes)
{
    if (g_refuse)
        return nullptr;
    void *p = std::malloc(bytes);
    if (p)
        ++g_allocs;
    return p;
}

void counting_free(void **p, size_t)
{
    if (p && *p) {
        ++g_frees;
        std::free(*p);
        *p = nullptr;
    }
}
} // namespace

KsCountingMemory::KsCountingMemory()
{
    g_allocs = 0;
    g_frees = 0;
    g_refuse = false;
    ks_mem_init_func(counting_alloc, counting_free);
}

KsCountingMemory::~KsCountingMemory()
{
    ks_mem_init_func(nullptr, nullptr);
}

long KsCountingMemory::allocations() const { return g_allocs; }
long KsCountingMemory::frees() const { return g_frees; }
void KsCountingMemory::refuse_allocations(bool refuse) { g_refuse = refuse; }
