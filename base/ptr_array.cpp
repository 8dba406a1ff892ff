/*
 * Appends and removes pointers at the end of one block, which adopt exchanges for a larger one and
 * clear gives back; push and pop just move the count.
 */
#include "ptr_array.h"

#include <cstring>

void ks_ptr_array_init(ks_ptr_array *a)
{
    a->items = nullptr;
    a->count = 0;
    a->capacity = 0;
}

int ks_ptr_array_try_push(ks_ptr_array *a, void *p)
{
    if (a->count >= a->capacity)
        return 0;
    a->items[a->count++] = p;
    return 1;
}

int ks_ptr_array_adopt(ks_ptr_array *a, void **items, int capacity, void ***old,
                       int *old_capacity)
{
    *old = nullptr;
    *old_capacity = 0;
    // An equal capacity is refused too; *old is already null by then, and the block offered stays
    // with the caller.
    if (capacity <= a->capacity)
        return 0;
    if (a->count)
        std::memcpy(items, a->items, static_cast<size_t>(a->count) * sizeof(void *));
    *old = a->items;
    *old_capacity = a->capacity;
    a->items = items;
    a->capacity = capacity;
    return 1;
}

void *ks_ptr_array_pop(ks_ptr_array *a)
{
    if (a->count == 0)
        return nullptr;
    return a->items[--a->count];
}

void ks_ptr_array_clear(ks_ptr_array *a, ks_ptr_array_free_fn dal)
{
    if (a->items) {
        void *old = a->items;
        dal(&old, static_cast<size_t>(a->capacity) * sizeof(void *));
    }
    ks_ptr_array_init(a);
}
