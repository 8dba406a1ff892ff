/* Surfaces fitted to chains of point sets: a host builds point sets (points
 * with optional normals and parameters, each with its own tolerances),
 * chains them, and fits one surface to the whole chain with the
 * boundary-and-shape fitting engine, refined pass by pass until every set
 * is met or a limit is reached. */
#ifndef KS_FILLET_POINT_SETS_H
#define KS_FILLET_POINT_SETS_H

#include "core/api.h"
#include "fit/boundary_engine/engine_context.h"

KS_BEGIN_DECLS

struct ks_surface;

/* A new point set of n points with default weight 1: point weights 1,
 * normal weights 1 when normals are given, per-point values -99, no next
 * set.  points, normals and uv are referenced, not copied: points and
 * normals (n pointers to 3 doubles, normals may be null) stay the caller's;
 * uv (or null) must be an n x 2 matrix made by ks_al_pdps(n, 2), which the
 * set takes over: the fit that later frees the set releases it with
 * ks_dal_pdps, so the caller never frees it.  tol is the position
 * tolerance, angle the normal tolerance (both at or below machine precision
 * make hard conditions) and fraction the share of points that must meet
 * them.  Null for n < 0, points missing for n > 0, a value that is not
 * finite, or when memory is refused; the matrix then stays the caller's. */
KS_API ks_pnt_set *as_buildPointSet(int n, double **points, double **normals, double **uv,
                                    double tol, double angle, double fraction);

/* Appends set at the end of the chain starting at *first; an empty chain
 * (*first null) gets set as its first.  0; 1 for a null set or address. */
KS_API int as_addPointSet(ks_pnt_set *set, ks_pnt_set **first);

/* Fits a surface to the first nsets sets of the chain first (at most as
 * many as the chain holds).  The fitting context takes the whole chain
 * over and frees every set record with its parameters and weights on every
 * return (points and normals stay the caller's): a chain serves one fit.
 *
 * smooth is the smoothing tolerance; param_srf and start_srf the optional
 * parameter and start surfaces (not taken over); layers four ints (sides v
 * start, u end, v end, u start: boundary layers of control points held) or
 * null; limits five ints (passes, most spans in u, in v, and two settings
 * handed to the context) or null for 20 passes, 1200 spans, settings 0.
 *
 * *dev receives the largest position deviation of the last check (-1 when
 * none ran), *converged 1 when every set met its tolerances, *srf the fitted
 * surface (the caller's; null on failure).  0; the code of the failing
 * fitting stage (1 also for bad arguments or refused memory); -20 when the
 * context cannot be released. */
KS_API int as_srf_from_psets_uv(int nsets, ks_pnt_set *first, double smooth,
                                struct ks_surface *param_srf, struct ks_surface *start_srf,
                                int *layers, int *limits, double *dev, int *converged,
                                struct ks_surface **srf);

KS_END_DECLS

#endif
