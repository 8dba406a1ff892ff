/*
 * Reports failure on each call, leaving the output parameters unwritten.
 */
#include "query/point_on_surface.h"

extern "C" int ks_pt_on_srf(ks_surface *, const double *, double *, double *, double, int *err)
{
    if (err)
        *err = 1;
    return 0;
}
