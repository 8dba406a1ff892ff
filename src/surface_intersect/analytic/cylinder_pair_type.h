/* Classification of two bounded circular cylinders: what their intersection
 * is, with the points the closed form needs to build it.  It decides and
 * measures only; it makes no curves and allocates nothing. */
#ifndef KS_SURFACE_INTERSECT_CYLINDER_PAIR_TYPE_H
#define KS_SURFACE_INTERSECT_CYLINDER_PAIR_TYPE_H

#include "core/api.h"
#include "surface/recognition/surface_properties.h"

KS_BEGIN_DECLS

/* The two cylinder records A and B (start circle centre, unit axis towards
 * the end circle, radius, length, orientation) within tol.  Result:
 *   0 no intersection,
 *   1 a general curve (left to the general method),
 *   2 a touching point, in X,
 *   3 or 4 one tangent line from P1 to Q1 along T1 (3 when the orientations
 *     agree for an inner tangency or differ for an outer one, else 4),
 *   5 two lines, P1 to Q1 along T1 and P2 to Q2 along T2 (one of them
 *     reversed so that both run the same way round the pair),
 *   6 coincident.
 * *gap receives the separation of coincident-looking parallel cylinders
 * (0 otherwise).  Outputs not named by the result are left as they were.
 * Null records or a non-finite tol give 0. */
KS_API int ks_xss_cycy_typ(const ks_pro_cyl *proA, const ks_pro_cyl *proB, double tol,
                           double *P1, double *Q1, double *T1, double *P2, double *Q2,
                           double *T2, double *X, double *gap);

KS_END_DECLS

#endif
