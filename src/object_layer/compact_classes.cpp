// Placeholder records of the compact classes.  Their objects are built by
// the object layer; until then creation gives null and the file body can be
// neither read nor written, so a stored compact record fails to load cleanly
// instead of producing an object nobody can evaluate.
#include "object_layer/compact_classes.h"

#include "object/model/class_registration_internal.h"

namespace {

ks_class_record g_compact_surface;
ks_class_record g_compact_spline;

ks_ob *create_none() { return nullptr; }
ks_ob *copy_none(ks_ob *) { return nullptr; }
int read_unavailable(FILE *, ks_ob *) { return 1; }
int write_unavailable(ks_ob *, FILE *) { return -1; }

ks_class_record *enrol(ks_class_record &record, ks_class_id id, ks_class_id parent,
                       const char *name, ks_class_record **registry)
{
    const ks_class_record *base = ks__base_class_record(parent);
    if (base)
        record = *base;
    record.parent = parent;
    record.name = name;
    record.create = create_none;
    record.copy = copy_none;
    record.read = read_unavailable;
    record.write = write_unavailable;
    if (registry)
        registry[id] = &record;
    return &record;
}

} // namespace

extern "C" {

ks_class_record *ks__register_COMPACT_SURFACE_ID(ks_class_record **registry)
{
    return enrol(g_compact_surface, KS_COMPACT_SURFACE_ID, KS_POB2_ID, "KS_COMPACT_SURFACE",
                 registry);
}

ks_class_record *ks__register_COMPACT_SPLINE_ID(ks_class_record **registry)
{
    return enrol(g_compact_spline, KS_COMPACT_SPLINE_ID, KS_POB1_ID, "KS_COMPACT_SPLINE",
                 registry);
}

} // extern "C"
