/* Sign agreement of three values. */
#ifndef KS_SURFACE_INTERSECT_SIGN_TEST_H
#define KS_SURFACE_INTERSECT_SIGN_TEST_H

#include "core/api.h"

KS_BEGIN_DECLS

/* 1 when a >= 0, b > 0 and c >= 0, or when a, b and c are all <= 0; else
 * 0 (also when any of them is NaN). */
KS_API int ks_q_sign_3v(double a, double b, double c);

KS_END_DECLS

#endif
