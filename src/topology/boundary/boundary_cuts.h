/* Boundary segments entering a face: the reversed, twinned copy of a
 * segment (the other side of the cut), the split of a loop by a segment
 * whose two ends lie on it (which makes a new face), the closed segment
 * that becomes a new hole and a new face, and the repair of a remembered
 * edge hit after its trimming edge was divided.
 *
 * A boundary segment is a loop record holding a run of new trimming edges
 * inside a face without being one of the face's loops; btype -1 while its
 * ends are apart, 0 or 1 once it closes on itself. */
#ifndef KS_TOPOLOGY_BOUNDARY_CUTS_H
#define KS_TOPOLOGY_BOUNDARY_CUTS_H

#include "core/api.h"
#include "object/topology/topology_records.h"
#include "topology/records/topology_queries.h"

KS_BEGIN_DECLS

/* The other side of a boundary segment: a new loop record with bseg's
 * owner, one new trimming edge per edge of bseg in reverse order (its first
 * edge copies bseg's last), each with a reversed copy of the pcurve, no 3-D
 * curve of its own, the same e_tol, pe_tol, gcon and mono, revedge
 * inverted, twinned with the edge it copies; both edges of every pair are
 * then slot edges (gcon -2).  The box is bseg's; btype -1 stays, 0 and 1
 * are exchanged, any other value is kept.  Null, with bseg unchanged, for a
 * null or empty segment or when memory is refused. */
KS_API ks_boundary *ks_cpy_rev_bnd_bseg(ks_boundary *bseg);

/* Splits the loop of teA by the segment seg and its reversed copy rev.  seg
 * starts where teA ends and ends where teB ends (teA == teB: both ends on
 * one edge).  One of the two runs closes the old loop, the other forms the
 * outer loop of a new face on a copy of the surface placed right after the
 * face; the face keeps the region left of seg.  keep forces the new face to
 * take the old loop's former contents.  With keep 0 the face's other holes
 * inside the new loop move to the new face.  With shrink set both surfaces
 * are trimmed to their outer loops.  seg and rev are left empty.  *err is
 * set to 0.  1; 0 with *err 1 on an uncertain ray solve or a failed
 * continuity code (the face already partly rebuilt); 0 with *err 2 and
 * nothing changed for bad arguments or when memory is refused. */
KS_API int ks_f_spl_bnd_t(int keep, ks_boundary *seg, ks_boundary *rev, ks_tedge *teA,
                          ks_tedge *teB, int shrink, int *err);

/* ks_f_spl_bnd_t with shrink 1. */
KS_API int ks_f_spl_bnd(int keep, ks_boundary *seg, ks_boundary *rev, ks_tedge *teA,
                        ks_tedge *teB, int *err);

/* ks_f_spl_new_loop_t (face, loop, outer, 1, err): loop becomes a hole of
 * face and outer the outer loop of a new face. */
KS_API int ks_f_spl_new_loop(ks_face *face, ks_boundary *loop, ks_boundary *outer, int *err);

/* When hit names te and its parameter now lies outside the domain of te's
 * 3-D curve (by more than KS_tol_knot) because te was divided, moves hit to
 * the neighbouring piece: for revedge 0, before the start to te->prev and
 * after the end to te->next; reversed, the other way round.  Nothing else
 * (also for null arguments). */
KS_API void ks_texV_te_div_upd(ks_tedge *te, ks_te_hit *hit);

KS_END_DECLS

#endif
