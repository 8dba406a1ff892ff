/* Second-order geometry at the contacts of a multi-surface fillet: normal
 * curvatures across the rail, a spline of section polygons read as a
 * surface, the unit normal's derivatives, the directions in which two
 * offset contacts move together, a quadratic extrapolation past a rail end
 * and the normal curvature in a three-point plane.
 *
 * A section-polygon spline has dimension 3 (f + 1): at s its value packs
 * f + 1 points, the control polygon of a degree-f Bezier in t. */
#ifndef KS_MULTI_FILLET_NORMAL_CURVATURES_H
#define KS_MULTI_FILLET_NORMAL_CURVATURES_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_spline;

/* Normal curvature in the parameter direction (du, dv) from the unit
 * normal and the partials; 0, or -1 when the first fundamental form in
 * that direction vanishes. */
KS_API int as_msf_eval_normal_k(const double N[3], const double Su[3], const double Sv[3],
                                const double Suu[3], const double Suv[3], const double Svv[3],
                                double du, double dv, double *k);
/* Normal curvature of srf at (u, v) along the 3-D tangent direction W,
 * the normal turned to the side of R; 0, or -1 when the surface, its
 * normal or the direction is degenerate. */
KS_API int as_msf_srf_kN_ortho_rail(struct ks_surface *srf, double u, double v, const double R[3],
                                    const double W[3], double *k);
/* A section-polygon spline as a surface at (s, t): order 0 fills S, order
 * 1 also Ss, St and the unit normal N, order 2 also Sss, Sst, Stt.  0; -1
 * for another order, a spline that is not a section polygon or a failed
 * evaluation. */
KS_API int as_msf_eval_bs_as_srf(struct ks_spline *bs, double s, double t, int order, double S[3],
                                 double Ss[3], double St[3], double Sss[3], double Sst[3],
                                 double Stt[3], double N[3]);
/* Normal curvature across the rail of a section-polygon spline at s on
 * its side-0 (t = 0) or side-1 (t = 1) edge, the normal turned to the side
 * of R; 0, or -1. */
KS_API int as_msf_bs_as_srf_kN_ortho_rail(struct ks_spline *bs, double s, int side,
                                          const double R[3], double *k);
/* Position, partials, the member's signed unit normal and its partial
 * derivatives at (u, v); 0, or -1. */
KS_API int as_msf_obj_nrm_eval(const as_msf_multiSrf_srf *node, double u, double v, double S[3],
                               double Su[3], double Sv[3], double N[3], double Nu[3],
                               double Nv[3]);
/* Unit parameter and 3-D directions on A and B for a pair of contacts of
 * the offsets by c; 0, or -1 for a failed evaluation or a singular
 * system.  The outputs start as (1, 0) and (1, 0, 0). */
KS_API int as_msf_set_duv_dV(struct ks_surface *srfA, int signA, const double uvA[2],
                             struct ks_surface *srfB, int signB, const double uvB[2], double c,
                             double d, const double P[3], const double Q[3], const double R[3],
                             double duvA[2], double dVA[3], double duvB[2], double dVB[3]);
/* Quadratic extrapolation of a curve end P (derivatives T, K, normal N)
 * from parameter a to b with scale c: the point, first and second
 * derivatives, and B the part of N normal to D1 made unit.  1, or 0 when
 * B fell back to N. */
KS_API int as_msf_extend_eval(double a, double b, double c, const double P[3], const double T[3],
                              const double K[3], const double N[3], double Pout[3],
                              double D1[3], double D2[3], double B[3]);
/* Normal curvature of the member at uv along the tangent direction normal
 * to the plane through A, B, E; the error code of the curvature routine
 * (0 success). */
KS_API int as_msf_curva_srf_dir(int flag, const as_msf_multiSrf_srf *node, double uv[2],
                                const double A[3], const double B[3], const double E[3],
                                double *k);

KS_END_DECLS

#endif
