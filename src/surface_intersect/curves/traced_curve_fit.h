/* Fitting of traced curves by conic-like segments.
 *
 * A traced curve exists only as a point-and-tangent callback over a
 * parameter interval (a branch of a closed-form quadric intersection, a
 * curve on a surface, an offset curve).  The fitter builds a rational cubic
 * spline (dimension 3) of Bezier segments, each the degree-elevated form of
 * a conic arc through the segment's ends, tangent to the curve there and
 * through the curve's middle (shoulder) point, halving segments until each
 * follows the curve within the tolerance.  Interior knots all have
 * multiplicity 3; the parameter is the chord length through the middle
 * points (the first segment spans [0, |P0 Pm| + |Pm P1|], every split
 * halves a segment's knot interval).
 *
 * Direction: when it is set, the callback's parameter is run backwards and
 * every tangent it returns is negated.  ks_bs_fit_pcrv keeps its direction
 * for the call itself, so a callback may run a fit of its own without
 * disturbing the fit that called it; it also leaves the direction it used
 * in the module flag (ks_crv_rev) that callers driving ks_bs_pcrv_init and
 * ks_pcrv_ref themselves set before their first step.  That module flag is
 * not re-entrant.
 *
 * Errors are codes in the caller's flag; the error hook is called only by
 * the apex routines of the conic segment geometry for a degenerate
 * segment.  Every result is a new object owned by the caller; a refused
 * allocation gives null (or 0) with the code documented for the routine
 * and frees what was built. */
#ifndef KS_SURFACE_INTERSECT_TRACED_CURVE_FIT_H
#define KS_SURFACE_INTERSECT_TRACED_CURVE_FIT_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/analytic/conic_segment_fitter.h"

KS_BEGIN_DECLS

/* Point-and-tangent evaluator of a traced curve: fills P (3 doubles) and T
 * (3 doubles, any length) when they are not null and answers 0; any other
 * answer is a failure of the callback.  The fitter normalises T. */
typedef int (*ks_pcrv_fn)(double t, void *data, double *P, double *T);

/* The fitted spline of the curve from fn(a) to fn(b) within tol, or null;
 * a > b runs the curve backwards.  *err (0 when all went well): 1 zero
 * start tangent, 2 zero end tangent (the fit goes on), 5 the first segment
 * could not be built (null), 6 the refinement failed or went deeper than 16
 * levels (the spline as far as it was refined is returned), or a closed
 * curve gave no spline (null), 7 zero middle tangent of a closed curve, 8
 * start, middle and end coincide (null), 3 or 4 failure in the first or
 * second half of a closed curve, 9 memory refused, a callback failure or
 * an input that is not finite (null).  A closed curve (fn(a) = fn(b)) is
 * fitted in two halves joined into one spline of form 1. */
KS_API ks_spline *ks_bs_fit_pcrv(double a, double b, ks_pcrv_fn fn, void *data, double tol,
                                 int *err);

/* The first segment over [a, b] as a new one-span rational cubic spline;
 * seg's members P0, T0, P1, T1 must be bound to the end points and unit
 * tangents (in the running direction of ks_crv_rev), its Pm, Tm, t0, tm,
 * t1 to storage, which receives the middle point and tangent and the segment's
 * parameters; its type is set.  *tmid receives the callback parameter of
 * the middle point.  Null with *err 1 (zero chord) or 2 (no middle point
 * found), or 9 (memory refused, callback failure). */
KS_API ks_spline *ks_bs_pcrv_init(double a, double b, ks_pcrv_fn fn, void *data, double tol,
                                  double *tmid, ks_qdata *seg, int *err);

/* Refines the segment of bs at its node cursor, whose callback interval
 * [a, b] has its middle point at tmid and whose record (of type type) was
 * split into segL and segR (ks_split_qdata; their Pm, Tm, t0, tm, t1 bound
 * to storage).  *tl and *tr receive the callback parameters of the halves'
 * middle points.  1 when the segment stays (it fits, or it is straight), 0
 * when it was replaced by two segments (three control nodes and a knot of
 * multiplicity 3 inserted after the cursor).  *err: 1 or 2 when a half's
 * middle point cannot be found (result 1, spline unchanged), 3 when the fit
 * test found no point on the segment, 9 memory refused (result 1, spline
 * unchanged). */
KS_API int ks_pcrv_ref(double a, double b, ks_pcrv_fn fn, void *data, double tol, double tmid,
                       double *tl, double *tr, int type, ks_qdata *segL, ks_qdata *segR,
                       ks_spline *bs, int *err);

/* Sets the module's direction flag (non-zero: backwards) used by
 * ks_bs_pcrv_init and ks_pcrv_ref. */
KS_API void ks_crv_rev(int flag);

/* The 3-D curve of the uv spline pbs (2-D) on srf, offset along the unit
 * surface normal by off, fitted within tol; with srf null, pbs itself (2-D
 * or 3-D) refitted by rational quadratic segments.  Knots are inserted into
 * pbs where a coordinate reaches a local extreme (its shape is kept).  A new
 * curve (form marked not computed) or null.  *err: 1 the extreme-point
 * split failed (the fit goes on), 2 the fit of a piece failed or nothing
 * was produced, 9 memory refused (null); 0 with null for a missing spline,
 * a uv spline that is not 2-D, a tolerance or offset that is not finite.
 * Neighbouring pieces that meet with tangent continuity are merged; when
 * memory runs out there the pieces stay apart (the shape is the same).
 * A linear piece on a plane (analytic type 1) becomes the exact line; a
 * piece whose image collapses to a point is skipped. */
KS_API ks_curve *ks_crv_fit_bs_uv(ks_spline *pbs, ks_surface *srf, double tol, double off,
                                  int *err);

KS_END_DECLS

#endif
