/* The result shell of a boolean: the faces of both operands cut along their
 * chains of new trimming edges and joined into one shell. */
#ifndef KS_BOOLEAN_NEW_SHELL_H
#define KS_BOOLEAN_NEW_SHELL_H

#include "boolean/new_edges/new_edge_segments.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Trims the faces of *lA (shell A) and then of *lB (shell B) with
 * ks_sh_trim_t and shrink, and answers a new shell over the surviving faces
 * of A followed by those of B, its outer flag set afresh (ks_sh_set_outer;
 * when that cannot decide, the operands' common flag of 1 or -1, the
 * orientation a result of operands oriented alike has).  Every pair of
 * twin edges of the new shell whose tolerance is above rounding gets the
 * e_tol its 3-D ends need from their surfaces' points at the p-curve ends,
 * when that is within KS_tol_dist.  Both operands are
 * left without faces.  Null with *err untouched when neither list holds a
 * face (the shells do not cut each other).  Null with *err set when a
 * trimming fails, or when an operand has no face left (routine 6124,
 * location 1), a face ring without prev link (location 2) or the new
 * shell's record cannot be made (location 3: each operand keeps its own
 * trimmed faces); in those cases both lists are freed without their edges,
 * which belong to the faces, and the caller's pointers set to null.  The
 * operands' cached boxes are left as they were. */
KS_API ks_shell *ks_sh_new_te_t(ks_shell *A, ks_shell *B, ks_ftes **lA, ks_ftes **lB, int shrink,
                                int *err);

KS_END_DECLS

#endif
