/* Polynomial trimming curves for consumers that take no rational splines. */
#ifndef KS_BOOLEAN_SHELL_CONSTRUCTION_NONRATIONAL_TRIMS_H
#define KS_BOOLEAN_SHELL_CONSTRUCTION_NONRATIONAL_TRIMS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Replaces the rational splines of the face's trimming curves by
 * non-rational cubic splines: for every trimming edge of every loop, in
 * loop order, first its parameter-space curve (when do_pcurves is set) and
 * then its own 3-D curve (when do_edges is set; a curve held by the twin is
 * left to the twin).  A rational spline is cut into Bezier spans, each span
 * replaced by the cubic through its ends with its end derivatives, and a
 * span whose cubic strays too far is halved, over at most ten passes.  A
 * 3-D curve must stay within tol3d of the old one; a p-curve within 1% of
 * the surface's u and v ranges in uv and within tol_pc in space.  Splines
 * that are not rational are copied as they are.  A converted curve
 * replaces the old one, which is deleted; a curve that cannot be met (or
 * when memory runs out) keeps its old curve and counts as one failure.
 *
 * *n_edges and *n_pcurves (either may be null) are set to 0 and count the
 * curves converted.  Returns the number of failures; -1 for a null face, a
 * face without boundary, or a tolerance that is not finite. */
KS_API int ks_f_te_nr(ks_face *face, int do_edges, int do_pcurves, double tol3d, double tol_pc,
                      int *n_edges, int *n_pcurves);

KS_END_DECLS

#endif
