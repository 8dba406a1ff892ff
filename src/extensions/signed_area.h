/* Signed areas enclosed by planar curves: the area a curve sweeps about the
 * centre of its box, with the sign of its sense of travel about the plane
 * normal (ks_area_crv answers the magnitude). */
#ifndef KS_EXTENSIONS_SIGNED_AREA_H
#define KS_EXTENSIONS_SIGNED_AREA_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* *area = the signed area the planar curve (a KS_CURVE or a lone KS_SPLINE,
 * of dimension 2 or 3) sweeps about the midpoint of its box; N (three
 * doubles) is the plane normal of a 3-D curve; tol is shared out over its
 * splines.  Positive for a curve running counter-clockwise about N (about
 * +z in 2-D), negative the other way.  *nfail = the splines whose
 * integration failed; *area 0 with *nfail 1 for a curve that cannot be
 * measured (another class, no box, refused memory for the box, non-finite
 * data, a missing N for a 3-D curve); *area 0, *nfail 0 for a null curve.
 * The same as ks_signed_area_crv_mid with its arguments reordered. */
KS_API void ks_signed_area_crv(ks_ob *crv, double *N, double tol, double *area, int *nfail);

/* *area = 0, then for a non-null curve the signed area it sweeps about the
 * midpoint M of its box (ks_box) is added (ks_area_crv_pt), as above. */
KS_API void ks_signed_area_crv_mid(double *N, double tol, int *nfail, double *area, ks_ob *crv);

KS_END_DECLS

#endif
