/* Closest points on a spline: a branch and bound over its spans.
 *
 * Every span is bounded by the box of its control points; spans are visited
 * in ascending order of the squared distance from the point to that box, a
 * span is solved exactly in power basis (the zeros of (c(t) - P).c'(t) and
 * the span ends) and the search stops as soon as the next box lies farther
 * than the best point found.
 *
 * The running squared distance d2 is passed by address: a value below -1
 * means no distance is known yet (the public entries start it at -2); a
 * value above -1 is a bound, and spans whose boxes lie strictly farther are
 * skipped.  The parameter is written only when a better point is found.
 *
 * Limits: points of dimension 1 to 3; span degree at most 50, or 32 for a
 * rational span.  The spline-level routines set *err = 1 for a spline
 * beyond them, and when the work arrays of a spline of more than 10 spans
 * cannot be had; nothing else sets it.
 *
 * The spline's span cursor is left on the span that gave the winning point
 * (when none won, on the last span examined). */
#ifndef KS_QUERY_SPLINE_CLOSEST_POINT_H
#define KS_QUERY_SPLINE_CLOSEST_POINT_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Candidate parameters of one span, handed over in power basis over [0, 1]
 * (ctype KS_POWER01): answers a count n >= 0 and points *roots at n
 * ascending parameters in [0, 1], or answers -1 for the default candidates
 * (the span start 0, the feet of the perpendiculars from the point and the
 * span end 1). */
typedef int (*ks_cls_cand_fn)(ks_spline *pw, void *data, double **roots);

/* The parameter of the spline point nearest P, into *t: 1 when found (always
 * for a spline with a non-empty span within the limits), else 0.  Searches
 * the whole spline. */
KS_API int ks_cls_pt_bs(ks_spline *bs, const double *P, double *t, int *err);
/* 1 when the spline has a foot of a perpendicular from Q; *t is the foot
 * nearest P.  Else 0 with *t and the result unchanged. */
KS_API int ks_cls_nrm_bs(ks_spline *bs, const double *Q, const double *P, double *t, int *err);
/* The engine over the spans of a spline; 1 when some span gave a better
 * point (then *d2 and *t are lowered/written), else 0. */
KS_API int ks_cls_bs(ks_spline *bs, ks_cls_cand_fn cand, void *data, const double *P, double *d2,
                     double *t, int *err);
/* The engine on the span at bs->node; *t in the spline's parameter. */
KS_API int ks_cls_sp(ks_spline *bs, ks_cls_cand_fn cand, void *data, const double *P, double *d2,
                     double *t, int *err);
/* The engine on a one-span spline in power basis over [0, 1] (KS_POWER01,
 * homogeneous coefficients when rational); *t in [0, 1].  0 as well for a
 * span beyond the limits. */
KS_API int ks_cls_pow(ks_spline *pw, ks_cls_cand_fn cand, void *data, const double *P, double *d2,
                      double *t);
/* Nearest point of a KS_POWER01 span: 1, with *t in [0, 1]; 0 for a span
 * beyond the limits or without coefficients. */
KS_API int ks_cls_pt_pow(ks_spline *pw, const double *P, double *t);
/* Nearest point of a one-span power-basis spline (KS_POWER) over its own
 * knot range [a, b]; *t in [a, b].  A spline with a procedural evaluator
 * answers its first perpendicular foot on [a, b] (0 when it has none).  The
 * spline is left as it was. */
KS_API int ks_cls_pt_powab(ks_spline *pw, const double *P, double *t);
/* The parameters within range (ascending, nearly equal ones merged) where
 * P - c(t) is perpendicular to c'(t): their count, or -1 when
 * (c(t) - P).c'(t) vanishes identically.  range is in [0, 1] for KS_POWER01
 * and in the spline's parameter for KS_POWER.  roots needs room for 3m
 * values (2m when not rational), and for 99 when the spline carries a
 * procedural evaluator: its feet then come from ks_prp_prc over the range
 * read as fractions of the knot range, and are given as such fractions.
 * -2 for a span beyond the limits. */
KS_API int ks_prp_pow(const double *P, ks_spline *pw, const double range[2], double *roots);

KS_END_DECLS

#endif
