/* Knot nodes of splines and surfaces at the task level: the ends of the node
 * chains, and the sharing of knot values between nodes.
 *
 * Equal knots are nodes that share one stored value; a multiplicity is a
 * run of consecutive nodes pointing at the same value.  "Separate" gives
 * nodes values of their own (same numbers) so that they can be moved one by
 * one; "join" makes nearly equal knots share one value again and repairs
 * runs longer than the degree and distinct knots closer than 1e-10.  On a
 * surface every node of a column shares the column's u value and every node
 * of a row the row's v value; the v functions are the u functions with the
 * directions exchanged.
 *
 * Where a new value cannot be allocated the nodes keep sharing the old one
 * (a valid, if coarser, structure) and the repair stops there. */
#ifndef KS_TASK_API_KNOT_NODES_H
#define KS_TASK_API_KNOT_NODES_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The first node of the spline's knot chain (from the first control node
 * along the previous links); null for a null spline or one without nodes. */
KS_API ks_cnode *KSI_getFirstSplineNode(ks_spline *bs);
/* The last node of the chain (from the domain-end node along the next
 * links); null likewise. */
KS_API ks_cnode *KSI_getLastSplineNode(ks_spline *bs);
/* max(|first knot|, |last knot|), at least 1e-10; 0 when the spline, its end
 * nodes or their knots are missing. */
KS_API double KSI_getLargestSplineKnot(ks_spline *bs);
/* Every node that shares its previous node's value gets its own value. */
KS_API void KSI_separateSplineKnotPointers(ks_spline *bs);
/* Knots less than max(KS_tol_knot, 1e-10 x the largest knot) above their
 * predecessor share its value; the domain's end knots are kept apart from
 * interior ones; runs longer than the degree and knots closer than 1e-10
 * are repaired by small moves. */
KS_API void KSI_joinSplineKnotPointers(ks_spline *bs);

/* Corner nodes of the grid: from the first control node back to the start
 * of its row and column; from the domain-end node on to the end of its row
 * and column.  Null for a null surface or one without nodes. */
KS_API ks_snode *KSI_getFirstSurfaceNode(ks_surface *srf);
KS_API ks_snode *KSI_getLastSurfaceNode(ks_surface *srf);
/* First or last node of the node's row (u links) or column (v links); null
 * for a null node. */
KS_API ks_snode *KSI_getFirstSurfaceNodeU(ks_snode *node);
KS_API ks_snode *KSI_getLastSurfaceNodeU(ks_snode *node);
KS_API ks_snode *KSI_getFirstSurfaceNodeV(ks_snode *node);
KS_API ks_snode *KSI_getLastSurfaceNodeV(ks_snode *node);
/* As KSI_getLargestSplineKnot from the first and last u (v) knot. */
KS_API double KSI_getLargestKnotU(ks_surface *srf);
KS_API double KSI_getLargestKnotV(ks_surface *srf);
/* The columns (rows) that share the first or the last u (v) value with the
 * grid's first or last column (row) get values of their own. */
KS_API void KSI_separateEndKnotPointersInU(ks_surface *srf);
KS_API void KSI_separateEndKnotPointersInV(ks_surface *srf);
/* Every column (row) sharing its predecessor's value gets its own. */
KS_API void KSI_separateKnotPointersInU(ks_surface *srf);
KS_API void KSI_separateKnotPointersInV(ks_surface *srf);
/* The join of KSI_joinSplineKnotPointers for the u (v) knots, by columns
 * (rows). */
KS_API void KSI_joinKnotPointersInU(ks_surface *srf);
KS_API void KSI_joinKnotPointersInV(ks_surface *srf);
/* Removes knot occurrences from every run of u (v) knots longer than the
 * degree (ks_srf_rem_kn) until it is no longer, where the removal can be
 * made; the cursor ends at the first control node.  The answer of the last
 * removal (0 when none was made). */
KS_API double KSI_removeOverMultipleKnotsInU(ks_surface *srf);
KS_API double KSI_removeOverMultipleKnotsInV(ks_surface *srf);
/* Spreads distinct knots that lie within (domain length x the task-level
 * knot tolerance, at least 1e-10) of their predecessor by that amount,
 * cumulatively, in u and then v; with separate non-zero, equal neighbouring
 * knots of the control region get values of their own first.  The last
 * value written (0 for a null surface). */
KS_API double KSI_separateSurfaceKnots(ks_surface *srf, int separate);
/* Maps the u (v) domain onto [0, nu] ([0, nv]) when force is set or the
 * span count exceeds the domain's length, then spreads the knots as
 * KSI_separateSurfaceKnots without separating.  Its answer. */
KS_API double KSI_scaleSurfaceKnots(ks_surface *srf, int force);

KS_END_DECLS

#endif
