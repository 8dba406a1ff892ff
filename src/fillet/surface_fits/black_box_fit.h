/* A B-spline surface on [0, 1] x [0, 1] fitted to a surface the caller can
 * only evaluate: the four boundaries with the control rows next to them are
 * fitted side by side, combined by a Boolean sum over the bicubic Hermite
 * patch of the corners, and the interior is fitted by skinning through
 * samples of the evaluator.  The side fitter and the least-squares spline
 * fit it rests on are exported for the collar construction. */
#ifndef KS_FILLET_BLACK_BOX_FIT_H
#define KS_FILLET_BLACK_BOX_FIT_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_surface;

/* The caller's surface at (u, v) in [0, 1]^2: writes the point and the
 * partials Su, Sv and Suv (three doubles each); any output may be null and
 * is then skipped.  data is handed through unchanged. */
typedef void (*as_bb_eval_fn)(void *data, double u, double v, double *P, double *Su, double *Sv,
                              double *Suv);

/* Fits a surface to the evaluator.  Side numbering: 0 is v = 0, 1 is u = 1,
 * 2 is v = 1, 3 is u = 0.  tmpl (optional) gives degrees and knots; without
 * it deg_u x deg_v (at least 3 is used) with spans_u x spans_v uniform
 * spans.  per_span > 0 with a template samples the sides per_span times
 * per template span; iterations is the number of fit-and-refine passes per
 * side; tol the distance tolerance and ang the tolerance on the sine of the
 * normal deviation.  side_ok (5 ints: sides 0 to 3, interior), side_dev (5
 * doubles: largest distance per side, interior deviation) and side_ang (4
 * doubles: largest sine per side) are cleared first.  *srf receives the
 * surface once the sides are fitted (null before), also when the interior
 * fit then fails.  1 when a surface was made without failure, else 0. */
KS_API int as_fit_black_box_srf(void *data, as_bb_eval_fn eval, struct ks_surface *tmpl, int deg_u,
                                int deg_v, int spans_u, int spans_v, int per_span, int iterations,
                                double tol, double ang, int *side_ok, double *side_dev,
                                double *side_ang, struct ks_surface **srf);

/* Fits control rows 0 .. order (1 or 2) of side `side` of srf to n samples
 * and writes them into srf (knots the fit added are inserted into srf in
 * the side's direction).  params[i] is the parameter along the side (it may
 * be corrected in place by the later passes), rows[i] holds 3 (order + 1)
 * doubles: the target of row 0, then of row 1 (and 2), normals[i] the unit
 * target normal (may be null when order is 0).  max_spans 0 means no span
 * limit; clamp 1 keeps the two first and two last control points of every
 * row, 0 puts the ends of every row on the first and last sample.  *dev and
 * *angdev get the largest distance and normal sine of the last check, and
 * *extra_out receives extra once a check has run (-1.0 before).  1 when the
 * last check met both tolerances, else 0. */
KS_API int as_bbf_fit_side(int side, struct ks_surface *srf, int iterations, int max_spans,
                           int order, int clamp, double tol, double ang, double extra, int n,
                           double *params, double **rows, double **normals, double *dev,
                           double *angdev, double *extra_out);

/* Least-squares fit in place of the control points of bs (knots kept) to n
 * points at the given parameters.  dirs (optional) are tangent directions
 * at the points.  end_type < 0 puts the first and last control points on
 * P0 and P1 (the first and last point when null) and holds them, with D0
 * and D1 (optional) the end tangent directions; end_type 0 .. 3 holds
 * control point 0 and the last, 1 or 3 also control point 1, 2 or 3 also
 * the one before the last.  w1 and w2 weigh the smoothing of the first and
 * second derivative (off at or below 1e-20).  correct non-zero lets a 3-D
 * fit of a cubic or higher with more than 4 spans take one Newton step of
 * the interior parameters toward the current spline; accepted corrections
 * are written back into params.  0 on success, 1 when a step failed (the
 * control points are then as they were). */
KS_API int as_bbf_lsq_bs(struct ks_spline *bs, int n, double **points, double *params,
                         double **dirs, int end_type, const double *P0, const double *P1,
                         const double *D0, const double *D1, double w1, double w2, int correct);

KS_END_DECLS

#endif
