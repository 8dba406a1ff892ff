/* Closest point on a curve by span descent: a local minimisation of
 * f(t) = |c(t) - P|^2 that walks from a start parameter across knots and
 * from spline to spline, taking one-sided limits at knots so that it stops
 * at kinks and does not cross gaps between unjoined splines. */
#ifndef KS_QUERY_CURVE_DESCENT_H
#define KS_QUERY_CURVE_DESCENT_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Largest dimension of the point and curve. */
#define AS_CLSP_MAXDIM 24

/* State of the descent.  pos: -1 outside the curve; 0 inside a span; 1 at
 * the start of a span at an interior knot; 2 at the start of a spline (a
 * joint); 3 at the start of the curve; 4 at the end of a span at an
 * interior knot; 5 at the end of a spline; 6 at the end of the curve.
 * Positions 0 to 3 are evaluated from the right, 4 to 6 from the left.
 * crv may be null: bs then stands alone (its ends are the curve's ends). */
typedef struct as_clsp_ct {
    double P[AS_CLSP_MAXDIM]; /* the point */
    double t;                 /* current parameter */
    double f;                 /* |c(t) - P|^2 */
    double g;                 /* df/dt = 2 (c - P) . c' */
    double ta, tb;            /* knots of the current span */
    int pos;                  /* position of t, above */
    int kink;                 /* last evaluation: 1 at a knot where c' may jump */
    ks_cnode *node;           /* node at the start of the current span */
    ks_spline *bs;            /* current spline */
    ks_curve *crv;            /* the curve, or null */
} as_clsp_ct;

/* Walks from *t to a local minimum of the distance from P (of the curve's
 * dimension, at most AS_CLSP_MAXDIM) to crv; writes the parameter to *t and
 * the distance to *dist.  1 when the walk stopped at a minimum; -1 (t and
 * dist unchanged) when a span search used all its rounds, for a start
 * outside the curve by more than KS_tol_machsqrt, a null or empty curve, a
 * dimension beyond the limit, a failing evaluation or when memory runs
 * out. */
KS_API int as_clsp_crv_it(double *P, ks_curve *crv, double *t, double *dist);
/* Descends within the record's span [ta, tb] from its current view (t, f,
 * g, pos evaluated) and leaves the record at the end reached.  1 when the
 * search ended, 0 when it used its 40 rounds, -1 when an evaluation fails
 * or for a null record. */
KS_API int as_clsp_span_it(as_clsp_ct *rec);
/* The closest point of P to the spline bs (typically one Bezier span):
 * starts from the nearest of degree + 1 equally spaced samples of its
 * domain and descends over the whole domain; bs is not changed.  The answer
 * of as_clsp_span_it, with *t and *dist written when it is 1 or 0 (the
 * better bracket end when the rounds ran out); -1, writing nothing, for
 * null arguments, a dimension beyond the limit, a failing evaluation or
 * when memory runs out. */
KS_API int as_clsp_Bez(double *P, ks_spline *bs, double *t, double *dist);

KS_END_DECLS

#endif
