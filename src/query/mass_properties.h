/* Mass properties: principal axes and moments of inertia from accumulated
 * moments. */
#ifndef KS_QUERY_MASS_PROPERTIES_H
#define KS_QUERY_MASS_PROPERTIES_H

#include "object/core/api.h"

KS_BEGIN_DECLS

/* Principal axes of a moment record M, ten doubles about the point P:
 * m, Sx, Sy, Sz, Sx^2, Sy^2, Sz^2, Syz, Sxz, Sxy (sums or integrals of 1, x,
 * y, ... with the coordinates taken relative to P).  The second moments are
 * moved to the point Q, the inertia tensor about Q (diagonal
 * Sy'^2 + Sz'^2, Sx'^2 + Sz'^2, Sx'^2 + Sy'^2; off-diagonal -Sx'y', -Sx'z',
 * -Sy'z') is diagonalised by Jacobi rotations (at most 100, tolerance tol),
 * and its eigenvectors are assigned to the coordinate axes by the signed
 * permutation nearest the identity (ks_M_axis_rot_min).  A1, A2, A3 (three
 * doubles each) receive the unit axes so assigned to x, y and z, *I1, *I2,
 * *I3 the moments of inertia about them.  *status is 0 when the rotations
 * converged, 1 when not (the axes and moments then come from the last
 * rotation) or when an axis or moment is not finite (a record holding NaN
 * or infinity). */
KS_API void ks_mmt_prax3_std(const double *M, const double *P, const double *Q, double tol,
                             double *A1, double *A2, double *A3, double *I1, double *I2,
                             double *I3, int *status);

KS_END_DECLS

#endif
