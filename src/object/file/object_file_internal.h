/* Reading a nested object record of one expected class.  Not exported. */
#ifndef KS_OBJECT_OBJECT_FILE_INTERNAL_H
#define KS_OBJECT_OBJECT_FILE_INTERNAL_H

#include <stdio.h>
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* ks_read of a record that must be of class id: a record of another class
 * is refused (null) once its name is read, without creating or reading an
 * object of it, so a class that must not nest in itself is never entered
 * again.  Null for an id of 0 or below. */
ks_ob *ks__read_of_class(FILE *stream, ks_class_id id);

KS_END_DECLS

#endif
