/* Cached attributes of surfaces: pole flags, forms per direction and the
 * planar types, and two clean-ups of the boundary control points (welding
 * near-coincident points, collapsing nearly degenerate sides into poles).
 * Builders and editors call them after they change a surface.  Sides are
 * numbered as in object/surface_predicates.h.  None calls the error hook. */
#ifndef KS_OBJECT_SURFACE_ATTRIBUTES_H
#define KS_OBJECT_SURFACE_ATTRIBUTES_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Recomputes the pole flags from the control points: poleu = 1 for a
 * collapsed u start side (3) + 2 for a collapsed u end side (1), polev
 * likewise for the v start (0) and end (2) sides.  0, or -1 for null. */
KS_API int ks_set_poleuv(ks_surface *srf);
/* A general 3-D bilinear one-patch surface (stype 0, degrees 1, one span,
 * not rational, open) whose corners are coplanar becomes KS_PLANE when its
 * control cell is a parallelogram, else KS_PLNQUAD.  Any other surface is
 * left alone. */
KS_API void ks_set_stype(ks_surface *srf);
/* Recomputes formu and formv (each unless it is 2, periodic): a direction
 * is closed (1) when the surface's iso-curves at its two ends are the same
 * curve, either way round, else open (0).  Then ks_set_stype.  Forms are
 * kept when the corners cannot be evaluated. */
KS_API void ks_set_formuv(ks_surface *srf);
/* 3-D: along the boundary rows and columns each control point within tol
 * of its neighbour nearer the start of the walk takes that neighbour's
 * position, so runs of close points collapse onto their first point (rows
 * and columns of sides 0 and 3 walked from node0, those of sides 2 and 1
 * from the far corner backwards).  When any point moved the box is marked
 * stale and the pole flags and forms are recomputed.  Nothing for other
 * dimensions or null. */
KS_API void ks_weld_srf_pts(ks_surface *srf, double tol);
/* Every boundary side (examined in the order 0, 3, 1, 2) whose consecutive
 * control points are all within tol collapses onto their average.  The
 * answer is side + 1 of the last side collapsed in that order, 0 when none
 * (nothing else happens then); otherwise the box is marked stale and the
 * forms and pole flags are recomputed.  0 for null. */
KS_API int ks_srf_fit_pole(ks_surface *srf, double tol);

KS_END_DECLS

#endif
