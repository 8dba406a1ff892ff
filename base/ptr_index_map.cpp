/*
 * Maps addresses to ints by binary search in a sorted array. Both lookup calls take their position
 * from lower_bound, and insertion opens a gap there, so the order holds without sorting. A slot
 * pointer is good until the next insertion or clear, which may move or free the entries.
 */
#include "ptr_index_map.h"

#include <cstdint>
#include <cstring>

#include "core/hooks.h"

namespace {

// First position whose key is not below key.
int lower_bound(const ks_ptr_index_map *map, const void *key)
{
    // The keys are compared as integers, since the order of unrelated pointers under < is not
    // specified. Among keys 10, 20 and 30, the key 20 gives position 1, 25 gives 2 and 40 gives 3,
    // the count.
    const std::uintptr_t k = reinterpret_cast<std::uintptr_t>(key);
    int lo = 0, hi = map->count;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (reinterpret_cast<std::uintptr_t>(map->items[mid].key) < k)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

void ks_ptr_index_map_init(ks_ptr_index_map *map)
{
    map->items = nullptr;
    map->count = 0;
    map->capacity = 0;
}

int *ks_ptr_index_map_slot(ks_ptr_index_map *map, const void *key)
{
    const int at = lower_bound(map, key);
    if (at < map->count && map->items[at].key == key)
        return &map->items[at].value;
    if (map->count == map->capacity) {
        const long long grown = map->capacity ? 2LL * map->capacity : 16;
        // Capacities run 16, 32, 64 and so on up to 2^28 entries, which still fits an int; the
        // next doubling is refused before the map is touched.
        if (grown > (1LL << 28))
            return nullptr;
        const size_t bytes = static_cast<size_t>(grown) * sizeof(ks_ptr_index_entry);
        auto *items = static_cast<ks_ptr_index_entry *>(ks_al_mem(bytes));
        if (!items)
            return nullptr;
        if (map->count)
            std::memcpy(items, map->items, static_cast<size_t>(map->count) * sizeof(ks_ptr_index_entry));
        if (map->items) {
            void *old = map->items;
            ks_dal_mem(&old, static_cast<size_t>(map->capacity) * sizeof(ks_ptr_index_entry));
        }
        map->items = items;
        map->capacity = static_cast<int>(grown);
    }
    std::memmove(map->items + at + 1, map->items + at,
                 static_cast<size_t>(map->count - at) * sizeof(ks_ptr_index_entry));
    map->items[at].key = key;
    map->items[at].value = 0;
    ++map->count;
    return &map->items[at].value;
}

int *ks_ptr_index_map_find(const ks_ptr_index_map *map, const void *key)
{
    const int at = lower_bound(map, key);
    if (at < map->count && map->items[at].key == key)
        return &map->items[at].value;
    return nullptr;
}

void ks_ptr_index_map_clear(ks_ptr_index_map *map)
{
    if (map->items) {
        void *p = map->items;
        ks_dal_mem(&p, static_cast<size_t>(map->capacity) * sizeof(ks_ptr_index_entry));
    }
    ks_ptr_index_map_init(map);
}
