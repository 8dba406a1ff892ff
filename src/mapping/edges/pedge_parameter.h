/* Matching parameters of a trimming edge's 3-D curve with its
 * parameter-space curve and its twin's. */
#ifndef KS_MAPPING_PEDGE_PARAMETER_H
#define KS_MAPPING_PEDGE_PARAMETER_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_tedge;

/* t is a parameter of te's 3-D curve (its own, or its twin's when it holds
 * none).  tp (may be null) receives the parameter of te's parameter-space
 * curve whose point on the face's surface is the curve's point at t,
 * tp_twin (may be null) the same on the twin's parameter-space curve and
 * surface.  Each is found by a closest point on the surface, started from
 * the parameter-space curve's point at t (-t on a reversed edge), followed
 * by a local closest point on the parameter-space curve; when that lands
 * farther than max(KS_tol_dist, pe_tol + e_tol) from the 3-D point a global
 * search decides.  An edge without twin writes only tp.
 *
 * Answers 0, or -1 on failure (a null edge, a missing parameter-space
 * curve, boundary, face or surface, a failed evaluation or search); on -1
 * the outputs may hold values already written.  For an edge with no 3-D
 * curve at all, tp receives t and tp_twin -t, and the answer is -1 when
 * tp_twin was asked for, else 0. */
KS_API int rma_pedge_t_at_edge_t(struct ks_tedge *te, double t, double *tp, double *tp_twin);

/* The parameter of the point of te's 3-D curve nearest P (global search),
 * written to t when not null; when tp or tp_twin is asked for, the answer
 * of rma_pedge_t_at_edge_t for that parameter.  -1 when the edge has no
 * 3-D curve or the search fails, else 0. */
KS_API int rma_tedge_t_at_P3D(struct ks_tedge *te, const double *P, double *t, double *tp,
                              double *tp_twin);

KS_END_DECLS

#endif
