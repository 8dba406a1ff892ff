#include "fit/spline_fit.h"

// The fitting engine is not part of this build yet.  Callers must see a
// failure rather than a spline whose control points were never refitted.
extern "C" int ks_bs_lsq_fit_1(ks_spline *, int, double **, double *, double *, double *,
                               double *, double *, double, double)
{
    return 1;
}

// Like the single fit above, the simultaneous refit waits for the fitting
// engine; its input checks are answered already.
extern "C" int ks_bs_cmp_lsq_fit_sim_bs(int n, ks_spline **in, double, ks_spline **out)
{
    if (n < 1 || !in || !out || !in[0])
        return 1;
    for (int i = 1; i < n; ++i) {
        if (!in[i] || in[i]->dim != in[0]->dim || in[i]->m != in[0]->m)
            return 1;
    }
    for (int i = 1; i < n; ++i) {
        if (in[i]->n != in[0]->n)
            return 2;
    }
    return 3;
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
