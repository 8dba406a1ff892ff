/* Start-up steps owned by other topics.  Not exported. */
#ifndef KS_OBJECT_CLASS_REGISTRATION_INTERNAL_H
#define KS_OBJECT_CLASS_REGISTRATION_INTERNAL_H

#include <limits.h>

#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Registers the concrete classes in their fixed order. */
void ks__register_concrete_classes(void);
/* A class's register function: fills its class record and stores it in
 * registry under its id. */
typedef ks_class_record *(*ks__register_fn)(ks_class_record **registry);
/* The register functions in their fixed order; *count receives how many. */
const ks__register_fn *ks__concrete_class_order(int *count);
/* Installs the default file-read, file-write and print hooks. */
void ks__install_default_io_hooks(void);
/* The static record of a base class (ids 1 to 5), from which concrete
 * classes take the default operations of their level; null for other ids. */
const ks_class_record *ks__base_class_record(ks_class_id id);

/* Fills record as a placeholder class of the given id, parent and name
 * (the parent's default operations; creation and copying give null, the
 * file body fails both ways) and stores it in registry when given. */
ks_class_record *ks__enrol_placeholder_class(ks_class_record *record, ks_class_id id,
                                             ks_class_id parent, const char *name,
                                             ks_class_record **registry);

/* The registry array itself, for registration code. */
ks_class_record **ks__class_registry(void);

/* What a size operation answers for the bytes it counted: the count, held at
 * INT_MAX for an object too large for the int of the size slot. */
static inline int ks__size_answer(long long bytes)
{
    return bytes > INT_MAX ? INT_MAX : (int)bytes;
}

KS_END_DECLS

#endif
