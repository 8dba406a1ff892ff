// Class KS_BOUNDARY: the operations shared between its source files.  C++
// only, not exported.
#ifndef KS_OBJECT_TOPOLOGY_BOUNDARY_INTERNAL_H
#define KS_OBJECT_TOPOLOGY_BOUNDARY_INTERNAL_H

#include <cstdio>

#include "object/model/class_registry.h"
#include "object/topology/topology_records.h"

namespace ks {

inline ks_boundary *as_bnd(ks_ob *ob) { return static_cast<ks_boundary *>(ob); }

extern const char *const bnd_check_messages[];
extern const char *const bnd_compare_messages[];

int bnd_check(ks_ob *ob);
int bnd_check_debug(ks_ob *ob, int indent);
int bnd_compare(ks_ob *a, ks_ob *b);
int bnd_print(ks_ob *ob, int level);
int bnd_read(FILE *stream, ks_ob *ob);
int bnd_write(ks_ob *ob, FILE *stream);

} // namespace ks

#endif
