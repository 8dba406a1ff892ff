/* Sections made compatible by arc length, and the ruled surface through them.
 *
 * The sections are the splines of a three-dimensional curve used as a
 * container, taken in ring order.  Each is copied, brought to piecewise
 * Bezier form and reparametrised so that its knots sit at the arc-length
 * fractions of its spans; full-multiplicity knots are then inserted until
 * equal parameters lie at equal arc-length fractions on every copy (within
 * tol between knots).  The copies end with one degree, one rational form and
 * the domain [0, mean length].
 *
 * Nothing here calls the error hook; the input curve is never changed. */
#ifndef KS_SURFACE_ARC_LENGTH_COMPAT_H
#define KS_SURFACE_ARC_LENGTH_COMPAT_H

#include "eval/arc_length.h"
#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Sets the knots of bs (piecewise Bezier form, measured into the table
 * lbs) to the cumulative arc-length fractions of its spans: the domain
 * becomes [0, 1].  *minfrac is lowered to the smallest span fraction.
 * Nothing for a null argument or a table of zero total length. */
KS_API void ks_bs_Bez_to_pc_al(ks_lbs *lbs, ks_spline *bs, double *minfrac);

/* A ring of compatible copies of crv's splines (the caller frees it with
 * ks_db_bs_loop).  tol <= 0 stands for 0.05.  *err = 0 on entry, 1 when an
 * arc-length measurement or search did not converge (the ring is still
 * made).  Null for a null curve, a dimension other than 3, fewer than two
 * splines, a section that is not three-dimensional, has non-finite data or
 * a span of no length, copies that end with different span counts, or
 * when memory runs out. */
KS_API ks_spline *ks_bs_cmp_albs(ks_curve *crv, double tol, int *err);

/* The ruled (linear) skin through the compatible copies of crv's splines,
 * the copies freed.  *err as ks_bs_cmp_albs; null in the same cases. */
KS_API ks_surface *ks_srf_rul_albs(ks_curve *crv, double tol, int *err);

KS_END_DECLS

#endif
