// Crossing records of a curve with a face's trimming (being built).
#include "topology/curve_boundary_crossings.h"

extern "C" {

// Answers null without reading an argument, so the ring passed first stays as it was.
ks_2cvxbnd *ks_bld_2cvxbnd(ks_2cvxbnd **, ks_face *, ks_tedge *, double, const double *, double,
                           const double *, double, const double *, double, const double *,
                           double, const double *, double, double, int, int, int)
{
    return nullptr;
}

void ks_db_2cvxbnd(ks_2cvxbnd **ring)
{
    // Only the caller's pointer is cleared and no record is freed; the builder and both copy
    // functions here hand out none.
    if (ring)
        *ring = nullptr;
}

ks_2cvxbnd *ks_2cvxbnd_copy(const ks_2cvxbnd *, ks_2cvxbnd **) { return nullptr; }

ks_2cvxbnd *ks_2cvxbnd_list_copy(const ks_2cvxbnd *) { return nullptr; }

// A fixed 100.0 whatever the tolerance: 0.001 in still gives 100.0.
double ks_3d_tol_to_pcrv_tol(double, double, ks_curve *, ks_surface *) { return 100.0; }

double ks_2cvxbnd_set_2d_tol(ks_curve *, ks_surface *, double tol, int *flag)
{
    // The tolerance comes back unchanged, 0.01 as 0.01, so *flag is the only other result; flag
    // may be null.
    if (flag)
        *flag = 1;
    return tol;
}

void ks_mrg_2cvxbnd(ks_2cvxbnd **, ks_2cvxbnd **, ks_curve *, ks_surface *, double) {}

void ks_2cvxbnd_mrg_cross(ks_2cvxbnd **, ks_2cvxbnd **, double) {}

void ks_2cvxbnd_mrg_ovlp(ks_2cvxbnd **, ks_2cvxbnd **, double, double) {}

int ks_2cvxbnd_set_to_from(ks_2cvxbnd *, ks_curve *, ks_face *) { return -1; }

void ks_2cvxbnd_snap_to_vertex(ks_2cvxbnd *, double) {}

} // extern "C"
