/* Iso-parameter lines of a surface clipped to a face's trimming.
 *
 * The line u = const (v = const) is crossed with the face's loops by the
 * collecting rays of the parameter plane, so the pedges must be prepared
 * (mono = 1).  The pieces are exact: each is a part of the surface's
 * iso-spline, on the surface's own knots between its ends. */
#ifndef KS_TOPOLOGY_FACE_ISO_CURVES_H
#define KS_TOPOLOGY_FACE_ISO_CURVES_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* A new curve of srf's dimension holding one spline per stretch of the line
 * u = const of srf inside the face whose ring of boundaries is bnds: the
 * stretches run from the first crossing to the second, the third to the
 * fourth and so on, each spline over its own v range (the curve's splines
 * do not join; its form is left to be computed).  u within KS_tol_knot of a
 * knot is taken as that knot.  A pair of crossings closer than KS_tol_knot
 * gives no piece, nor does a stretch where the line merely runs along a
 * boundary.
 *
 * Null when the line misses the face, for a null surface, a u that is not
 * finite or lies outside the surface's u range, or when the pieces cannot be
 * made.  *err (may be null) is set to 0 first; 1 when a ray solve was
 * uncertain (no curve is then made), -1 when memory was refused. */
KS_API struct ks_curve *ks_crv_uface(double u, struct ks_surface *srf, ks_boundary *bnds,
                                     int *err);
/* The same for the line v = const, u and v exchanged throughout. */
KS_API struct ks_curve *ks_crv_vface(double v, struct ks_surface *srf, ks_boundary *bnds,
                                     int *err);

/* A new curve of the pieces of the full iso-spline of srf at u = x (dir 0)
 * or v = x (dir 1) that lie inside the face whose ring of boundaries is
 * bnds or run along one of its loops, appended one after the other (each
 * piece re-parametrised to start where the previous one ends, the first
 * starting where it lies on the iso-spline).  A stretch along a loop joins
 * the inside stretches next to it into one piece.
 *
 * Null when there is no such piece, for a null surface, another dir, an x
 * that is not finite or lies outside the surface's range in that
 * direction, or when the pieces cannot be made.  *err (may be null) as for
 * ks_crv_uface. */
KS_API struct ks_curve *ks_crv_u_v_face_all(double x, struct ks_surface *srf, ks_boundary *bnds,
                                            int dir, int *err);

KS_END_DECLS

#endif
