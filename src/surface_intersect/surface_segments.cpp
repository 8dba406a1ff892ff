// Surface/surface intersection into curve segments (not available yet).
#include "surface_intersect/surface_segments.h"

extern "C" void ks_xss_3cvs(KS_XSS_HEADER *, int, int *err)
{
    if (err)
        *err = KS_XSS_NOT_AVAILABLE;
}
