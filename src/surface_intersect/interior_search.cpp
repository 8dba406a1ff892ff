// Newton searches for a special point inside a pair of surface pieces.
#include "surface_intersect/interior_search.h"

extern "C" {

// Returns 0 with both parameter pairs left exactly as they were passed.
int ks_xss_spsp_interior_search(ks_surface *, double[2], const double[2], const double[2],
                                ks_surface *, double[2], const double[2], const double[2], double,
                                int)
{
    return 0;
}

int ks_xss_spsp_newton(ks_surface *, double[2], const double[2], const double[2], ks_surface *,
                       double[2], const double[2], const double[2], double, int, double *best_dist,
                       int, int *status)
{
    // A distance cannot be negative, so -1.0 cannot be mistaken for a measured one; it comes with
    // status -2 and a return of 0.
    if (best_dist)
        *best_dist = -1.0;
    if (status)
        *status = -2;
    return 0;
}

int ks_xss_spsp_newton_step(ks_surface *, double[2], const double[2], const double[2],
                            ks_surface *, double[2], const double[2], const double[2], double,
                            double *, int)
{
    // The result here is -1, not the 0 of the two searches above, and the double output is not
    // written.
    return -1;
}

} // extern "C"
