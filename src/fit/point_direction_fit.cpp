#include "fit/point_direction_fit.h"

#include <cmath>

// The fitting engine is not part of this build.  The argument checks are
// answered for real so that callers see the same codes they will later see;
// a fit that would have to run answers 2 and leaves the spline as it was.
extern "C" int ks_bs_fit_lsq_pts_dirs_nmls(ks_spline *bs, int n, double **points, double **,
                                           double **, double *params, int m, double **cpoints,
                                           double **, double **, double *cparams, double tol,
                                           double dir_tol, double nml_tol, double weight)
{
    if (m < 0)
        m = 0;
    if (!bs || n < 0 || (n < 2 && m < 2))
        return 1;
    if (n > 0 && (!points || !params))
        return 1;
    if (m > 0 && (!cpoints || !cparams))
        return 1;
    if (!std::isfinite(tol) || !std::isfinite(dir_tol) || !std::isfinite(nml_tol) ||
        !std::isfinite(weight))
        return 1;
    return 2;
}
