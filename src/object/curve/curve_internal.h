/* Curve helpers shared between the record functions and the class.  Not
 * exported. */
#ifndef KS_OBJECT_CURVE_INTERNAL_H
#define KS_OBJECT_CURVE_INTERNAL_H

#include "object/curve/curve_record.h"

KS_BEGIN_DECLS

/* The curve's domain operation: [start of bs0, end of the last spline] into
 * out (a one-spline curve answers its spline's domain); 0, or -1 for a curve
 * that is empty or not joined.  out is written only on success. */
int ks__crv_domain(ks_curve *crv, double *out);

/* The parameter range of the ring, [start knot of bs0, end knot of the last
 * spline], whatever the form; 0, or -1 when a pointer or knot is missing
 * (out then untouched). */
int ks__crv_knot_range(const ks_curve *crv, double *out);

/* 1 when walking nbs >= 1 splines along next from bs0 meets no null link and
 * stands on bs0 again, else 0. */
int ks__crv_ring_ok(const ks_curve *crv);

KS_END_DECLS

#endif
