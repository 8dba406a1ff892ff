/* Planar faces bounded by closed planar curves: the curve projected into the
 * plane's coordinates gives the pcurves, spline by spline on the same knots;
 * each spline becomes one trimming edge with the 3-D spline as its edge
 * curve; the plane is sized to the boundary's parameter box.
 *
 * The frame is taken as directions only: N is normalised, X and Y are made
 * orthogonal to N and normalised.  The plane's coordinates (x, y) of a point
 * P are then those with P - P0 = x X + y Y + z N, so they measure lengths
 * along the unit axes whatever lengths X and Y were given with, and the
 * plane P0 + u X + v Y carries every pcurve point onto the projection of the
 * matching curve point.  X and Y need not be orthogonal to each other.  A
 * frame is singular when N is zero, when X or Y is zero or (nearly)
 * parallel to N, or when X and Y are (nearly) parallel; any coordinate that
 * is not finite also refuses the frame. */
#ifndef KS_TOPOLOGY_PLANAR_FACES_H
#define KS_TOPOLOGY_PLANAR_FACES_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A new 2-D curve holding, for every spline of crv in order, a spline of the
 * same degree, spans, knots, rat and form (ctype KS_LINE for a line, else
 * none) whose control points are the plane coordinates of crv's control
 * points; a rational spline keeps each weight (a weighted control point
 * stays weighted).  The curve's form is crv's; an open curve whose
 * projected ends coincide becomes closed (form 1).  Null for a null crv,
 * one that is not 3-D or has no splines, a singular frame, when an end
 * cannot be evaluated or when memory runs out. */
KS_API ks_curve *ks_crv_proj_pln(ks_curve *crv, const double *P0, const double *N,
                                 const double *X, const double *Y);

/* A new outer loop (btype 0, no owner, box computed) of one trimming edge
 * per spline of *crv, in the curve's order: the spline as its edge curve (a
 * curve of one spline) and its projection (ks_crv_proj_pln) as its pcurve;
 * e_tol 0, revedge 0, gcon -1, mono 1 for a line pcurve else 0, pe_tol 0,
 * no twin.  te0 is the edge of the first spline.  With more than one spline
 * every piece is open.  The loop takes *crv over: its record is freed and
 * *crv nulled.  Null, with *crv left as it was, when the projection fails
 * or memory runs out. */
KS_API ks_boundary *ks_bnd_planar_crv(ks_curve **crv, const double *P0, const double *N,
                                      const double *X, const double *Y);

/* A new face (ftype 1, flipnorm 0, no shell) on the plane P0 + u X + v Y
 * (X and Y normalised as above) over the loop's parameter box, bounded by
 * the closed planar curve *crv as its one outer loop, its pedges prepared
 * for the rays (mono).  A curve turning clockwise about the plane's normal
 * X x Y is first reversed in place, so that the loop runs counter-clockwise
 * in the parameter plane.  The face takes *crv over: its record is freed
 * and *crv nulled.  Null, with *crv as it was (a reversal undone), for a
 * null curve, a singular frame, a failed projection, a failure of the pedge
 * preparation (reported through the error hook) or when memory runs out. */
KS_API ks_face *ks_face_planar_crv(ks_curve **crv, const double *P0, const double *N,
                                   const double *X, const double *Y);
/* The same operation under its second name. */
KS_API ks_face *ks_face_planer_crv(ks_curve **crv, const double *P0, const double *N,
                                   const double *X, const double *Y);

KS_END_DECLS

#endif
