/* Making splines compatible: same degree, end clamping, rationality and knot
 * vector. */
#ifndef KS_CURVE_SPLINE_COMPAT_H
#define KS_CURVE_SPLINE_COMPAT_H

#include "core/api.h"
#include "object/spline/spline_record.h"

struct ks_curve;

KS_BEGIN_DECLS

/* Inserts knots into both splines until they have the same distinct knot
 * values, values within eps counting as equal; both are first mapped onto
 * [0, 1] when their domains differ.  Multiplicities are not matched.  0;
 * 1, nothing changed, for a null spline, eps negative or not finite, an
 * empty domain, values that are not finite, or when memory runs out. */
KS_API int ks_bs_kn_refine_eps(ks_spline *a, ks_spline *b, double eps);
/* Raises the smaller multiplicity of each interior knot the splines share
 * within eps to the larger, at most to the raised spline's degree.  0; 1,
 * nothing changed, for a null spline, a bad eps or values, or memory. */
KS_API int ks_bs_knmlt_compat_eps(ks_spline *a, ks_spline *b, double eps);
/* Moves knots of the two splines lying within tol_a + tol_b of each other
 * onto a common value, each spline's knot moving by the share of the gap
 * that its own tolerance makes of the sum (tol_a 0: only b's knots move).
 * Shapes change within the tolerances.  A pair whose common value would
 * pass a neighbouring knot is left.  Nothing for a null spline or a sum of
 * tolerances not above KS_tol_mach. */
KS_API void ks_kn_compat_eps(ks_spline *a, double tol_a, ks_spline *b, double tol_b);

/* Makes a and b compatible in place (same degree, end clamping, rational
 * form and knot vector), both mapped onto the mean of their domains, knots
 * snapped within tol_a and tol_b (each scaled to the common domain).
 * Rational splines get end weights 1 where their ends are clamped.  Shapes
 * stay (up to the snapping); derived data are dropped, boxes marked stale.
 * 0 on success; 1, both splines unchanged, for a null spline, a tolerance
 * negative or not finite, an empty domain, values that are not finite, a
 * degree or clamping that cannot be reached, or when memory runs out.
 * ks_bs_compat uses KS_tol_knot for both. */
KS_API int ks_bs_compat_eps(ks_spline *a, double tol_a, ks_spline *b, double tol_b);
KS_API int ks_bs_compat(ks_spline *a, ks_spline *b);

/* Makes every spline of the curve compatible with its first one (others
 * mapped onto its domain first; the first spline's knots are not moved by
 * snapping).  0, also for a null curve or fewer than two splines; 1, the
 * curve unchanged, when a step fails (eps negative or not finite,
 * unsuitable splines, memory). */
KS_API int ks_bsl_compat_eps(struct ks_curve *crv, double eps);

/* Joins the ring of loose splines from bs (linked by next and prev, not in
 * a curve) into as few splines as possible, in place: a common degree,
 * dimension and rational form first, consecutive parameters, members whose
 * ends meet within KS_tol_dist merged (merged members are deleted), surplus
 * knots removed.  Members that do not meet stay separate in the ring.
 * Returns bs; null for null, and null with the ring unchanged for values
 * that are not finite or when memory runs out. */
KS_API ks_spline *ks_bs_from_bsl(ks_spline *bs);

/* Shift the representation of a periodic (form 2), unclamped spline by one
 * span to the right or left, keeping the curve and the length of its
 * domain; derived data are dropped, box and form kept.  1; 0, nothing
 * changed, for a null spline, fewer spans than the degree, another form,
 * clamped ends, values that are not finite, or memory. */
KS_API int ks_bsp_loop_right(ks_spline *bs);
KS_API int ks_bsp_loop_left(ks_spline *bs);

KS_END_DECLS

#endif
