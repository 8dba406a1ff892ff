/* Lengthening surfaces across one of their sides and extruding curves into
 * surfaces at the task level.
 *
 * Sides: 0 the v-start side, 1 the u-end side, 2 the v-end side, 3 the
 * u-start side.  An extension continues the surface's parameter across the
 * side.  The caller's surface is never changed; *out is written only on
 * success, with a new surface the caller owns.  A null surface or out, and
 * a length that is not finite, are refused with the function's first
 * code. */
#ifndef KS_TASK_API_SURFACE_EXTENSION_H
#define KS_TASK_API_SURFACE_EXTENSION_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A linear strip across the side, of mean cross length equal to length:
 * alone, or (merge set) merged into a copy of the surface.  0; -1 the
 * merged extension failed (or refused input); -2 no strip. */
KS_API int KSI_extendSurfaceLinear(ks_surface *srf, double length, int side, int merge,
                                   ks_surface **out);
/* The boundary spans' polynomials continued across the side by a parameter
 * step of length over the parameter-to-length ratio of the iso-curve
 * through the low corner: the extended copy (merge set) or the new strip
 * alone.  0; -1 the extension failed (or refused input); -2 the division
 * of the extended surface failed (also for a side outside 0 .. 3). */
KS_API int KSI_extendSurfaceExtrapolate(ks_surface *srf, double length, int side, int merge,
                                        ks_surface **out);
/* Style 0 linear, 2 extrapolation (1 builds nothing).  0 when a surface
 * came out; -1 length not above KS_tol_knot (or refused input); -3
 * otherwise. */
KS_API int KSI_extendSurfaceByDistance(ks_surface *srf, int style, double length, int side,
                                       int merge, ks_surface **out);
/* Extends the surface by distance far enough to reach across target (the
 * greatest distance between the two boxes), deletes that extension again
 * and answers 0 when *out already held a surface, -4 otherwise; *out is
 * never written.  -1 refused input (also a target whose coordinates are
 * not as many as the surface's, such as a boundary); -2 the extension
 * failed. */
KS_API int KSI_extendSurfaceToObject(ks_surface *srf, ks_ob *target, int style, int side,
                                     int merge, ks_surface **out);
/* The extrusion of a 3-D curve along direction x distance (the direction
 * as given, not normalised), the extrusion parameter over [0, 1].  0; -1 a
 * null argument (or values that are not finite); -2 curve not 3-D; -3
 * |distance| not above KS_tol_dist; -4 zero direction; -5 no surface. */
KS_API int KSI_extrudeCurve(ks_spline *curve, double direction[3], double distance,
                            ks_surface **out);

KS_END_DECLS

#endif
