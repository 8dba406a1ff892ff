/* Conic arcs as one-span rational quadratic splines, and ellipse arcs of any
 * sweep as chains of such spans.
 *
 * A conic arc runs from P0 to P2 with apex P1 (where the end tangents meet),
 * weights (1, w, 1), degree 2, rat 1, form 0.  Its knots are t0 (default 0)
 * and t1 (default t0 + ks_fn_conic_dt(P0, P1, P2, w, dim)).  Its ctype is
 * KS_ELLIPSE when w < 1 - KS_tol_mach10, KS_HYPERBOLA when
 * w > 1 + KS_tol_mach10, else KS_PARABOLA.  Circles made here are typed as
 * ellipses.
 *
 * Relations: rho = w / (1 + w); the mid-parameter (shoulder) point is
 * S = (1 - rho)(P0 + P2)/2 + rho P1.
 *
 * Points are dim doubles; the constructions that need a plane (shoulder
 * conics and everything built on them) take dim 2 or 3.  Every result is a
 * new object owned by the caller; null also when memory runs out or an
 * input is not finite. */
#ifndef KS_CURVE_CONIC_ARCS_H
#define KS_CURVE_CONIC_ARCS_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The arc P0, P1, P2 with middle weight w; pt0 and pt1 point to the end
 * knots or are null (defaults above).  type >= 0 is stored as ctype, a
 * negative type selects it from w.  Null only when memory runs out, dim < 1,
 * or a point, w or a given knot is not finite. */
KS_API ks_spline *ks_bs_conic_w1(const double *P0, const double *P1, const double *P2, double w,
                                 const double *pt0, const double *pt1, int dim, int type);
/* The same arc as a new one-spline curve. */
KS_API ks_curve *ks_crv_conic_w1(const double *P0, const double *P1, const double *P2, double w,
                                 const double *pt0, const double *pt1, int dim, int type);

/* The arc from P0 to P2 with apex P1 through the shoulder point S: with the
 * plane normal N and the signed double areas f = N.((P2 - S) x (P1 - S)),
 * g = N.((P1 - S) x (P0 - S)), h = N.((P0 - S) x (P2 - S)),
 * w = |h| / (2 sqrt(|f g|)) (1 when |f g| or |h| is at most KS_tol_mach).
 * Knots 0 and ks_fn_conic_dt.  Null when P0, P1, P2 are collinear. */
KS_API ks_spline *ks_bs_sho_conic(const double *P0, const double *P1, const double *P2,
                                  const double *S, int dim);
/* The arc with shoulder value rho, w = rho / (1 - rho); rho within
 * KS_tol_mach10 of 0.5 gives a parabola with w exactly 1.  Null unless
 * 0 < rho < 1. */
KS_API ks_spline *ks_bs_rho_conic(const double *P0, const double *P1, const double *P2,
                                  double rho, int dim);

/* The parabola arc Q(t) = V + t X + t^2 Y from t0 to t1 (knots from 0 by
 * the arc's chord measure).  Null when a tangent X + 2tY at an end is
 * zero. */
KS_API ks_spline *ks_bs_prb(const double *V, const double *X, const double *Y, double t0,
                            double t1, int dim);
/* The hyperbola arc H(t) = Z + t X + sqrt(t^2 + 1) Y from t0 to t1.  Null
 * when |t0 - t1| <= KS_tol_knot or an end tangent is zero. */
KS_API ks_spline *ks_bs_hyp(const double *Z, const double *X, const double *Y, double t0,
                            double t1, int dim);
/* The parabola with vertex V, vertex tangent along Xd, opening along Yd and
 * focal distance p (y = x^2 / (4p) in the frame of the unit vectors of Xd
 * and Yd), between x0 = X.(P0 - V) and x1 = X.(P1 - V), X = unit(Xd).  Null
 * when Xd or Yd is zero, p is zero or |x0 - x1| <= KS_tol_knot. */
KS_API ks_spline *ks_bs_parab(const double *V, const double *Xd, const double *Yd, double p,
                              const double *P0, const double *P1, int dim);
