// Classes KS_SHELL, KS_PART and KS_ASSEMBLY: the operations shared between
// their source files.  C++ only, not exported.
#ifndef KS_OBJECT_TOPOLOGY_SHELL_INTERNAL_H
#define KS_OBJECT_TOPOLOGY_SHELL_INTERNAL_H

#include <cstdio>

#include "object/model/class_registry.h"
#include "object/topology/topology_ring_internal.h"
#include "object/topology/topology_records.h"

namespace ks {

inline ks_shell *as_shell(ks_ob *ob) { return static_cast<ks_shell *>(ob); }
inline ks_part *as_part(ks_ob *ob) { return static_cast<ks_part *>(ob); }
inline ks_assembly *as_assy(ks_ob *ob) { return static_cast<ks_assembly *>(ob); }

// Calls op on every trimming edge of the face, loop by loop from the outer
// one, each loop from te0; each member is visited once even in a broken ring.
template <class Op> void each_face_te(ks_face *f, Op op)
{
    ring_each(f->ob, [&](ks_boundary *b) { ring_each(b->te0, op); });
}

// A trimming edge the shell counts as unpaired: it holds a 3-D edge and has
// no twin.  A degenerate one (no edge, no twin) is not.
inline bool te_unpaired(const ks_tedge *te) { return te->edge && !te->twin; }

extern const char *const shell_check_messages[];
extern const char *const shell_compare_messages[];

int shell_check(ks_ob *ob);
int shell_check_debug(ks_ob *ob, int indent);
int shell_compare(ks_ob *a, ks_ob *b);
int shell_print(ks_ob *ob, int level);
int shell_read(FILE *stream, ks_ob *ob);
int shell_write(ks_ob *ob, FILE *stream);

} // namespace ks

#endif
