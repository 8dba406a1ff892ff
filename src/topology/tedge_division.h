/* Division of a trimming edge at a parameter of its 3-D curve. */
#ifndef KS_TOPOLOGY_TEDGE_DIVISION_H
#define KS_TOPOLOGY_TEDGE_DIVISION_H

#include "object/core/api.h"
#include "topology/topology_records.h"

KS_BEGIN_DECLS

/* Splits the trimming edge's 3-D curve at t and its pedge at t (at -t when
 * `revedge` is 1); the first pieces form a new trimming edge with the same
 * owner, `e_tol`, `revedge`, `gcon`, `mono` and `pe_tol` and no twin, linked
 * before te when `revedge` is 0 and after it when 1.  *err is non-zero on
 * failure, and te is then left as it was.
 *
 * This build does not divide trimming edges: *err is set to 1 and te is
 * left alone. */
KS_API void ks_te_div_cof(double t, ks_tedge *te, int *err);

KS_END_DECLS

#endif
