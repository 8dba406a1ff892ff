/* End points and arc lengths of curves for the simplified interface. */
#ifndef KS_SIMPLE_API_CURVE_END_POINTS_H
#define KS_SIMPLE_API_CURVE_END_POINTS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* The start point of a spline, curve, trimming edge (of its 3-D curve, as
 * the edge runs) or boundary (the start of its first edge with a 3-D curve,
 * in loop order) into P, three doubles (the third 0 for a 2-D object; a
 * point of more coordinates is cut to three).  0; -1 P null; -2 ob null, of
 * another class, an edge or boundary without 3-D curve, or a broken loop.
 * Nothing is changed. */
KS_API int Ks_get_start_pt(ks_ob *ob, double *P);

/* The end point, as Ks_get_start_pt gives the start (a boundary's: the end
 * of its last edge with a 3-D curve).  -1 ob null; -2 another class, an
 * edge or boundary without 3-D curve, or a broken loop; then -1 for a null
 * P; else 0. */
KS_API int Ks_get_end_pt(ks_ob *ob, double *P);

/* The arc length from the start of crv (a curve as it is, anything else
 * Ks_convert_to_crv accepts through a converted copy) to the parameter *t,
 * or, with t null, to the curve point nearest P (0 at the start, the whole
 * length at the end, within KS_tol_dist).  *length is set to 0 first.  0;
 * -1 length null; -2 crv null; -3 crv does not convert to a curve (or holds
 * values that are not finite); -4 P null, not finite or without a nearest
 * point; -5 the whole length did not converge; -6 the length to the
 * parameter did not converge, or *t is not finite.  A curve measured as it
 * is keeps the span lengths it was measured with in its splines' derived
 * data. */
KS_API int Ks_get_crv_length_to_pt(ks_ob *crv, const double *P, const double *t, double *length);

KS_END_DECLS

#endif
