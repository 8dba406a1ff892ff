/* Trims of the simplified interface: a curve split at a parameter or at the
 * point nearest a given one, the part of a curve between two parameters or
 * two points, and the parts of a curve that lie on a face.  Common codes:
 * -1 null result pointer (otherwise the result is nulled first), -2 a null
 * input, -99 a result fails ks_check while checking is on (everything made
 * is then deleted).  Pieces keep the parameters they had on the curve. */
#ifndef KS_SIMPLE_API_CURVE_TRIMS_H
#define KS_SIMPLE_API_CURVE_TRIMS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_curve;

/* Splits the spline or curve crv at *t, or, when t is null, at the curve
 * point nearest P: a new KS_LIST owning two new curves, the part before and
 * the part after.  A *t outside the domain by at most KS_tol_knot is
 * clamped to the nearer end and the clamped value written back.  -3 crv is
 * neither a spline nor a curve; -4 it does not convert (or holds values
 * that are not finite); -5 t null and P null, not finite or without a
 * nearest point; -6 *t not finite or outside the domain by more than
 * KS_tol_knot; -7 the parameter is at the start (within KS_tol_knot), -8 at
 * the end: nothing lies before, after it; -9 the division or the list could
 * not be made (memory). */
KS_API int Ks_trim_crv_pt(ks_ob *crv, const double *P, double *t, ks_ob **pieces);

/* The part of crv (anything Ks_convert_to_crv accepts) between t1 and t2 as
 * a new curve; when t1 equals t2 the parameters of the curve points nearest
 * P and Q are taken instead.  On an open curve the part runs from the lower
 * parameter to the higher; on a closed curve a t1 after t2 gives the part
 * from t1 through the curve's end and on from its start to t2.  Parameters
 * outside the domain by at most KS_tol_knot count as its ends.  -3 crv does
 * not convert (or holds values that are not finite); -4 t1 equals t2 and P
 * or Q is null, not finite or without a nearest point; -5 the two
 * parameters lie within KS_tol_knot of each other (given by points); -6 t1
 * or t2 not finite or outside the domain; -7 no piece results (also when
 * memory runs out). */
KS_API int Ks_trim_crv_2pt(ks_ob *crv, const double *P, const double *Q, double t1, double t2,
                           struct ks_curve **piece);

/* The parts of crv (anything Ks_convert_to_crv accepts) that lie inside
 * the face (anything Ks_convert_to_face accepts) or along its edges, cut
 * where crv crosses the face's edge curves within the object tolerance
 * plus each edge's own: one part as a new curve, several in a new
 * KS_LIST owning them, in order along the curve.  -3 crv does not convert;
 * -4 the face does not convert, or the crossing computation failed (also
 * when memory runs out); -5 no part lies inside. */
KS_API int Ks_trim_crv_face_bnd(ks_ob *crv, ks_ob *face, ks_ob **result);

KS_END_DECLS

#endif
