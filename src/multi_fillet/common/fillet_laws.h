/* Small shared helpers of the multi-surface fillets: scalar laws, the
 * radius along the rail, derivative weights through four samples, end
 * curvature placement of a Bezier point, a one-span full circle, chain
 * reparametrisation, control-polygon lengths and span counts, and the
 * section degree and curvature-continuous sides of each section type. */
#ifndef KS_MULTI_FILLET_FILLET_LAWS_H
#define KS_MULTI_FILLET_FILLET_LAWS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_curve;
struct ks_srfs_list;

/* The stop poll of the multi-surface fillets: nothing can ask them to
 * stop, so it answers 0. */
KS_API int as_msf_check_abort(void);
/* Clears the stop request: nothing to clear. */
KS_API void as_msf_check_abort_set_false(void);

/* A one-dimensional law on [0, 1] through the values y at the rising
 * parameters t: 0 with *law a new spline, -1 (*law null) for n < 1 or when
 * the interpolation fails.  Two values at 0 and 1 give a straight law;
 * otherwise a C1 cubic with zero slope at every data point (so it never
 * overshoots), padded to 0 and 1.  periodic non-zero makes the two ends
 * meet with equal values and slopes. */
KS_API int as_msf_bld_bs_fun(int periodic, int n, const double *t, const double *y,
                             struct ks_spline **law);

/* Radius and its derivative along the rail at rail parameter u: the
 * constant radius without a law; the law beyond the rail ends continues
 * linearly.  0, or -1 when the law cannot be evaluated. */
KS_API int as_msf_get_r(const as_msf_header *hdr, double u, double *r, double *dr);

/* Weights of the derivative at t0 of the cubic through samples at t0 .. t3
 * (for the differences P1 - P0, P2 - P0, P3 - P0).  0, or -1 when two
 * parameters coincide. */
KS_API int as_msf_cubic_deriv_coeffs(double t0, double t1, double t2, double t3, double *c1,
                                     double *c2, double *c3);
/* D = c1 (P1 - P0) + c2 (P2 - P0) + c3 (P3 - P0) in dim coordinates. */
KS_API void as_msf_cubic_deriv_estimate(int dim, double c1, double c2, double c3,
                                        const double *P0, const double *P1, const double *P2,
                                        const double *P3, double *D);

/* Moves P2 (3-D, in place) so that the degree-n Bezier starting P0, P1, P2
 * has curvature k at P0 towards the unit normal N; answers 1.  P1 must
 * differ from P0 and n be at least 2 (else P2 is left and 0 answered). */
KS_API int as_msf_set_Bez_P2(int n, const double N[3], const double P0[3], const double P1[3],
                             double P2[3], double k);

/* Writes the closed non-rational one-span circle of centre M and radius R
 * in the plane of the unit vectors X, Y (degree 5 or 7) into *bs, building
 * it when *bs is null; a given spline must have that degree, one span and
 * three coordinates.  0; -1 for another degree, a mismatching spline or
 * when memory is refused. */
KS_API int as_msf_bs_1span_full_circ(int degree, const double M[3], const double X[3],
                                     const double Y[3], double R, struct ks_spline **bs);

/* Maps the curves linearly, in order, so that together they cover [0, 1]
 * in the shares of their parameter lengths. */
KS_API void as_msf_reparam_crvs_01(int count, struct ks_curve **curves);

/* Mean control-polygon lengths of the surface along u and along v;
 * answers len_v (0 for a null surface). */
KS_API double as_msf_get_srf_len(const struct ks_surface *srf, double *len_u, double *len_v);

/* The largest u span count of the list's surfaces; 0 for null or empty. */
KS_API int as_msf_get_max_filSrf_nu_count(const struct ks_srfs_list *srfs);

/* Bezier degree of the header's cross-sections; -1 for an unknown type. */
KS_API int as_msf_deg_from_xsectType(const as_msf_header *hdr);

/* 1 when sections of that type are curvature-continuous with side 0 or 1. */
KS_API int as_msf_q_G2_on_this_side(int side, int type);

KS_END_DECLS

#endif
