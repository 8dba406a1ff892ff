/* Evaluation of trimming edges from any of their representations: the 3-D
 * edge curve, the own parameter-space curve (pedge) on the face's surface,
 * the twin's pedge on the twin's surface, the normal projections of the edge
 * curve onto either surface, or the solution common to both surfaces. */
#ifndef KS_QUERY_TEDGE_EVALUATION_H
#define KS_QUERY_TEDGE_EVALUATION_H

#include "core/api.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Evaluates the trimming edge te at the parameter t of its 3-D edge curve
 * (its own, or its twin's when it owns none) to derivative order n.
 *
 * mode selects the source of the point and derivatives (the sign asks for
 * the parameters to be matched through the normal plane of the edge curve):
 *   1  the 3-D edge curve,
 *   2  te's pedge mapped through its face's surface (+2: the pedge is read
 *      at t itself; -2: at the parameter matched through the normal plane,
 *      the derivatives re-expressed with respect to t),
 *   3  the same with the twin's pedge and surface,
 *   4  the normal projection of the edge curve onto te's surface,
 *   5  the same onto the twin's surface,
 *   6  both (u, v) from the point common to the two surfaces and the normal
 *      plane; point and derivatives then from the edge's default mode with
 *      the edge counted tangent-continuous,
 *   0  the edge's default mode (ks_def_tedge), negated.
 *
 * D: chain of n + 1 cells (point, first derivative, ...; 3 doubles each),
 * or null: then order 0 is used with an own one-cell list and only the
 * requested (u, v) points and pedge parameters are produced.  Mode 1 gives
 * every order; the surface compositions give orders up to 4 (modes +2,
 * +3), 2 (modes -2, -3) and 3 (modes 4, 5), and write higher orders as
 * zero vectors.
 * uv / uv_twin (2 doubles each), tp / tp_twin: the (u, v) on te's and on the
 * twin's surface and the matching pedge parameters, each written when given
 * and the needed pedge exists; otherwise left untouched.
 *
 * *status: 0 done, 3 mode outside -6..6 (nothing else done), 1 the
 * correspondence through the normal plane is singular (modes -2, -3).
 * *err is written only where the edge tangent is needed (modes -2, -3,
 * 4 to 6 and for requested pedge parameters): 0, or -1 when the edge
 * curve's tangent vanishes at t, in which case the function returns at
 * once with the outputs possibly partly written.  A null te, a missing
 * curve or surface, or an evaluation that fails also set *err to -1.
 * Allocates nothing. */
KS_API void ks_eval_te(double t, int n, ks_tedge *te, int mode, ks_cpoint *D, double *uv,
                       double *uv_twin, double *tp, double *tp_twin, int *status, int *err);

/* Moves uv1 on srf1 and uv2 on srf2 (2 doubles each, in and out) onto the
 * point common to both surfaces and the plane through P with normal N
 * (3 doubles each), within the distance tolerance tol, allowing the whole
 * domain of each surface.  Answers the step count on convergence, 0 or a
 * negative code otherwise (see ks_x_sspl_it).  The common point is not
 * returned. */
KS_API int ks_x_sspl_itr(ks_surface *srf1, ks_surface *srf2, double *uv1, double *uv2,
                         const double *P, const double *N, double tol);

KS_END_DECLS

#endif
