/* Surfaces filling three or four boundary curves (bilinearly blended Coons
 * patches), and the head-to-tail orientation of four splines. */
#ifndef KS_TASK_API_BOUNDARY_SURFACES_H
#define KS_TASK_API_BOUNDARY_SURFACES_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The Coons patch of the curves a, b, c, d: u runs along a (v = vmin side),
 * b is the u = umax side, c the v = vmax side and d the u = umin side.  With
 * d null the patch is three-sided: its u = umax side collapses to the point
 * where a and b meet (its pole flag marks it), b being the v = vmax side
 * and c the u = umin side.  orient set turns and reorders the curves so that
 * they chain as the sides need; check set requires their ends to meet
 * within the task-level object tolerance.  The given splines are not
 * changed.
 *
 * 0 with a new surface in *out; -1 for a null a, b, c or out, or a curve
 * that is not three-dimensional; -2 when check
 * is set and the ends do not meet; -3 when the patch cannot be built (the
 * curves cannot be made compatible, a step runs out of memory or meets
 * values that are not finite).  *out is null on every failure. */
KS_API int KSI_createBoundarySurface(ks_spline *a, ks_spline *b, ks_spline *c, ks_spline *d, int orient,
                                     int check, ks_surface **out);

/* Reverses the caller's splines in place (each keeps its domain) so that a
 * ends where b starts (b may be null), c ends near the end of b (of a
 * without b) and d starts near the start of a.  Nothing for a null address
 * or spline among a, c and d. */
KS_API void KSI_reverse4Splines(ks_spline **a, ks_spline **b, ks_spline **c, ks_spline **d);

KS_END_DECLS

#endif
