/* Intersection of one curve span with one surface patch within a tolerance:
 * boundary and end points, interior points by joint subdivision of the
 * span's capsule tree and the patch's cake quad-tree (or by the closed forms
 * of an analytic patch), then side codes and cleaning. */
#ifndef KS_CURVE_INTERSECT_SPAN_PATCH_CROSSINGS_H
#define KS_CURVE_INTERSECT_SPAN_PATCH_CROSSINGS_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/trees/capsule_tree.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/curve_surface/span_patch_pair.h"
#include "query/point_on/point_on_patch.h"

KS_BEGIN_DECLS

/* err written when the host's abort hook asks the engine to stop. */
#define KS_X_PLY_BIPLY_ABORT 5836
/* err written when the subdivision examined as many node pairs as it may
 * without finishing (the records found are then incomplete). */
#define KS_X_PLY_BIPLY_UNFINISHED 2

/* Intersects X->ply with X->biply within X->eps, leaving the points, sorted
 * by t and with decided side codes, in X->csxd0 (records already there are
 * kept and merged with).  The span is crossed with the patch's four boundary
 * curves, its end points are tested on the patch, then the interior points
 * are found by the subdivision engine.  A new record's parameters lie on the
 * span and the patch and its two points within X->eps of each other.
 * Returns *err: 0 on success; 1 when a form, tree or record cannot be built
 * (refused memory) or an evaluation fails; 2 when the subdivision reached
 * its bound on examined node pairs without finishing; 5836 when the host
 * asked to abort.  On failure the records found
 * so far stay in X->csxd0, sorted, with their side codes decided when the
 * side sampling itself can still run (not cleaned), for the caller to keep
 * or free.  Nothing for a null X, span or patch (returns 0, *err 0).  A pair
 * reaching the subdivision's depth limit is solved there and the other
 * pairs are still examined. */
KS_API int ks_x_ply_biply_eps(ks_biplyd *X, int *err);

/* The engine proper.  Pstart / Pend: point-on-patch results of the span's
 * first / last point (their on flag and uv are read), or null.  E0..E3:
 * rings of span/boundary crossings (span first, boundary curve second) of
 * the boundaries v = vmin, u = umax, v = vmax, u = umin, or null; they are
 * read, not freed.  special non-zero runs the closed forms of an analytic
 * patch (plane, cylinder, cone, sphere, torus; other types add nothing)
 * instead of the subdivision.  Returns *err as ks_x_ply_biply_eps. */
KS_API int ks_x_ply_biply_eps_ge(ks_biplyd *X, const ks_pt_on_srf_res *Pstart,
                                 const ks_pt_on_srf_res *Pend, const ks_ccxd_eps *E0,
                                 const ks_ccxd_eps *E1, const ks_ccxd_eps *E2,
                                 const ks_ccxd_eps *E3, int special, int *err);

/* Starting parameters for the Newton solvers of a capsule node A and a cake
 * node B: the point at fraction s along A's axis, its oblique coordinates on
 * B's parallelogram (clamped to [0, 1], s then re-projected), mapped to the
 * nodes' parameter ranges.  Nothing for null arguments. */
KS_API void ks_sbx_tuv(const ks_ss_tr *A, const ks_sp2_tr *B, double s, double *t, double *u,
                       double *v);

/* Newton iteration, on the power forms of a span and a patch, for a
 * tangential contact: C'.(Su x Sv) = 0, (C - S).Su = 0, (C - S).Sv = 0, from
 * (*t, *u, *v), the parameters clamped into trange, urange, vrange; at most
 * n iterations.  The final parameters to *t, *u, *v, the surface point to S
 * (may be null).  1 when at the end |C - S| <= eps, 0 otherwise (also when
 * the fallback correction fails), -1 when held at a range bound; 0 for null
 * arguments. */
KS_API int ks_ext_crv_srf_it(ks_spline *ply, ks_surface *patch, double eps, int n,
                             const double trange[2], const double urange[2],
                             const double vrange[2], double *t, double *u, double *v,
                             double *S);

KS_END_DECLS

#endif
