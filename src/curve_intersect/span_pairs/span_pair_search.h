/* Tangential roots of span pairs: the damped two-parameter Newton iteration
 * on the power forms of two spans, with its fallback for nearly parallel
 * tangents, and the increments that move two curves along a common tangent
 * to where their local graphs meet.  Nothing here calls the error hook. */
#ifndef KS_CURVE_INTERSECT_SPAN_PAIR_SEARCH_H
#define KS_CURVE_INTERSECT_SPAN_PAIR_SEARCH_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* At most n damped Newton steps (damping 0.1, 0.3, 0.7, then 1) from (s, t)
 * towards a point where the power-form span powA at s and powB at t meet,
 * or where their separation is normal to both tangents; s is kept in
 * [a0, a1] and t in [b0, b1].  Where the tangents are nearly parallel the
 * step comes from the local graphs of both curves (ks_md_inc_cxc).
 * On return *s_out and *t_out hold the values reached, *ds and *dt the
 * parameter uncertainties (three times KS_tol_knot plus the last step),
 * *near 1 when the last evaluated points lie within eps.  Returns 1 when the
 * separation of the last evaluated points has almost no component along
 * either tangent (an intersection or the feet of a common normal), else 0.
 * *err 0, or 1 when the fallback step could not be formed; the outputs then
 * hold the values reached.  Spans of dimension 1 to 3. */
KS_API int ks_x_pow_pow_it(ks_spline *powA, ks_spline *powB, int n, double a0, double a1,
                           double b0, double b1, double s, double t, double *s_out,
                           double *t_out, double eps, int *near, double *ds, double *dt,
                           int *err);

/* CA and CB hold the point and the derivatives up to order n (n + 1 vectors
 * of dim doubles each, dim 2 or 3, n 1 to 3) of two curves at nearby points.
 * Writes into *dA and *dB the parameter increments (within x of (lo, hi)
 * along the common tangent, lo < 0 < hi) that lead both curves to where
 * their local graphs over the common tangent meet, or come closest; both 0
 * when the two points coincide.  *err 1 (increments 0) when a tangent or the
 * frame cannot be formed or the arguments are unusable, else 0. */
KS_API void ks_md_inc_cxc(const double *CA, const double *CB, int dim, int n, double lo,
                          double hi, double *dA, double *dB, int *err);

KS_END_DECLS

#endif
