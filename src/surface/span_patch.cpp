/*
 * Answers every span request with null, setting err only when srf is non-null.
 */
#include "surface/span_patch.h"

extern "C" ks_surface *ks_srf_sp_to_Bez(ks_surface *srf, ks_surface *, int *err)
{
    if (srf && err)
        *err = 1;
    return nullptr;
}
