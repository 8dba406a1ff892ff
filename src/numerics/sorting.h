/* Heap sorts: in place, by index, and through callbacks.
 *
 * Every sort orders ascending and none is stable.  The sift-down step is the
 * same in all of them: from node b of a heap of m items the child c = 2b + 1
 * is taken, or c + 1 when c + 1 < m and that item is strictly greater; the
 * walk stops when c >= m or when the child is not strictly greater than its
 * parent, otherwise the two are exchanged and the walk goes on from the
 * child.  The heap is built by sifting from (n - 2) / 2 down to 0; then, while
 * the heap holds more than one item, it shrinks by one, item 0 is exchanged
 * with the item that left the heap and sifted down again.  So ties come out
 * in an order that depends only on that walk.
 *
 * n < 2 sorts nothing; nothing here allocates or keeps state. */
#ifndef KS_NUMERICS_SORTING_H
#define KS_NUMERICS_SORTING_H

#include "core/api.h"

KS_BEGIN_DECLS

/* Exchanges the items i and j. */
typedef void (*ks_sort_swap_fn)(int i, int j);
/* Non-zero when item i must come after item j. */
typedef int (*ks_sort_greater_fn)(int i, int j);
/* The same with the caller's data pointer as third argument. */
typedef void (*ks_sort_swap_dat_fn)(int i, int j, void *data);
typedef int (*ks_sort_greater_dat_fn)(int i, int j, void *data);

/* Sorts n items known only through the callbacks. */
KS_API void ks_heap_sort(ks_sort_swap_fn swap, ks_sort_greater_fn greater, int n);
/* The same, passing data to both callbacks. */
KS_API void ks_heap_sort_dat(ks_sort_swap_dat_fn swap, ks_sort_greater_dat_fn greater, int n,
                             void *data);
/* Sorts n doubles in place. */
KS_API void ks_heap_sort_d(double *values, int n);
/* Sorts n ints in place. */
KS_API void ks_heap_sort_i(int *values, int n);
/* Fills idx with 0 .. n-1 and permutes it so that keys[idx[k]] ascends; the
 * keys are left unchanged.  For n = 1 idx[0] = 0 is still written. */
KS_API void ks_heap_sort_dk(const double *keys, int *idx, int n);
/* The same with int keys. */
KS_API void ks_heap_sort_ik(const int *keys, int *idx, int n);

KS_END_DECLS

#endif
