// Heap sorts.
#include "numerics/sorting.h"

namespace {

// One heap sort for every form: greater(i, j) and swap(i, j) act on the
// items at positions i and j.  Child positions are computed in 64 bits so
// that a walk near the top of the int range cannot overflow.
template <class Greater, class Swap> void heap_sort(int n, Greater greater, Swap swap)
{
    if (n < 2)
        return;
    auto sift = [&](long long b, long long m) {
        for (;;) {
            long long c = 2 * b + 1;
            if (c >= m)
                return;
            if (c + 1 < m && greater(static_cast<int>(c + 1), static_cast<int>(c)))
                ++c;
            if (!greater(static_cast<int>(c), static_cast<int>(b)))
                return;
            swap(static_cast<int>(b), static_cast<int>(c));
            b = c;
        }
    };
    // Position (n - 2) / 2 is the last one with a child, so everything after it is already a heap
    // of one item. For n = 7 the walk starts at 2, whose children are 5 and 6.
    for (long long b = (static_cast<long long>(n) - 2) / 2; b >= 0; --b)
        sift(b, n);
    // Items from m on are in their final places and items 0 to m - 1 form a heap. For 3, 1, 2 the
    // first pass swaps to 2, 1, 3 and the sift keeps 2 on top; the second pass gives 1, 2, 3.
    for (long long m = n; m > 1;) {
        --m;
        swap(0, static_cast<int>(m));
        sift(0, m);
    }
}

template <class T> void sort_values(T *values, int n)
{
    heap_sort(
        n, [values](int i, int j) { return values[i] > values[j]; },
        [values](int i, int j) {
            const T x = values[i];
            values[i] = values[j];
            values[j] = x;
        });
}

template <class T> void sort_index(const T *keys, int *idx, int n)
{
    // idx must be a full permutation before the first comparison, because the comparison reads the
    // keys through it.
    for (int k = 0; k < n; ++k)
        idx[k] = k;
    heap_sort(
        n, [keys, idx](int i, int j) { return keys[idx[i]] > keys[idx[j]]; },
        [idx](int i, int j) {
            const int x = idx[i];
            idx[i] = idx[j];
            idx[j] = x;
        });
}

} // namespace

extern "C" {

// Both callbacks are given positions, not item identities, so greater must look at whatever swap
// last left at i and j.
void ks_heap_sort(ks_sort_swap_fn swap, ks_sort_greater_fn greater, int n)
{
    heap_sort(
        n, [greater](int i, int j) { return greater(i, j) != 0; },
        [swap](int i, int j) { swap(i, j); });
}

void ks_heap_sort_dat(ks_sort_swap_dat_fn swap, ks_sort_greater_dat_fn greater, int n, void *data)
{
    heap_sort(
        n, [greater, data](int i, int j) { return greater(i, j, data) != 0; },
        [swap, data](int i, int j) { swap(i, j, data); });
}

void ks_heap_sort_d(double *values, int n)
{
    sort_values(values, n);
}

void ks_heap_sort_i(int *values, int n)
{
    sort_values(values, n);
}

void ks_heap_sort_dk(const double *keys, int *idx, int n)
{
    sort_index(keys, idx, n);
}

void ks_heap_sort_ik(const int *keys, int *idx, int n)
{
    sort_index(keys, idx, n);
}

} // extern "C"
