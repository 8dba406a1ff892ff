// Span-wise parameter-space curve fit.
#include "boolean/closed_forms/span_pcurve_fit.h"

extern "C" {
ks_curve *ks_xff_ez_pe_fit(double, ks_surface *, ks_srfd *, ks_curve *, int *err)
{
    *err = 1;
    return nullptr;
}
}
