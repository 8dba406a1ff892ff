// Class records that hold an id, a parent and a name only, for classes whose
// objects are made by a subsystem not yet in place: creation and copying
// give null, and the file body can be neither read nor written, so a stored
// record of such a class fails to load cleanly instead of producing an
// object nobody can use.
#include "object/model/class_registration_internal.h"

namespace {

ks_ob *create_none() { return nullptr; }
ks_ob *copy_none(ks_ob *) { return nullptr; }
int read_unavailable(FILE *, ks_ob *) { return 1; }
int write_unavailable(ks_ob *, FILE *) { return -1; }

} // namespace

ks_class_record *ks__enrol_placeholder_class(ks_class_record *record, ks_class_id id,
                                             ks_class_id parent, const char *name,
                                             ks_class_record **registry)
{
    const ks_class_record *base = ks__base_class_record(parent);
    if (base)
        *record = *base;
    record->parent = parent;
    record->name = name;
    record->create = create_none;
    record->copy = copy_none;
    record->read = read_unavailable;
    record->write = write_unavailable;
    if (registry)
        registry[id] = record;
    return record;
}
