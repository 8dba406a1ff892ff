/* Start-up steps owned by other topics.  Not exported. */
#ifndef KS_OBJECT_CLASS_REGISTRATION_INTERNAL_H
#define KS_OBJECT_CLASS_REGISTRATION_INTERNAL_H

#include "object/class_registry.h"

KS_BEGIN_DECLS

/* Registers the concrete classes in their fixed order. */
void ks__register_concrete_classes(void);
/* Installs the default file-read, file-write and print hooks. */
void ks__install_default_io_hooks(void);
/* The static record of a base class (ids 1 to 5), from which concrete
 * classes take the default operations of their level; null for other ids. */
const ks_class_record *ks__base_class_record(ks_class_id id);

/* The registry array itself, for registration code. */
ks_class_record **ks__class_registry(void);

KS_END_DECLS

#endif
