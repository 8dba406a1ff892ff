/* One-dimensional root finding: power-basis and Bezier polynomials, and the
 * bracketed root finder ks_zeroin (Brent's method).
 *
 * A power-basis polynomial of degree deg is deg + 1 doubles c[0..deg] with
 * the value c[0] + c[1] t + ... + c[deg] t^deg.  A Bezier polynomial on
 * [t0, t1] is deg + 1 ordinates evaluated by de Casteljau's rule with the
 * weights (t1 - t)/(t1 - t0) and (t - t0)/(t1 - t0).
 *
 * The finders of all roots fill caller arrays in ascending order and return
 * the count.  The flags at_t0 and at_t1 say whether a root at an end of the
 * interval is to be reported.
 *
 * ks_ply_zeroin, ks_horner1_cb_static, ks_ply_zero_x and ks_q_ply_zero share
 * one static polynomial record and are not re-entrant; everything else keeps
 * its state on the stack or in scratch it allocates itself. */
#ifndef KS_NUMERICS_ROOTS_H
#define KS_NUMERICS_ROOTS_H

#include "core/api.h"

KS_BEGIN_DECLS

/* A function of one parameter for ks_zeroin; data is the caller's pointer,
 * passed through unchanged. */
typedef double (*ks_zeroin_fn)(double t, void *data);

/* Data of ks_horner1_cb: a power-basis polynomial. */
typedef struct ks_horner1_data {
    const double *coef;
    int deg;
} ks_horner1_data;

/* Data of ks_Bez_val_cb: a Bezier polynomial on [t0, t1]. */
typedef struct ks_Bez_val_data {
    const double *coef;
    double t0;
    double t1;
    int deg;
} ks_Bez_val_data;

/* ------------------------------------------------------------ evaluation */

/* Value at t by Horner's rule; c[0] for deg = 0, 0 for deg < 0. */
KS_API double ks_horner1(const double *c, int deg, double t);
/* 1 when x > tol, -1 when x < -tol, else 0 (also for a NaN). */
KS_API int ks_sign_tol(double x, double tol);
/* Value at t of the Bezier polynomial b[0..deg] on [t0, t1].  Up to degree
 * 33 the work area is on the stack; beyond it deg + 1 doubles come from the
 * memory hooks, and a refused allocation gives a NaN.  0 for deg < 0. */
KS_API double ks_Bez_val_ab(const double *b, double t0, double t1, int deg, double t);

/* Callbacks for ks_zeroin. */
/* ks_horner1 of the ks_horner1_data at data. */
KS_API double ks_horner1_cb(double t, void *data);
/* ks_Bez_val_ab of the ks_Bez_val_data at data. */
KS_API double ks_Bez_val_cb(double t, void *data);
/* ks_horner1 of the static polynomial record set by ks_ply_zeroin; data is
 * not read.  0 while no record is set. */
KS_API double ks_horner1_cb_static(double t, void *data);

/* ------------------------------------------------------------ coefficients */

/* s = sum of abs(c[k]) over the n coefficients: 1 when s < 1e-20 (out
 * untouched), else out = c / s and 0.  out may be c. */
KS_API int ks_ply_norm1(const double *c, double *out, int n);
/* Derivative: out[k] = (k + 1) c[k + 1] for k < deg.  out may be c. */
KS_API void ks_ply_der(const double *c, int deg, double *out);
/* Forward differences out[k] = b[k + 1] - b[k] for k < deg: the ordinates of
 * the derivative up to the positive factor deg / (t1 - t0).  out may be b. */
KS_API void ks_Bez_dif(const double *b, int deg, double *out);

/* ------------------------------------------------------------ root finding */

/* A root of f in [a, b] by Brent's method with the absolute tolerance tol
 * (plus a relative one of two machine epsilons).  f(a) is evaluated first:
 * when its magnitude is below KS_tol_mach the result is a and f(b) is never
 * evaluated; likewise for b.  The signs are not compared: without a sign
 * change some point of [a, b] comes back.  A negative or NaN tol counts as 0;
 * with an end that is not finite the other end (else a) is returned. */
KS_API double ks_zeroin(double a, double b, double tol, ks_zeroin_fn f, void *data);
/* Brent's iteration with fa = f(a) and fb = f(b) already known. */
KS_API double ks_zeroin2(double a, double b, double fa, double fb, double tol, ks_zeroin_fn f,
                         void *data);
/* Stores (c, deg) in the static polynomial record and returns
 * ks_zeroin(a, b, 0, ks_horner1_cb_static, no data). */
KS_API double ks_ply_zeroin(const double *c, int deg, double a, double b);

/* Real roots in [t0, t1] of the power-basis polynomial c[0..deg], found
 * between the roots of its derivative.  roots needs room for deg + 1 values.
 * The polynomial is scaled to unit absolute coefficient sum and one absolute
 * tolerance d = (|t0| + |t1|)(deg + 1) KS_tol_mach serves for values and
 * parameters.  -1 when the coefficient sum is at most d (the polynomial
 * vanishes), and also when the scratch memory needed beyond degree 20 is
 * refused. */
KS_API int ks_ply_zero(const double *c, int deg, double t0, int at_t0, double t1, int at_t1,
                       double *roots);
/* The same task by a table of all derivatives, each level's roots bracketing
 * the next.  roots needs room for deg + 2 values.  -1 when the coefficient
 * sum is below 1e-20 and when the scratch memory needed beyond degree 32 is
 * refused.  Uses the static polynomial record (restored before returning). */
KS_API int ks_ply_zero_x(const double *c, int deg, double t0, int at_t0, double t1, int at_t1,
                         double *roots);
/* 1 when the polynomial c[0..deg] has a root strictly within KS_tol_knot of
 * t, else 0 (also for a vanishing polynomial and when scratch memory beyond
 * degree 32 is refused).  Uses the static polynomial record. */
KS_API int ks_q_ply_zero(const double *c, int deg, double t);
/* Real roots in [t0, t1] of the Bezier polynomial b[0..deg] on [t0, t1],
 * found level by level through its repeated forward differences.  roots
 * needs room for deg + 1 values (at most that many are written).  All-zero
 * ordinates give t0 and t1 only as their flags ask.  -1 when the scratch
 * memory needed beyond degree 5 is refused. */
KS_API int ks_Bez_zero(const double *b, int deg, double t0, int at_t0, double t1, int at_t1,
                       double *roots);

KS_END_DECLS

#endif
