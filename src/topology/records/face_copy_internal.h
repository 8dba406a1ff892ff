// Copying faces with a record of which trimming edge became which, so that
// twin links can be made again among the copies (of one face or of a whole
// shell).  C++ only, not exported.
#ifndef KS_BOOLEAN_FACE_COPY_INTERNAL_H
#define KS_BOOLEAN_FACE_COPY_INTERNAL_H

#include "object/topology/topology_records.h"

namespace ks {

// A trimming edge and its copy.
struct te_copy_pair {
    ks_tedge *src;
    ks_tedge *dst;
};

// The number of trimming edges of the face; -1 when a loop ring or an edge
// ring is broken.
long long face_edge_count(ks_face *face);

// Room for n pairs from the memory hooks (null for n <= 0, a size beyond
// the address space, or refused memory), and its release (nothing for
// null; *pairs becomes null).
te_copy_pair *alloc_pairs(long long n);
void free_pairs(te_copy_pair **pairs, long long n);

// A new face, ring of one without owner: a copy of the surface, the flip
// flag, ftype and a valid box, and the loops in order with their btype and
// valid boxes, each holding copies of the trimming edges in order (with
// copies of the curves each one holds itself), no twin linked.  Every
// trimming edge and its copy go into pairs from pairs[*made] on (the
// caller gives room for face_edge_count); *made grows by their number.
// Null, with nothing left over and *made unchanged, when memory runs out.
ks_face *copy_face_recording(ks_face *face, te_copy_pair *pairs, long long *made);

// Sorts the n pairs by source and gives every copy the copy of its
// source's twin, null when that twin is not among the sources.
void relink_twins(te_copy_pair *pairs, long long n);

} // namespace ks

#endif
