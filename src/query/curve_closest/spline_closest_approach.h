/* Closest approach of two splines: Newton refinement of a pair of parameters
 * to a critical point of the distance between two splines, where the
 * difference vector is perpendicular to both tangents (a local closest
 * approach, or another stationary pair such as a farthest one).  Driven by
 * the curve iteration engine; allocates nothing, never calls the error hook;
 * the splines' span cursors move. */
#ifndef KS_QUERY_SPLINE_CLOSEST_APPROACH_H
#define KS_QUERY_SPLINE_CLOSEST_APPROACH_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Refines (*t1, *t2) on bs1 and bs2 (of one dimension) to a pair whose
 * difference vector is perpendicular to both tangents within KS_tol_dist.
 * A spline whose end points coincide within KS_tol_dist lets its parameter
 * wrap across its seam.  P1 and P2 (dim doubles each) receive the points of
 * the last evaluation and *t1, *t2 its parameters (which may differ from the
 * engine's after a rejected trial).
 *
 * 0 converged, 1 not converged.  -1 when an evaluation fails or a tangent
 * vanishes at an evaluated pair (the residual would divide by zero): the
 * iteration stops there, and *t1, *t2, P1 and P2 are those of the last
 * evaluation that succeeded, or untouched when the first one failed.  -1
 * also for a null argument or splines of different dimensions (nothing
 * written). */
KS_API int ks_extr_bs_bs_it(ks_spline *bs1, ks_spline *bs2, double *t1, double *t2, double *P1,
                            double *P2);

KS_END_DECLS

#endif
