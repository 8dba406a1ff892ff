/* Division of a trimming edge at a parameter of its 3-D curve. */
#ifndef KS_TOPOLOGY_TEDGE_DIVISION_H
#define KS_TOPOLOGY_TEDGE_DIVISION_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Splits the trimming edge's 3-D curve (its own) at t and its pedge at t
 * (at -t when `revedge` is 1); the 3-D piece before t goes to a new trimming
 * edge with the same owner, `e_tol`, `revedge`, `mono` and `pe_tol`, te's
 * `gcon` (computed first when unknown) and no twin.  With `revedge` 0 the
 * new edge is linked before te and takes the pedge piece before the point;
 * with 1 it is linked after te and takes the pedge piece after it, so the
 * loop keeps its direction.  te keeps the rest.  When `pe_tol` exceeds
 * KS_tol_mach the pedges' common point is moved onto the surface point of
 * the 3-D division point (when that can be found).  *err 0 when divided;
 * non-zero when not (no own 3-D curve or pedge, t not finite or not inside
 * the domain, a twin (the pair would no longer match; ks_te_divide divides
 * both), a failed division, memory refused, an error of the plane
 * coordinates), te then left as it was.  err may be null. */
KS_API void ks_te_div_cof(double t, ks_tedge *te, int *err);

/* Splits te and its twin at parameter t of their 3-D curve (own or twin's).
 * The piece of the curve before t goes to a new trimming edge beside te in
 * its loop (before te when revedge is 0, after it when 1; te keeps the piece
 * after t), with te's e_tol, revedge, mono and pe_tol, and with gcon -1;
 * the pedges are split at the matching points and each piece is mapped
 * linearly onto its curve piece's range (negated when revedge is 1).  A
 * twin is divided alike beside itself by its own revedge, and the two new
 * edges are twins; the curve pieces stay with the side that held the curve.
 * gcon becomes -1 on all four edges.
 *
 * 1 when split.  0 with *err 0 when nothing is to split: no 3-D curve, or t
 * outside the curve's domain or within the knot tolerance of an end.  0
 * with *err 1 when the split fails (a parameter t that is not finite, a
 * missing pedge, a failed parameter search or division, memory refused);
 * the edges are then left exactly as they were.  err may be null. */
KS_API int ks_te_divide(ks_tedge *te, double t, int *err);

KS_END_DECLS

#endif
