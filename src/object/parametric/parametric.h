/* Evaluation, division, querying and display of parametric objects through
 * their classes.
 *
 * One-parameter objects (descendants of KS_POB1) answer for a parameter t,
 * two-parameter objects (descendants of KS_POB2) for (u, v).
 *
 * Side (one parameter): a value >= 0 takes one-sided limits from larger
 * parameters (the right-hand limit at a knot), a negative one from smaller
 * parameters.  The ks_eval1_* functions pass 1, the ks_evalb1_* functions -1.
 *
 * Quadrant (two parameters): 1 limits from larger u and larger v, 2 smaller u
 * and larger v, 3 smaller u and smaller v, 4 larger u and smaller v.
 *
 * Outputs: for one parameter an array of n + 1 pointers to points of the
 * object's dimension (position, first derivative, ..., n-th derivative); for
 * two parameters point pointers in total order P, Su, Sv, Suu, Suv, Svv, ...
 * (order k adds k + 1 entries of rising v-order).  A domain is written as
 * (t0, t1) or (umin, vmin, umax, vmax). */
#ifndef KS_OBJECT_PARAMETRIC_H
#define KS_OBJECT_PARAMETRIC_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* ------------------------------------------------ one-parameter evaluation */

/* Position and derivatives up to order n at t from the given side.  -1 for
 * n < 0, a null out, a null object or one that is not one-parametric.
 * Trailing null outputs are dropped (n is lowered to the last non-null
 * entry); with every entry null the answer is 0 and nothing is evaluated.
 * Otherwise the class's answer: negative on failure, 0, or positive when t
 * lies on a knot where the derivatives may differ between the two sides. */
KS_API int ks_eval1_n(double t, ks_ob *ob, int side, int n, double **out);
KS_API int ks_eval1_0(double t, ks_ob *ob, double *P);
KS_API int ks_eval1_1(double t, ks_ob *ob, double *P, double *D1);
KS_API int ks_eval1_2(double t, ks_ob *ob, double *P, double *D1, double *D2);
KS_API int ks_evalb1_0(double t, ks_ob *ob, double *P);
KS_API int ks_evalb1_1(double t, ks_ob *ob, double *P, double *D1);
KS_API int ks_evalb1_2(double t, ks_ob *ob, double *P, double *D1, double *D2);

/* Unit tangent T and curvature vector K (each may be null) in dimension d
 * from the first and second derivatives.  -1 for a null D1, K asked for
 * without D2, d < 1 or eps not >= 0; 1 when |D1|^2 <= eps^2 (T and K then
 * zero); else 0.  A curvature vector with a component along +T is set to
 * zero. */
KS_API int ks_tk_2der(const double *D1, const double *D2, double eps, int d, double *T,
                      double *K);
/* Position, unit tangent and curvature vector at t (each output may be
 * null).  Where the first derivative vanishes, the tangent of a spline, of a
 * curve (its current spline) or of a reversed trimming edge (its 3-D edge)
 * comes from the control polygon at a clamped end or from the second
 * derivative; every other object then fails.  The evaluation's answer, or
 * -1 on failure. */
KS_API int ks_eval1_0tk(double t, ks_ob *ob, int side, double *P, double *T, double *K);
KS_API int ks_eval1_t(double t, ks_ob *ob, double *T);
KS_API int ks_eval1_k(double t, ks_ob *ob, double *K);
KS_API int ks_evalb1_t(double t, ks_ob *ob, double *T);
KS_API int ks_evalb1_k(double t, ks_ob *ob, double *K);

/* ------------------------------------- spans, division and trimming (1-D) */

/* The class's span count; -1 for null or non-one-parameter objects. */
KS_API int ks_span_count(ks_ob *ob);
/* The break values t0 .. tn into buf (room for span count + 1 values) and
 * their count; -1 for a null buf, null or non-one-parameter objects. */
KS_API int ks_span_vector(ks_ob *ob, double *buf);
/* The class's classification of t against the domain; -1 for null or
 * non-one-parameter objects. */
KS_API int ks_active1(ks_ob *ob, double t);
/* Splits at t: a new object holding the part before t, the object keeping
 * the part after it.  Null when t lies at or before the start (within the
 * knot tolerance relative to the domain width), on a failing domain or
 * division; the object itself, unchanged, when t lies at or after the end. */
KS_API ks_ob *ks_divide1(ks_ob *ob, double t);
/* A new object restricted to [a, b]; a plain copy when neither end lies
 * inside the domain; null when b - a is within the knot tolerance, for
 * non-one-parameter objects or when a copy or division fails. */
