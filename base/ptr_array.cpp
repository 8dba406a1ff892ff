#include "ptr_array.h"

#include <cstring>

#include "object/core/hooks.h"

void ks_ptr_array_init(ks_ptr_array *a)
{
    a->items = nullptr;
    a->count = 0;
    a->capacity = 0;
}

int ks_ptr_array_push(ks_ptr_array *a, void *p)
{
    if (a->count == a->capacity) {
        const long long grown = a->capacity ? 2LL * a->capacity : 8;
        if (grown > (1LL << 28))
            return 0;
        const size_t bytes = static_cast<size_t>(grown) * sizeof(void *);
        void **items = static_cast<void **>(ks_al_mem(bytes));
        if (!items)
            return 0;
        if (a->count)
            std::memcpy(items, a->items, static_cast<size_t>(a->count) * sizeof(void *));
        if (a->items) {
            void *old = a->items;
            ks_dal_mem(&old, static_cast<size_t>(a->capacity) * sizeof(void *));
        }
        a->items = items;
        a->capacity = static_cast<int>(grown);
    }
    a->items[a->count++] = p;
    return 1;
}

void *ks_ptr_array_pop(ks_ptr_array *a)
{
    if (a->count == 0)
        return nullptr;
    return a->items[--a->count];
}

void ks_ptr_array_clear(ks_ptr_array *a)
{
    if (a->items) {
        void *old = a->items;
        ks_dal_mem(&old, static_cast<size_t>(a->capacity) * sizeof(void *));
    }
    ks_ptr_array_init(a);
}
