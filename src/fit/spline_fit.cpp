#include "fit/spline_fit.h"

// The fitting engine is not part of this build yet.  Callers must see a
// failure rather than a spline whose control points were never refitted.
extern "C" int ks_bs_lsq_fit_1(ks_spline *, int, double **, double *, double *, double *,
                               double *, double *, double, double)
{
    return 1;
}

// Placeholders until the fitting cores land: every call fails as a refused
// hard point would.
extern "C" int ks_bs_lsq_fit_3(ks_spline *, int, double **, double **, double **, double *, int, double **,
                               double **, double **, double *, double, double)
{
    return 1;
}

extern "C" int ks_bs_lsq_fit_2(ks_spline *, int, double **, double **, double *, int, double **, double **,
                               double *, double, double)
{
    return 1;
}
