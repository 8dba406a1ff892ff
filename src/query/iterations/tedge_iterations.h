/* Local Newton iterations refining nearest or critical points between a
 * trimming edge and another edge, a point or a surface, and the foot of a
 * point on the image of an edge's pedge on its face's surface.  Edges are
 * evaluated through ks_eval_te in their default mode.
 *
 * Shared stall rule: after enough steps, the iteration has converged when
 * the evaluated point(s) moved by at most the distance tolerance since the
 * previous evaluation and the step before the last was at most 4 times the
 * last step.  Parameter ranges are pairs (low, high).  None of these
 * allocates or calls the error hook. */
#ifndef KS_QUERY_TEDGE_ITERATIONS_H
#define KS_QUERY_TEDGE_ITERATIONS_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Nearest points of two edges from the start parameters *t1, *t2, each kept
 * inside the domain of its edge's 3-D curve; at most ten Newton steps.
 * Writes the final *t1, *t2 and, when given, the points P1, P2 (3 doubles
 * each) of the edges there; a singular system stops with the current
 * parameters and their points.  *err is set from the edge evaluation; when
 * it is set the function returns at once (outputs then left as they were).
 * A null edge or an edge without a 3-D curve sets *err to -1. */
KS_API void ks_md_te_te_it(ks_tedge *te1, ks_tedge *te2, double *t1, double *t2, double *P1,
                           double *P2, int *err);

/* Foot of the point P (3 doubles) on the edge te, with t kept in trange
 * (2 doubles), from the start *t, in at most max_iter evaluations.  Answers
 * 1 when converged or held at a range end on two consecutive steps, 0
 * otherwise (max_iter reached, a zero denominator, an evaluation error).
 * Q (3 doubles) receives the edge point of the last evaluation; *t is
 * updated by every step.  *err is set from the edge evaluation. */
KS_API int ks_md_pt_te_it(const double *P, ks_tedge *te, int max_iter, const double *trange,
                          double *t, double *Q, int *err);

/* Foot of P (3 doubles) on the image of te's pedge on its face's surface,
 * by bracketing and Brent's method from the pedge parameter *s (negated
 * first when flag is 0 and the edge is reversed, i.e. *s is then an edge
 * parameter).  Answers 1 found, with *s the pedge parameter of the foot
 * (so, for a reversed edge and flag 0, the negated edge parameter) and uv
 * (2 doubles) its (u, v); 0 not found (a start outside the pedge's domain,
 * no bracket even after ten fixed-point steps), nothing written.  The
 * pedge's current spline and the span cursor of the spline that held the
 * start are restored. */
KS_API int ks_md_pebs_pt_it(const double *P, ks_tedge *te, double *s, double *uv, int flag);

/* Nearest points of the edge te and the surface srf from *t, *u, *v, kept
 * in trange, urange, vrange (2 doubles each), in at most max_iter
 * evaluations.  Answers 1 converged inside, -1 converged with a parameter
 * held at a range end (the others then from a final foot computation), 0
 * otherwise.  Q and R (3 doubles each) receive the edge and surface points
 * of the last evaluation or of the final foot computation.  *err is set
 * from the edge evaluation. */
KS_API int ks_md_te_srf_it(ks_tedge *te, ks_surface *srf, int max_iter, const double *trange,
                           const double *urange, const double *vrange, double *t, double *u,
                           double *v, double *Q, double *R, int *err);

/* As ks_md_te_srf_it, but finds a point of the edge where its tangent lies
 * in the surface's tangent plane at the foot: a stationary point of the
 * edge's distance to the surface along the surface normal. */
KS_API int ks_ext_te_srf_it(ks_tedge *te, ks_surface *srf, int max_iter, const double *trange,
                            const double *urange, const double *vrange, double *t, double *u,
                            double *v, double *Q, double *R, int *err);

KS_END_DECLS

#endif
