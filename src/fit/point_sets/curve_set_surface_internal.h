// Sampling of a curve by length for the point-set constructions.  C++ only,
// not exported.
#ifndef KS_FIT_POINT_SETS_CURVE_SET_SURFACE_INTERNAL_H
#define KS_FIT_POINT_SETS_CURVE_SET_SURFACE_INTERNAL_H

#include "object/curve/curve_record.h"

// Samples the 3-D curve crv by its sample counts at the given density: its
// start point, then for each counted span [t0, t1] with count k the k - 1
// points at t0 + j (t1 - t0) / k (by repeated addition of the step) and the
// point at t1, each evaluated on its own spline.  *n = 1 + the sum of the
// counts points in *block (3 n doubles, ks_al_dbl) with *ptrs (n pointers
// into it, ks_al_mem); free both with pset_free_crv_samples.  0 on success;
// 1 for a curve without splines or not of dimension 3, a failed evaluation,
// a count that does not fit, or when memory runs out (nothing is kept and
// *n, *block, *ptrs are 0 and null).
int pset_crv_samples(ks_curve *crv, double density, int *n, double **block, double ***ptrs);
void pset_free_crv_samples(int n, double **block, double ***ptrs);

#endif
