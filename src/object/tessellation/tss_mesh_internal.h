// Class KS_TSS_MESH: the operations shared between its source files.  C++
// only, not exported.
#ifndef KS_OBJECT_TESSELLATION_TSS_MESH_INTERNAL_H
#define KS_OBJECT_TESSELLATION_TSS_MESH_INTERNAL_H

#include <cstdio>

#include "object/model/class_registry.h"
#include "object/tessellation/tss_mesh_record.h"

namespace ks {

inline KS_TSS_MESH *as_tss_mesh(ks_ob *ob) { return static_cast<KS_TSS_MESH *>(ob); }

int tss_mesh_check(ks_ob *ob);
int tss_mesh_check_debug(ks_ob *ob, int indent);
int tss_mesh_print(ks_ob *ob, int level);
int tss_mesh_read(FILE *stream, ks_ob *ob);
int tss_mesh_write(ks_ob *ob, FILE *stream);

} // namespace ks

#endif
