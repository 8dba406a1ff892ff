/* Cached attributes of splines and curves: spline counts, end points, the
 * form (open, closed, periodic, not joined) with its on-demand computation,
 * the special-form code, and node-by-node filling of a spline. */
#ifndef KS_OBJECT_ATTRIBUTES_H
#define KS_OBJECT_ATTRIBUTES_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Counts the splines of the ring into nbs and returns it; 0 for null. */
KS_API int ks_set_nbs(ks_curve *crv);
/* The start (end 0) or end (end non-zero) point, dim coordinates. */
KS_API void ks_set_pt_soe_bs(ks_spline *bs, int end, double *P);
KS_API void ks_set_pt_soe_crv(ks_curve *crv, int end, double *P);

/* Computes and stores the form of a spline whose form is -2. */
KS_API void ks_set_form_bs(ks_spline *bs);
/* The form, computed first when -2. */
KS_API int ks_get_form_bs(ks_spline *bs);
KS_API void ks_set_form_bs_invalid(ks_spline *bs);
KS_API void ks_set_form_bs_value(ks_spline *bs, int form);

/* Checks the joints of a curve and computes its form. */
KS_API void ks_set_form_crv(ks_curve *crv);
KS_API int ks_get_form_crv(ks_curve *crv);
KS_API void ks_set_form_crv_invalid(ks_curve *crv);
KS_API void ks_set_form_crv_value(ks_curve *crv, int form);

/* Classifies and stores the special-form code; 0 for null. */
KS_API int ks_set_type_bs(ks_spline *bs);

/* Node-by-node filling: the first call clamps the start at t0 and stores P
 * (and weight w when rational) at node0; each further call fills the next
 * node with a new knot *t, or repeats the previous knot when t is null. */
KS_API void ks_set_cnode_1(ks_spline *bs, double t0, const double *P, double w);
KS_API void ks_set_cnode_2(ks_spline *bs, const double *t, const double *P, double w);

/* Makes A's end and B's start meet: both ends are clamped, each is moved
 * along its own tangent towards the midpoint M of the two end points (A
 * extended or cut at the end, B at the start, each keeping its end knot
 * value) unless that needs more than a quarter of the end span, and both end
 * control points are then set to the common point.  0 moved along the
 * tangents; 1 an end tangent vanishes; 2 the move would be too long (in
 * both cases the end control points are simply set to M); -1 for
 * different dimensions.  Both boxes are marked stale and both forms set to
 * -2.  Requires both splines. */
KS_API int ks_bs_join_ends(ks_spline *A, ks_spline *B);

KS_END_DECLS

#endif
