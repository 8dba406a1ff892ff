/* Variable-radius fillets: the true-up at a corner, where one fillet ends on
 * a support or two fillets meet there.  The ends of their rails, the
 * rails' parameter curves on the support and the matching corners of the
 * fillet surfaces are moved onto one common point of the support by local
 * least-change corrections that leave the rest unchanged.  No error hook. */
#ifndef KS_FILLET_VARIABLE_RADIUS_TRUE_UP_H
#define KS_FILLET_VARIABLE_RADIUS_TRUE_UP_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_curve;

/* filA, filB: the fillets (surface, or a face on it; filB may be null, and
 * then pcrvB, crvB and uB are not used); support: the surface or face the
 * corner lies on; crvA, crvB: the 3-D rails ending at uA, uB; pcrvA, pcrvB:
 * the rails on the support's parameter plane.  uv and P receive the
 * corner's parameters on the support and its point.  Curves (their first
 * spline) and surfaces are changed in place.  0, or -1 before any change
 * of a curve when the rails or the support cannot be evaluated, the target
 * cannot be projected or a rail runs along the support's normal (a fillet
 * surface of degree 2 across may then already have been raised to 3). */
KS_API int as_vfi_true_up(ks_ob *filA, ks_ob *filB, ks_ob *support, struct ks_curve *pcrvA,
                          struct ks_curve *pcrvB, struct ks_curve *crvA, struct ks_curve *crvB,
                          double uA, double uB, double *uv, double *P);

KS_END_DECLS

#endif
