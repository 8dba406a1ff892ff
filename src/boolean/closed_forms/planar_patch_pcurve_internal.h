// The exact parameter-space line on a planar bilinear patch, telling a
// refused allocation apart from a segment that has no such curve.
#ifndef KS_BOOLEAN_CLOSED_FORMS_PLANAR_PATCH_PCURVE_INTERNAL_H
#define KS_BOOLEAN_CLOSED_FORMS_PLANAR_PATCH_PCURVE_INTERNAL_H

#include "boolean/closed_forms/planar_patch_pcurve.h"

// ks_pcrv_lin_plnq; *refused is set when the answer is null because memory
// was refused.
ks_curve *ks_pcrv_lin_plnq_st(ks_surface *srf, const double *A, const double *B, double t0, double t1,
                              const double *uvA, const double *uvB, bool *refused);

#endif