KS_API ks_ob *ks_trim1(ks_ob *ob, double a, double b);

/* ------------------------------------------------ two-parameter evaluation */

/* Position and partials in quadrant 1 up to order 0, 1, 2; the answer of
 * ks_eval2_n (negative on failure). */
KS_API int ks_eval2_0(double u, double v, ks_ob *ob, double *P);
KS_API int ks_eval2_1(double u, double v, ks_ob *ob, double *P, double *Su, double *Sv);
KS_API int ks_eval2_2(double u, double v, ks_ob *ob, double *P, double *Su, double *Sv,
                      double *Suu, double *Suv, double *Svv);
/* Position, first partials and unit normal N of a 3-D object from the
 * quadrant (outside 1 .. 4: quadrant 1); P, Su, Sv may be null, N must be
 * given.  At a singular point or where Su x Sv degenerates the normal is the
 * derivative of Su x Sv in the direction pointing into the domain, and the
 * answer is 1.  Negative on failure (-1 for a zero normal, a non-3-D object,
 * a failing domain or a null N). */
KS_API int ks_eval2_1normal(double u, double v, ks_ob *ob, int quadrant, double *P, double *Su,
                            double *Sv, double *N);
KS_API int ks_eval2_0normal(double u, double v, ks_ob *ob, int quadrant, double *P, double *N);
KS_API int ks_eval2_normal(double u, double v, ks_ob *ob, int quadrant, double *N);

/* ------------------------------------------------- one derivative (1-D, 2-D) */

/* The single derivative of orders d (one signed order per parameter; a
 * negative order takes the left-hand limit across the knot in that
 * direction) at params into out: for a one-parameter object the |d[0]|-th
 * derivative, for a two-parameter object the partial of |d[0]| in u and
 * |d[1]| in v.  The evaluation's answer; -1 for other objects, a null
 * argument, or a total order above 14 on two parameters. */
KS_API int ks_eval_n1(const double *params, ks_ob *ob, const int *d, double *out);

/* The class's span counts and break values of a two-parameter object (each
 * output may be null; break arrays need room for count + 1 values); -1 for
 * null or non-two-parameter objects. */
KS_API int ks_span2_count(ks_ob *ob, int *nu, int *nv);
KS_API int ks_span2_vector(ks_ob *ob, double *ubuf, double *vbuf);
/* New one-parameter iso-curve: dir 1 fixes u = t, dir 2 fixes v = t.  Null
 * for another dir, a null or non-two-parameter object, a failing domain or
 * t outside the domain in that direction by more than its width times
 * KS_tol_knot. */
KS_API ks_ob *ks_onetwo(ks_ob *ob, double t, int dir);

/* Display of a two-parameter object as iso-curves: at every inner span break
 * in u, then in v, and at density extra values inside each span (the domain
 * start and end are not drawn).  0, or -1 when the spans cannot be had or a
 * curve could not be made or displayed. */
KS_API int ks_display_pob2(ks_ob *ob);
/* The number of extra iso-curves drawn inside each span; 0 at load.  The
 * value is process-wide. */
KS_API void ks_display_density_set(int n);
KS_API int ks_display_density_get(void);

/* ---------------------------------------------- any parametric object */

/* The parameters of the object's point closest to P, in out; the class's
 * answer.  -1 for a null P, null out, null or non-parametric objects. */
KS_API int ks_close_point(ks_ob *ob, const double *P, double *out);
/* The domain into out; the class's answer (0 on success).  -1 for a null
 * out, null or non-parametric objects. */
KS_API int ks_domain(ks_ob *ob, double *out);
/* The number of parameters of the object's class (0, 1 or 2); -1 for null
 * or non-parametric objects. */
KS_API int ks_domain_dim(ks_ob *ob);
/* 1 when P lies within tol of the object (its parameters in out), 0 when
 * not: the class's answer.  -1 for a null P, null out, null or
 * non-parametric objects. */
KS_API int ks_point_on(ks_ob *ob, const double *P, double tol, double *out);
/* 1 when the object is tangent-continuous (within KS_tol_parall) at every
 * inner span break, for a surface also at the middle of a direction with a
 * single span; else 0. */
KS_API int ks_q_G1(ks_ob *ob);
/* 1 when the one-parameter object is tangent-continuous at t: the unit
 * tangents from both sides have a dot product >= cos_tol, or t is no knot
 * where the tangent may jump; else 0. */
KS_API int ks_q_G1_at_t(ks_ob *ob, double t, double cos_tol);

KS_END_DECLS

#endif
