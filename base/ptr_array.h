/* A small growable array of pointers kept in one block taken through the
 * memory hooks: where growth is refused the array stays as it was and the
 * caller learns so, instead of the runtime aborting. */
#ifndef KS_BASE_PTR_ARRAY_H
#define KS_BASE_PTR_ARRAY_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ks_ptr_array {
    void **items;
    int count;
    int capacity;
} ks_ptr_array;

/* An empty array: nothing allocated yet. */
void ks_ptr_array_init(ks_ptr_array *a);
/* Appends p; 1 on success, 0 when the block cannot grow (nothing changed). */
int ks_ptr_array_push(ks_ptr_array *a, void *p);
/* Removes and returns the last pointer, null when the array is empty. */
void *ks_ptr_array_pop(ks_ptr_array *a);
/* Frees the block (not what the pointers point at); the array is empty. */
void ks_ptr_array_clear(ks_ptr_array *a);

#ifdef __cplusplus
}
#endif

#endif
