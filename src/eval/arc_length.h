/* Arc length of splines and curves, with a per-spline cache of span lengths,
 * and arc-length parametrisation: the length from the start to a parameter,
 * and the parameter and point at a given length.
 *
 * Lines are measured exactly, circular arcs (ctype KS_CIRCLE) in closed form
 * and every other span by Romberg integration of its speed.  The span lengths
 * of a spline are cached in its derived data (KS_SUB_ARC_LENGTH) together
 * with the tolerance they were computed with; a request is answered from the
 * cache unless it asks for a tolerance finer than the cached one by more than
 * KS_tol_dist.  A table in which a span did not converge is never reused.
 *
 * Every err and count argument is cleared on entry and set (counts: raised)
 * by any integration that did not converge; the length of such a span counts
 * as 0.  Nothing here calls the error hook.  The functions move the cursors
 * of the splines and curves they measure. */
#ifndef KS_EVAL_ARC_LENGTH_H
#define KS_EVAL_ARC_LENGTH_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* One non-empty span of the cached spline: its starting knot node and length. */
typedef struct ks_lsp {
    struct ks_lsp *next, *prev; /* ring in chain order */
    struct ks_cnode *node;
    double len;
} ks_lsp;

/* The arc-length cache of a spline, kept in its derived data. */
typedef struct ks_lbs {
    double tol;   /* tolerance it was computed with */
    double total; /* the spline's length */
    ks_lsp *lsp0; /* first cell, or null */
} ks_lbs;

/* A new cache with total 0 and no cells. */
KS_API ks_lbs *ks_bld_lbs(double tol);
/* Frees the cells and the cache and nulls the pointer. */
KS_API void ks_db_lbs(ks_lbs **lbs);
/* A new cell holding node, linked after cell (a ring of one when null). */
KS_API ks_lsp *ks_bld_lsp(ks_lsp *cell, struct ks_cnode *node);

/* ------------------------------------------------------------------ lengths */

/* Length of the curve: the sum of its splines' lengths, each measured with
 * max(tol, KS_tol_dist) / nbs; *count = number of splines with a span that
 * did not converge.  0 for a null curve (count untouched). */
KS_API double ks_len_crv(ks_curve *crv, double tol, int *count);
/* Length of the spline (tol <= 0 stands for KS_tol_dist; each of the n spans
 * gets tol / n), from the cache when it is fine enough, else measured and
 * cached anew; *count = number of spans that did not converge.  Leaves the
 * cursor on the last non-empty span when it measures.  0 for a null spline
 * (count untouched). */
KS_API double ks_len_bs(ks_spline *bs, double tol, int *count);
/* Length of the span at the spline's cursor; 0 for an empty span or a null
 * spline; *err 1 when the integration did not converge or the cursor names
 * no span. */
KS_API double ks_len_sp(ks_spline *bs, double tol, int *err);
/* Length of the cursor's span between the parameters a and b by Romberg
 * integration of the speed; *status 0 converged, 1 not (the length is then
 * 0; also for a null spline or a failed evaluation). */
KS_API double ks_len_seg_Rom(ks_spline *bs, double a, double b, double tol, int *status);
/* Length of the circular arc from P0 through P1 to P2; 0 when degenerate
 * (|P0P1| |P1P2| <= KS_tol_dist2); the polygon length for points nearly in
 * line with P1 between the others, pi |P0P1| when P0 and P2 coincide. */
KS_API double ks_len_carc_3pt(const double *P0, const double *P1, const double *P2, int dim);

/* ------------------------------------------------- length up to a parameter */

/* Length from the start of the cursor's span to t. */
KS_API double ks_crvd_fs_sp(ks_spline *bs, double t, double tol, int *err);
/* Length from the spline's start to t; 0 for a null spline or t outside the
 * domain.  The cursor ends on the span of t. */
KS_API double ks_crvd_fs_bs(ks_spline *bs, double t, double tol, int *err);
/* Length from the curve's start to t: 0 before the start (within
 * KS_tol_knot), the whole length past the end; 0 for a null curve. */
KS_API double ks_crvd_fs_crv(ks_curve *crv, double t, double tol, int *err);

/* -------------------------------------------------- parameter at a length */

/* Writes *t and P = P(*t) at length s from the start of the cursor's span,
 * whose length is L (tol raised to at least KS_tol_dist).  Returns the status
 * of the evaluation of P: 0, or negative on failure (-4 for a null spline, P
 * or t).  A search that does not settle within its round limit, NaN input or
 * a degenerate circular span set *err to 1. */
KS_API int ks_crvp_fs_sp(ks_spline *bs, double s, double L, double tol, double *P, double *t,
                         int *err);
/* Parameter *t and point P at length s from the spline's start: 2 at the
 * start (s < tol), 3 at the end (s > length - tol), else 1; 0 for a null
 * spline, P or t.  The cursor ends on the span of the answer. */
KS_API int ks_crvp_fs_bs(ks_spline *bs, double s, double tol, double *P, double *t, int *err);
/* ks_crvp_fs_bs at the fraction f of the spline's length. */
KS_API void ks_crvp_fract_bs(ks_spline *bs, double f, double tol, double *P, double *t, int *err);
/* Parameter *t and point P at length s from the curve's start: 2 at the
 * start, 3 at the end, else 1; 0 for a null curve, P or t.  The curve's
 * cursor ends on the spline of the answer. */
KS_API int ks_crvp_fs_crv(ks_curve *crv, double s, double tol, double *P, double *t, int *err);
/* ks_crvp_fs_crv at the fraction f of the curve's length. */
KS_API void ks_crvp_fract_crv(ks_curve *crv, double f, double tol, double *P, double *t,
                              int *err);
/* ks_crvp_fs_crv at the length of t0 plus d. */
KS_API int ks_crvp_ad_crv(ks_curve *crv, double t0, double d, double tol, double *P, double *t,
                          int *err);

KS_END_DECLS

#endif
