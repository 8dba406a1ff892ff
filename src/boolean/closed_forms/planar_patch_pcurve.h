/* The exact parameter-space curve of a straight segment on a planar
 * bilinear patch. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_PLANAR_PATCH_PCURVE_H
#define KS_BOOLEAN_CLOSED_FORMS_PLANAR_PATCH_PCURVE_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A new 2-D curve on [t0, t1] from uvA to uvB whose image on the planar
 * bilinear patch srf is the segment from A to B: a one-span rational
 * quadratic (or a uv line where the segment's image is straight in uv),
 * reparametrised so that the 3-D midpoint sits at the middle parameter.
 * Null when it cannot be made (memory refused included). */
KS_API struct ks_curve *ks_pcrv_lin_plnq(struct ks_surface *srf, const double *A,
                                         const double *B, double t0, double t1,
                                         const double *uvA, const double *uvB);

KS_END_DECLS

#endif