/* The hyperbola branch Z + t a A1 + sqrt(t^2 + 1) b A2 (transverse axis
 * along A2 with semi-axis b, A1 a unit conjugate direction with semi-axis
 * a) between t0 = A1.(P0 - Z) / a and t1 = A1.(P1 - Z) / a.  Null when a is
 * zero and as ks_bs_hyp. */
KS_API ks_spline *ks_bs_hyper(const double *Z, const double *A1, double a, const double *A2,
                              double b, const double *P0, const double *P1, int dim);

/* One span of the ellipse E(theta) = Z + cos(theta) X + sin(theta) Y from
 * a0 to a1 (sweeps up to about 90 degrees; sweeps of 0.05 or less go to
 * ks_bs_small_ell).  *err = 0 first; null with *err = 1 when no span can be
 * made (zero tangent, flat ellipse, memory). */
KS_API ks_spline *ks_sp_ell(const double *Z, const double *X, const double *Y, double a0,
                            double a1, int dim, int *err);
/* The same for sweeps of 0.05 radian or less, cut out of a span reaching
 * 0.5 radian beyond both ends.  Ends closer than KS_tol_dist give a
 * straight parabola piece between them.  *err = 0 first; null with *err = 1
 * when the span cannot be made or the end points are not found on it. */
KS_API ks_spline *ks_bs_small_ell(const double *Z, const double *X, const double *Y, double a0,
                                  double a1, int dim, int *err);
/* An ellipse arc of any sweep, from a0 towards a1 (a sweep beyond a full
 * turn is cut to one), in one to four spans.  Form marked not computed.
 * *err = 0 first; null when |a1 - a0| <= KS_tol_knot (err stays 0); null
 * with *err = 1 when a span cannot be made. */
KS_API ks_spline *ks_bs_ell(const double *Z, const double *X, const double *Y, double a0,
                            double a1, int dim, int *err);
/* The arc of the ellipse with centre Z and semi-axes a along U1 and b along
 * U2 from the angle of P0 to the angle of P1 (angles in [0, 2pi) in the
 * frame (U1, U2), backwards when the second is smaller); the full ellipse
 * from P0 when the two angles agree within KS_tol_dist.  Errors as
 * ks_bs_ell. */
KS_API ks_spline *ks_bs_ellp(const double *Z, const double *U1, double a, const double *U2,
                             double b, const double *P0, const double *P1, int dim, int *err);

/* A conic from P0 to P1 tangent to T0 at P0 and T1 at P1; *err = 0 first.
 * Null with the error hook called (routine 1227, the code as location, kind
 * 904) and *err = the code: 1 when T0 is (nearly) zero, 2 T1 zero, 3 the tangents are
 * parallel, 4 P0 and P1 coincide, 5 the weight would be below 1e-4, 6 an
 * input is not finite or dim is not 2 or 3, 7 memory refused. */
KS_API ks_spline *ks_bs_cnc_rr_bl(const double *P0, const double *T0, const double *P1,
                                  const double *T1, int dim, int *err);

/* Point and tangent of a curve at t: writes P and T (dim doubles each) and
 * answers 0 on success. */
typedef int (*ks_conic_pcrv_fn)(double t, void *data, double *P, double *T);
/* A chain of conic spans approximating t -> fn(t) on [a, b], each span's
 * knots the callback parameters of its ends (a range given with a > b is
 * built from b to a, so that the knots rise).  Pieces are halved until each
 * is close to one conic, at most 40 levels deep and 200000 pieces in all.
 * Null with *err: 1 the callback failed or gave a non-finite value, a piece
 * came out degenerate (the curve stands still or jumps) or a limit ran out;
 * 2 the three points of [a, b] itself coincide; 3 dim not 2 or 3, a or b
 * not finite or memory refused. */
KS_API ks_spline *ks_bs_conic_pcrv(double a, double b, ks_conic_pcrv_fn fn, void *data, int dim,
                                   int *err);

KS_END_DECLS

#endif
