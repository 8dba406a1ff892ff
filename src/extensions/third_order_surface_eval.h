/* Evaluation of a two-parameter object up to its third partials. */
#ifndef KS_EXTENSIONS_THIRD_ORDER_SURFACE_EVAL_H
#define KS_EXTENSIONS_THIRD_ORDER_SURFACE_EVAL_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Position and partials of a surface or face at (u, v), one-sided limits
 * from quadrant 1 (from above in u and v) at knot lines, in the order of
 * ks_eval2_n: P, Su, Sv, Suu, Suv, Svv, Suuu, Suuv, Suvv, Svvv (each of the
 * object's dimension; a null output is not written).  The answer of
 * ks_eval2_n at order 3: negative on failure. */
KS_API int ks_eval2_3(double u, double v, ks_ob *srf, double *P, double *Su, double *Sv,
                      double *Suu, double *Suv, double *Svv, double *Suuu, double *Suuv,
                      double *Suvv, double *Svvv);

KS_END_DECLS

#endif
