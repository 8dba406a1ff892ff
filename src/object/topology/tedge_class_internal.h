// Operations of class KS_TEDGE shared between its source files.  C++ only,
// not exported.
#ifndef KS_OBJECT_TOPOLOGY_TEDGE_CLASS_INTERNAL_H
#define KS_OBJECT_TOPOLOGY_TEDGE_CLASS_INTERNAL_H

#include <cstdio>

#include "object/model/class_registry.h"
#include "object/topology/topology_records.h"

namespace ks {
namespace tedge {

inline ks_tedge *as_te(ks_ob *ob) { return static_cast<ks_tedge *>(ob); }

// True when the edge runs against its pedge.
inline bool reversed(const ks_tedge *te) { return te->revedge != 0; }

int check(ks_ob *ob);
int check_debug(ks_ob *ob, int indent);
int compare(ks_ob *a, ks_ob *b);
int print(ks_ob *ob, int level);
int read(FILE *stream, ks_ob *ob);
int write(ks_ob *ob, FILE *stream);

} // namespace tedge
} // namespace ks

#endif
