// Class KS_FACE: the operations shared between its source files.  C++ only,
// not exported.
#ifndef KS_OBJECT_TOPOLOGY_FACE_INTERNAL_H
#define KS_OBJECT_TOPOLOGY_FACE_INTERNAL_H

#include <cstdio>

#include "object/model/class_registry.h"
#include "object/topology/topology_records.h"

namespace ks {

inline ks_face *as_face(ks_ob *ob) { return static_cast<ks_face *>(ob); }

extern const char *const face_check_messages[];
extern const char *const face_compare_messages[];

int face_check(ks_ob *ob);
int face_check_debug(ks_ob *ob, int indent);
int face_compare(ks_ob *a, ks_ob *b);
int face_print(ks_ob *ob, int level);
int face_read(FILE *stream, ks_ob *ob);
int face_write(ks_ob *ob, FILE *stream);

} // namespace ks

#endif
