// Operations of class KS_TEDGE shared between its source files.  C++ only,
// not exported.
#ifndef KS_OBJECT_TOPOLOGY_TEDGE_CLASS_INTERNAL_H
#define KS_OBJECT_TOPOLOGY_TEDGE_CLASS_INTERNAL_H

#include <cstdio>

#include "object/model/class_registry.h"
#include "topology/records/topology_records.h"

namespace ks {
namespace tedge {

inline ks_tedge *as_te(ks_ob *ob) { return static_cast<ks_tedge *>(ob); }

// True when the edge runs against its pedge.
inline bool reversed(const ks_tedge *te) { return te->revedge != 0; }

// While a watch is set on the calling thread, the check of every trimming
// edge also tells it whether the edge's p-curve, mapped through its face's
// surface, strays from the 3-D curve at the three inner points the check
// samples by more than the larger of the edge's own tolerance and the
// watch's.  The check's answer is the same with or without a watch.
struct InteriorWatch {
    double tol = 0.0;
    bool strays = false;
};
// Sets the calling thread's watch (null ends it); answers the one before.
InteriorWatch *set_interior_watch(InteriorWatch *watch);

int check(ks_ob *ob);
int check_debug(ks_ob *ob, int indent);
int compare(ks_ob *a, ks_ob *b);
int print(ks_ob *ob, int level);
int read(FILE *stream, ks_ob *ob);
int write(ks_ob *ob, FILE *stream);

} // namespace tedge
} // namespace ks

#endif
