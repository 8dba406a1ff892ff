/*
 * Bisects a set of records in lockstep, knowing each record only through the operation it begins
 * with. ks_generic_span_span prepares the caller's records and hands the set to
 * ks_generic_refine_span, which builds two half sets, then either calls itself on both or accepts
 * their records, and frees the halves on its way out. The caller fills a set through ks_set_span
 * before the run and releases it with ks_generic_cleanup afterwards. Nothing is kept between calls
 * except in the set and its records.
 */
#include "surface/blends/span_refinement.h"

#include <cstddef>
#include <cstdint>

#include "core/hooks.h"

namespace {

// Depth at which halves are accepted without a test.
const int kMaxDepth = 8;

// The entries follow the header in one block, aligned for a pointer.
size_t header_bytes()
{
    const size_t a = alignof(void *);
    // Rounds the header size up to a multiple of a: with a = 8, a size of 12 gives (12 + 7) / 8 *
    // 8 = 16.
    return (sizeof(ks_generic_span) + a - 1) / a * a;
}

size_t set_bytes(int n) { return header_bytes() + static_cast<size_t>(n) * sizeof(void *); }

// The operation a span record begins with.
ks_span_fn op_of(void *record) { return *static_cast<ks_span_fn *>(record); }

int call(int code, ks_generic_span *set, int index, void **left = nullptr,
         void **right = nullptr)
{
    return op_of(set->span[index])(code, set, index, left, right);
}

void free_set(ks_generic_span *set)
{
    if (!set)
        return;
    void *p = set;
    // The size is worked out again from count, so count must keep the value it had at allocation.
    ks_dal_mem(&p, set_bytes(set->count));
}

// The set's shape before any operation runs: 0 when usable.
int refuse(const ks_generic_span *set)
{
    if (!set)
        return KS_SPAN_NO_SET;
    for (int i = 0; i < set->count; ++i)
        if (!set->span[i])
            return KS_SPAN_NULL_ENTRY;
    return 0;
}

void report(int location)
{
    int err = 0;
    ks_error(KS_SET_SPAN_ROUTINE, location, KS_ERR_KIND_FAIL, 2, &err);
}

} // namespace

ks_generic_span *ks_bld_generic_span(int n)
{
    if (n < 0)
        return nullptr;
    // Counts checked in 64 bits so a 32-bit size cannot wrap.
    const uint64_t bytes = static_cast<uint64_t>(header_bytes()) +
                           static_cast<uint64_t>(n) * static_cast<uint64_t>(sizeof(void *));
    if (bytes > static_cast<uint64_t>(SIZE_MAX))
        return nullptr;
    void *block = ks_al_mem(static_cast<size_t>(bytes));
    if (!block)
        return nullptr;
    ks_generic_span *set = static_cast<ks_generic_span *>(block);
    set->count = n;
    set->span = reinterpret_cast<void **>(static_cast<char *>(block) + header_bytes());
    for (int i = 0; i < n; ++i)
        set->span[i] = nullptr;
    return set;
}

int ks_set_span(ks_generic_span *set, int index, void *record)
{
    if (!set) {
        report(2);
        return KS_SPAN_NO_SET;
    }
    if (index < 0 || index >= set->count) {
        report(1);
        return KS_SPAN_BAD_INDEX;
    }
    set->span[index] = record;
    return 0;
}

int ks_generic_refine_span(int depth, ks_generic_span *set)
{
    int rc = refuse(set);
    if (rc)
        return rc;
    if (depth < 0)
        return KS_SPAN_BAD_DEPTH;
    const int n = set->count;
    ks_generic_span *L = ks_bld_generic_span(n);
    ks_generic_span *R = L ? ks_bld_generic_span(n) : nullptr;
    if (!L || !R) {
        free_set(L);
        return KS_SPAN_NO_MEMORY;
    }

    bool refused = false;
    for (int i = 0; i < n && !rc; ++i) {
        void *left = nullptr, *right = nullptr;
        const int split = call(KS_SPAN_SPLIT, set, i, &left, &right);
        // Stored before the answer is looked at, so that the release loop below also reaches a
        // half left behind by a failed split.
        L->span[i] = left;
        R->span[i] = right;
        if (!split || !left || !right) {
            rc = KS_SPAN_OP_FAILED;
            break;
        }
        // When the left half fails here the right one is never prepared, yet both are released
        // below: the free operation must cope with an unprepared record.
        if (!call(KS_SPAN_PREPARE, L, i) || !call(KS_SPAN_PREPARE, R, i)) {
            rc = KS_SPAN_OP_FAILED;
            break;
        }
        // After the first refusal only the tests are skipped. The remaining records are still
        // split and prepared, because the next level needs complete half sets.
        if (!refused && depth < kMaxDepth)
            refused = !call(KS_SPAN_TEST, L, i) || !call(KS_SPAN_TEST, R, i);
    }

    if (!rc) {
        if (refused) {
            // From depth 0 the recursion ends after nine splits, since depth 8 cannot refuse; one
            // range gives at most 2^9 = 512 pieces.
            rc = ks_generic_refine_span(depth + 1, L);
            if (!rc)
                rc = ks_generic_refine_span(depth + 1, R);
        } else {
            for (int i = 0; i < n && !rc; ++i)
                if (!call(KS_SPAN_ACCEPT, L, i) || !call(KS_SPAN_ACCEPT, R, i))
                    rc = KS_SPAN_OP_FAILED;
        }
    }

    // Halves go before their parents, which they may point into.
    for (int i = 0; i < n; ++i) {
        // After an early break the later entries are still null and have nothing to release.
        if (L->span[i])
            call(KS_SPAN_FREE, L, i);
        if (R->span[i])
            call(KS_SPAN_FREE, R, i);
    }
    free_set(L);
    free_set(R);
    return rc;
}

int ks_generic_span_span(ks_generic_span *set)
{
    const int rc = refuse(set);
    if (rc)
        return rc;
    for (int i = 0; i < set->count; ++i)
        if (!call(KS_SPAN_PREPARE, set, i))
            return KS_SPAN_OP_FAILED;
    return ks_generic_refine_span(0, set);
}

void ks_generic_cleanup(ks_generic_span *set)
{
    if (!set)
        return;
    for (int i = 0; i < set->count; ++i)
        if (set->span[i]) {
            call(KS_SPAN_FREE, set, i);
            set->span[i] = nullptr;
        }
    free_set(set);
}
