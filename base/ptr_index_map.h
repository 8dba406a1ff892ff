/* A small ordered map from an object's identity (its address) to an int,
 * for indexing records during one call.  Entries are kept sorted by
 * address in one array taken through the memory hooks. */
#ifndef KS_BASE_PTR_INDEX_MAP_H
#define KS_BASE_PTR_INDEX_MAP_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ks_ptr_index_entry {
    const void *key;
    int value;
} ks_ptr_index_entry;

typedef struct ks_ptr_index_map {
    ks_ptr_index_entry *items; /* sorted by key */
    int count;
    int capacity;
} ks_ptr_index_map;

/* An empty map: nothing allocated yet. */
void ks_ptr_index_map_init(ks_ptr_index_map *map);
/* The value slot of key, inserted with value 0 when absent; null when
 * memory runs out (the map is then unchanged). */
int *ks_ptr_index_map_slot(ks_ptr_index_map *map, const void *key);
/* The value slot of key, null when absent. */
int *ks_ptr_index_map_find(const ks_ptr_index_map *map, const void *key);
/* Frees every entry; the map is empty afterwards. */
void ks_ptr_index_map_clear(ks_ptr_index_map *map);

#ifdef __cplusplus
}
#endif

#endif
