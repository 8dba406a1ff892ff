/* Whether a point lies on a curve within a tolerance, and where (point
 * inversion).  Two families: the plain tests answer the first parameter
 * found; the tolerance tests fill a result record with the nearer end point
 * and the nearest perpendicular foot.  Points have 1 to 3 coordinates; a
 * non-finite point or tolerance is never on anything. */
#ifndef KS_QUERY_POINT_ON_CURVE_H
#define KS_QUERY_POINT_ON_CURVE_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "curve/conics/conic_span.h"
#include "query/point_on/point_on_patch.h"

KS_BEGIN_DECLS

/* 1 when P lies within tol of the curve, with its parameter in *t; else 0.
 * *err is 1 when a conic test met a span not of degree 2, or when memory
 * was refused (then the answer is 0). */
KS_API int ks_pt_on_crv(ks_curve *crv, double *P, double *t, double tol, int *err);
/* As ks_pt_on_crv for one spline; its span cursor is restored. */
KS_API int ks_pt_on_bs(ks_spline *bs, double *P, double *t, double tol, int *err);
/* The degree-1 span at the cursor of line: 1 when the point at the
 * parameter computed for P lies within tol of P. */
KS_API int ks_pt_on_line(ks_spline *line, double *P, double *t, double tol);
/* The degree-2 span at the cursor of bs, described by rec (null: a local
 * record; analysed again when not current): 1 when P lies on it within tol,
 * with *t.  *err = 1 (answer 0) for a null spline or another degree, and
 * when memory was refused (the answer 0 then decides nothing). */
KS_API int ks_pt_on_conic(ks_spline *bez, ks_conic_span *rec, double *P, double *t, double tol,
                          int *err);
/* A one-span spline: 1 when some point of it lies within sqrt(tol2) of P,
 * found where the curve crosses the plane through P normal to its chord or,
 * failing that, as the nearest point. */
KS_API int ks_pt_on_Bez(ks_spline *bez, double *P, double *t, double tol2);
/* The first of count conic span records that accepts P (taken to lie in the
 * conics' planes): 1 with *t; else 0. */
KS_API int ks_pt_on_bs_con(ks_conic_span *recs, int count, double *P, double *t, double tol);
/* One-span spline: 1 when the nearer end or the nearest foot lies within
 * tol (raised to at least KS_tol_dist); res filled. */
KS_API int ks_pt_on_Bez_eps(double *P, ks_spline *bez, double tol, ks_pt_on_res *res);
/* The best entries over all spans; 1 when any span accepted.  The span
 * cursor is restored. */
KS_API int ks_pt_on_bs_eps(double *P, ks_spline *bs, double tol, ks_pt_on_res *res);
/* 1 when a spline of the curve accepted; the spline holding the parameter
 * hint (may be null) is tried first. */
KS_API int ks_pt_on_crv_eps(double *P, ks_curve *crv, double *t, double tol, ks_pt_on_res *res);

KS_END_DECLS

#endif
