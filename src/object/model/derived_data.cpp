/*
 * Keeps a singly linked list of keyed data blocks and frees each block in the way its key
 * requires. ks_sub_str_add puts entries in front and ks_sub_str_get searches from the front, so
 * the newest entry for a key is the one found. Replacing and clearing release the data through
 * release_data, while ks_sub_str_rem frees only the entry and leaves the data to the caller.
 */
#include "object/model/derived_data.h"

#include "core/hooks.h"
#include "object/model/layer_operations.h"

namespace {

// Releases one entry's data the way its key demands.
void release_data(int key, int value, void *data)
{
    if (!data)
        return;
    switch (key) {
    case KS_SUB_ARC_LENGTH: {
        auto *lbs = static_cast<ks_lbs *>(data);
        ks__layer_operations()->ks_db_lbs(&lbs);
        break;
    }
    case KS_SUB_PRC_SPLINE: {
        auto *prc = static_cast<ks_prc_bs *>(data);
        ks__layer_operations()->ks_bs_db_prc(&prc, 0, value);
        break;
    }
    case KS_SUB_PRC_SURFACE: {
        auto *prc = static_cast<ks_prc_srf *>(data);
        ks__layer_operations()->ks_srf_db_prc(&prc, 1, value);
        break;
    }
    case KS_SUB_PRO_REVOLUTION:
        ks__layer_operations()->ks_db_pro_srv(data, value);
        break;
    default:
        // Keys without a case of their own carry their byte count in value; a negative count is
        // passed as 0.
        ks_dal_mem(&data, value > 0 ? static_cast<size_t>(value) : 0);
        break;
    }
}

void free_entry(ks_sub_str *entry)
{
    void *mem = entry;
    ks_dal_mem(&mem, sizeof(ks_sub_str));
}

} // namespace

extern "C" {

void *ks_sub_str_get(ks_sub_str **list, int key)
{
    if (!list)
        return nullptr;
    for (ks_sub_str *e = *list; e; e = e->next)
        if (e->key == key)
            return e->data;
    return nullptr;
}

int ks_sub_str_add(ks_sub_str **list, void *data, int key, int value, int mode)
{
    if (!list)
        return 0;
    if (mode <= 2) {
        // link addresses the pointer that leads to the entry, so the head is unlinked like any
        // other.
        for (ks_sub_str **link = list; *link; link = &(*link)->next) {
            ks_sub_str *e = *link;
            if (e->key != key)
                continue;
            if (mode == 1)
                return 0;
            // The new entry answers for the key from now on: the old one goes.
            release_data(e->key, e->value, e->data);
            *link = e->next;
            free_entry(e);
            break;
        }
    }
    // When 0 is returned, data has not been taken over and still belongs to the caller.
    auto *entry = static_cast<ks_sub_str *>(ks_al_mem(sizeof(ks_sub_str)));
    if (!entry)
        return 0;
    entry->next = *list;
    entry->key = key;
    entry->value = value;
    entry->data = data;
    *list = entry;
    return 1;
}

void *ks_sub_str_rem(ks_sub_str **list, int key)
{
    if (!list)
        return nullptr;
    for (ks_sub_str **link = list; *link; link = &(*link)->next) {
        ks_sub_str *e = *link;
        if (e->key != key)
            continue;
        // The data pointer must be saved before its entry is freed. An older entry with the same
        // key, possible after mode 3, becomes visible to the next lookup.
        void *data = e->data;
        *link = e->next;
        free_entry(e);
        return data;
    }
    return nullptr;
}

void ks_sub_str_clr(ks_sub_str **list)
{
    if (!list)
        return;
    ks_sub_str *e = *list;
    *list = nullptr;
    while (e) {
        // The successor is read first because free_entry gives up the memory holding it.
        ks_sub_str *next = e->next;
        release_data(e->key, e->value, e->data);
        free_entry(e);
        e = next;
    }
}

} // extern "C"
