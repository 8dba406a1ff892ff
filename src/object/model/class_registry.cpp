/*
 * Keeps one static table of class records indexed by class id and answers queries by id, name and
 * ancestry. ks__init_object empties the table and passes it to the base-class register functions,
 * while ks__class_registry gives out the same array without touching it. The queries only read the
 * table, so their answers depend on what has been registered so far.
 */
#include "object/model/class_registry.h"

#include <cstring>

#include "object/model/class_registration_internal.h"

namespace {

ks_class_record *g_registry[KS_CLASS_REGISTRY_SIZE];

} // namespace

extern "C" {

ks_class_record *ks_get_class_record(ks_class_id id)
{
    // The cast turns a negative id into a huge index, -1 into 4294967295, so one comparison
    // rejects both ends of the range.
    const auto index = static_cast<uint32_t>(id);
    return index < KS_CLASS_REGISTRY_SIZE ? g_registry[index] : nullptr;
}

ks_class_record **ks__init_object(void)
{
    // A repeated call drops every entry, so further classes must be registered after it, not
    // before.
    for (auto &entry : g_registry)
        entry = nullptr;
    ks__register_OB_ID(g_registry);
    ks__register_GOB_ID(g_registry);
    ks__register_POB_ID(g_registry);
    ks__register_POB1_ID(g_registry);
    ks__register_POB2_ID(g_registry);
    return g_registry;
}

ks_class_record **ks__class_registry(void)
{
    return g_registry;
}

ks_class_id ks_id(const char *name)
{
    if (!name)
        return 0;
    for (ks_class_id id = 1; id < KS_CLASS_REGISTRY_SIZE; ++id) {
        const ks_class_record *rec = g_registry[id];
        if (rec && rec->name && std::strcmp(rec->name, name) == 0)
            return id;
    }
    return 0;
}

const char *ks_name(ks_class_id id)
{
    if (id == 0)
        return nullptr;
    const ks_class_record *rec = ks_get_class_record(id);
    return rec ? rec->name : nullptr;
}

int ks_child(ks_class_id id, ks_class_id ancestor)
{
    // An id without a record is not even its own descendant.
    if (ancestor == 0 || id == 0 || !ks_get_class_record(id))
        return 0;
    // Parent chains are short; the bound only guards a corrupted registry.
    for (int steps = 0; id != 0 && steps < KS_CLASS_REGISTRY_SIZE; ++steps) {
        if (id == ancestor)
            return 1;
        const ks_class_record *rec = ks_get_class_record(id);
        if (!rec)
            return 0;
        id = rec->parent;
    }
    return 0;
}

ks_class_id ks_id_object(const ks_ob *ob)
{
    return ob ? static_cast<const ks_ob_header *>(ob)->id : 0;
}

int ks_check_class_rec(ks_class_id id, ks_class_id parent, const char *name, int size)
{
    const ks_class_record *rec = ks_get_class_record(id);
    if (!rec)
        return 4;
    // The codes do not follow the test order: size (3) is tested before name (2).
    if (rec->parent != parent)
        return 1;
    if (rec->size != size)
        return 3;
    if (!name || !rec->name || std::strcmp(rec->name, name) != 0)
        return 2;
    return 0;
}

} // extern "C"
