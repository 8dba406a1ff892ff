// Pieces of the KS_MESH class kept in separate files.  C++ only, not
// exported.
#ifndef KS_OBJECT_MESH_MESH_CLASS_INTERNAL_H
#define KS_OBJECT_MESH_MESH_CLASS_INTERNAL_H

#include "object/mesh/mesh_records.h"

namespace ks {

inline KS_MESH *as_mesh(ks_ob *ob) { return static_cast<KS_MESH *>(ob); }

extern const char *const mesh_check_messages[];
extern const char *const mesh_compare_messages[];

int mesh_check(ks_ob *ob);
int mesh_check_debug(ks_ob *ob, int indent);
int mesh_compare(ks_ob *a, ks_ob *b);
int mesh_print(ks_ob *ob, int level);

} // namespace ks

#endif
