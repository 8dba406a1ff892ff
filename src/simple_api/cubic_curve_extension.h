/* The piece that continues a curve beyond one of its ends by a given
 * length, for the simplified interface. */
#ifndef KS_SIMPLE_API_CUBIC_CURVE_EXTENSION_H
#define KS_SIMPLE_API_CUBIC_CURVE_EXTENSION_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* A new lone spline that continues the end span of crv (a spline or curve)
 * polynomially past its end (at_end 1) or start (at_end 0), starting or
 * ending exactly at that end point and of the given 3-D length (within the
 * length tolerance KS_tol_dist, times the length above 1), on the
 * parameters beyond that end.  crv is not changed (its span cursors come
 * back as they were) and the piece is not joined to it.
 * 0 made; -1 piece null; -2 crv null or not a spline or curve; -3 length
 * not above KS_tol_knot (or not finite); -4 no domain (or values that are
 * not finite); -5 the end point and derivative cannot be evaluated; -6 the
 * end derivative not longer than KS_tol_mach; -7 extending the span to the
 * right, -8 to the left failed; -9 the start span has no Bezier form, or
 * the division gave no piece; -10 the end span has no Bezier form, or an
 * arc length failed; -11 the span still too short after 20 enlargements;
 * -12 no parameter at the target length; -13 the piece cannot be evaluated
 * at its outer end; -99 the piece fails the check while checking is on.
 * *piece is written only with 0. */
KS_API int Ks_extend_crv_cubic(ks_ob *crv, double length, int at_end, ks_spline **piece);

KS_END_DECLS

#endif
