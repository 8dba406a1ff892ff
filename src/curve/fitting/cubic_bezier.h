/* Small Bezier constructions that interpolate end data: a rational cubic
 * from its control data, cubics between two points and two directions, a
 * Bezier with prescribed end derivatives, and the control points of a
 * spline end from its derivatives there.
 *
 * Splines said to be pooled come from the pool of temporary one-span
 * splines; the caller gives them back with ks_Bez_ret.  Nothing here calls
 * the error hook. */
#ifndef KS_CURVE_CUBIC_BEZIER_H
#define KS_CURVE_CUBIC_BEZIER_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* A new one-span rational cubic (coordinates followed by the weight) with
 * control points P0 .. P3 of weights 1, w1, w2, 1 and knots t0 < t1; ctype 0,
 * cursor on node0.  Null for non-finite input, t1 <= t0, a weight that is
 * not positive, or when memory runs out. */
KS_API ks_spline *ks_bs_cub_rB(const double *P0, const double *P1, const double *P2,
                               const double *P3, double w1, double w2, double t0, double t1,
                               int dim);
/* A pooled cubic Bezier from P0 to P1 tangent to T0 and T1 at its ends: the
 * cubic form of the parabola with the apex where the rays meet, else legs
 * of a third of the chord along the directions.  Its domain is [0, L], L
 * the length of the polygon P0, mid point, P1.  Null for dim other than 2
 * or 3, or when no spline can be had. */
KS_API ks_spline *ks_Bez_cub_2pt_2dir(const double *P0, const double *T0, const double *P1,
                                      const double *T1, int dim);
/* A pooled cubic Bezier on [0, 1] from P0 to P1 along the unit directions
 * T0 and T1 with three control-polygon legs of equal length s; null when no
 * positive s exists. */
KS_API ks_spline *ks_Bez_end_dir(const double *P0, const double *T0, const double *P1,
                                 const double *T1, int dim);
/* A pooled 3-D cubic Bezier from P0 to P1 perpendicular to the normals N0
 * and N1 at its ends.  *err = 0, or 1 with null. */
KS_API ks_spline *ks_bez_cub_2p2n(const double *P0, const double *P1, const double *N0,
                                  const double *N1, int *err);
/* A Bezier of degree m whose first k control points reproduce the point and
 * derivatives D0[0 .. k-1] at its start and whose other m + 1 - k reproduce
 * D1[0 .. m-k] at its end.  bez null takes a non-rational one from the pool
 * (knots 0 and 1); a given bez must have degree m, dimension dim, one span,
 * rat <= 0, and m + 1 >= k, else null.  Its box is dropped. */
KS_API ks_spline *ks_Bez_end_cond(ks_spline *bez, double **D0, double **D1, int k, int m,
                                  int dim);
/* Sets the first (end 0) or last (end != 0) k control points of bs so that
 * its point and derivatives of orders 1 .. k-1 there are D[0 .. k-1]; with D
 * null the values are read from those control points themselves; with D
 * given the new control points are exchanged with D's vectors (D receives
 * the old ones).  0 done; 1, nothing changed, for a null spline, k < 1,
 * k > m + 1 or more control points than the spline has. */
KS_API int ks_bs_set_end_der(ks_spline *bs, int k, double **D, int end);

KS_END_DECLS

#endif
