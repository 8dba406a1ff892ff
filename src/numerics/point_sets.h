/* Geometry of small point sets. */
#ifndef KS_NUMERICS_POINT_SETS_H
#define KS_NUMERICS_POINT_SETS_H

#include "object/api.h"

KS_BEGIN_DECLS

/* Unit normal N (3 doubles) of the points P0, P1, P2 of dimension dim:
 * (P0 - P1) x (P2 - P1) normalised, 0.  Collinear points give 1 and a unit N
 * perpendicular to their chord ((0, 0, 1) when all three coincide).  In two
 * dimensions N is (0, 0, 1) when the scalar cross product of P0 - P1 and
 * P2 - P1 is >= 0, else (0, 0, -1); the result is 1 when that product is
 * below KS_tol_mach in magnitude.  Points
 * of one coordinate are read as lying on a line; beyond three coordinates
 * the first three are used. */
KS_API int ks_nrm_3pt(const double *P0, const double *P1, const double *P2, int dim, double *N);
/* ks_nrm_3pt with dim 3. */
KS_API int ks_set_nrm_3pt(const double *P0, const double *P1, const double *P2, double *N);

KS_END_DECLS

#endif
