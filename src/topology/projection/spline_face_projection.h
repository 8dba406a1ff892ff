/* Projection of a 3-D spline onto a surface or a trimmed face.
 *
 * The spline is projected along a fixed direction or along the surface
 * normals.  The projection is sampled and refined where it moves fast in
 * the surface's parameters, where it jumps and where it leaves the face;
 * each stretch of samples inside the face is fitted by constrained least
 * squares with a spline lying on the surface, knots being added until the
 * fit is within tolerance or a budget of spans is used up.  The error hook
 * is not called. */
#ifndef KS_TOPOLOGY_SPLINE_FACE_PROJECTION_H
#define KS_TOPOLOGY_SPLINE_FACE_PROJECTION_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* One piece of the projection, in the order of the input's parameter.  A
 * point segment (a piece too short to fit) has no spline. */
typedef struct ks_proj_seg {
    struct ks_proj_seg *next; /* null at the end */
    ks_spline *bs;            /* the fitted spline on the surface; null for a point segment */
    double dev;               /* largest distance of bs from the surface points it was fitted to; 0 for a point */
    double P[3];              /* a point segment's point (the middle of its first and last surface
                               * points); zero otherwise */
} ks_proj_seg;

/* Projects the 3-D spline bs onto target, a KS_SURFACE or a KS_FACE (then
 * only what falls inside the face counts), along dir (three coordinates)
 * or, with dir null, along the surface normals.
 *
 * mode 0: the fits are parametrised by chord length, knots placed where the
 * projection turns and where the fit deviates most; mode 1: the fits keep
 * bs's parametrisation, knots taken from bs where it has them; both fit
 * splines of the given degree.  Mode 2: each fit has bs's own degree and
 * knots, cut to its piece, without further knots.  tol is the fitting
 * tolerance and the shortest length of a piece that is fitted (a shorter
 * one becomes a point segment).  budget bounds the spans of all fitted
 * splines together (modes 0 and 1; mode 2 allows bs's spans plus 20).
 *
 * Returns -1 for bad arguments (a target of another class or not 3-D, bs
 * not a 3-D spline, a mode above 2, a degree outside 1 .. KS_BS_MAX_DEGREE
 * in modes 0 and 1, a tol or dir that is not finite, tol not above 0, a
 * dir too short to give a direction, null segs) and -2 when the sampling or
 * a fit fails (a jump the projection cannot explain, a failed knot
 * insertion, a least-squares system left unsolved, a refused allocation);
 * *segs is then null and nothing is left allocated.  Otherwise a
 * combination of 1 (a piece starting at a jump of the projection was
 * skipped), 2 (pieces were left when the span budget ran out) and 4 (a
 * point segment was recorded); *segs gets the list (null when nothing
 * projects) and *maxdev, when maxdev is given, the largest dev over it (0
 * for an empty list).  The caller frees the list with
 * ks_delete_proj_seg_list.  Not re-entrant for one surface or spline: their
 * span hints move. */
KS_API int ks_proj_bs_face(ks_ob *target, ks_spline *bs, const double *dir, int degree, int mode,
                           double tol, int budget, ks_proj_seg **segs, double *maxdev);

/* Frees every segment of the list with its spline and nulls *segs; nothing
 * for a null address or list.  0. */
KS_API int ks_delete_proj_seg_list(ks_proj_seg **segs);

KS_END_DECLS

#endif
