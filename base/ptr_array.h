/* A small growable array of pointers in one block.  The caller takes the
 * blocks (through the kernel's memory hooks) and hands them over, so that
 * growth can happen outside a lock and a refused block leaves the array as
 * it was. */
#ifndef KS_BASE_PTR_ARRAY_H
#define KS_BASE_PTR_ARRAY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*ks_ptr_array_free_fn)(void **pointer, size_t bytes);

typedef struct ks_ptr_array {
    void **items;
    int count;
    int capacity;
} ks_ptr_array;

/* An empty array: nothing allocated yet. */
void ks_ptr_array_init(ks_ptr_array *a);
/* Appends p only when there is room; 1 when appended, 0 when full.  Never
 * allocates, so it may run under a lock that memory hooks must not meet. */
int ks_ptr_array_try_push(ks_ptr_array *a, void *p);
/* Moves the entries into the larger block items of the given capacity
 * (taken by the caller) and answers 1, handing back the old block and its
 * capacity in *old and *old_capacity for the caller to free; 0 and nothing
 * changed when the array already holds that many. */
int ks_ptr_array_adopt(ks_ptr_array *a, void **items, int capacity, void ***old,
                       int *old_capacity);
/* Removes and returns the last pointer, null when the array is empty. */
void *ks_ptr_array_pop(ks_ptr_array *a);
/* Frees the block (not what the pointers point at); the array is empty. */
void ks_ptr_array_clear(ks_ptr_array *a, ks_ptr_array_free_fn dal);

#ifdef __cplusplus
}
#endif

#endif
