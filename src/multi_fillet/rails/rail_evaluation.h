/* The rails of a multi-surface fillet evaluated: free rails at a rail
 * parameter, the boundary rails of the fitted fillet surfaces, closure of
 * the rail, boundary lengths between two rail parameters, the section at a
 * rail parameter and a section as a spline. */
#ifndef KS_MULTI_FILLET_RAIL_EVALUATION_H
#define KS_MULTI_FILLET_RAIL_EVALUATION_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_surface;
struct ks_crvs_list;
struct ks_srfs_list;

/* The side's free-rail piece at rail parameter u with the surface (u, v)
 * and its first and second derivatives along the rail, the 3-D point, the
 * rail's first and second derivatives and the member's signed unit normal.
 * *where is -1 (1) when u lies before the first (after the last) piece by
 * more than the knot tolerance, with *u_clamped the parameter used; else 0
 * and 0.  Null, with the outputs zeroed, when there is no such rail or an
 * evaluation fails. */
KS_API as_msf_freeRail_piece *as_msf_find_srfRail_u(as_msf_header *hdr, int side, double u,
                                                    int *where, double *u_clamped,
                                                    double uv[2], double duv[2],
                                                    double d2uv[2], double P[3], double D1[3],
                                                    double D2[3], double N[3]);
/* Point and unit tangent of the side's free rail at u; P and T untouched
 * when no piece applies. */
KS_API void as_msf_eval_freeRail(as_msf_header *hdr, double u, int side, double P[3],
                                 double T[3]);
/* The side's edge curve of every fillet surface (v-min for side 0, v-max
 * for side 1), new curves in list order; null for a null or empty list or
 * when memory is refused. */
KS_API struct ks_crvs_list *as_msf_get_filSrf_rail(int side, struct ks_srfs_list *filSrfs);
/* The point of the side's rails nearest P: *srf the fillet surface it lies
 * on, uv its u and the side's v edge.  0. */
KS_API int as_msf_clspt_to_filSrf_rail(int side, struct ks_crvs_list *rails0,
                                       struct ks_crvs_list *rails1,
                                       struct ks_srfs_list *filSrfs, const double P[3],
                                       double uv[2], struct ks_surface **srf);
/* 0 when the rail does not close on itself; else 3, or 1 (2) when the
 * radius law's end values (slopes) differ. */
KS_API int as_msf_q_closed(as_msf_header *hdr);
/* Lengths of the side-0 and side-1 edges of the fillet between rail
 * parameters u0 and u1 measured on eleven sections; answers the smaller. */
KS_API double as_msf_d_u0_u1_filSrf(as_msf_header *hdr, double u0, double u1, double *d0,
                                    double *d1);
/* 0 with the section at u, 1 with the section before u when u lies
 * strictly between two sections, -1 otherwise. */
KS_API int as_msf_find_xse(as_msf_header *hdr, double u, as_msf_xsection **xse);
/* A new spline carrying the section's control points (the tube's or the
 * profile's section curve when the rail kind asks); the caller deletes it.
 * Null when it cannot be made. */
KS_API struct ks_spline *as_msf_bs_from_xse(as_msf_header *hdr, const as_msf_xsection *xse);
/* Loads the points P (three doubles each) into bs and evaluates the point
 * and unit tangent at u.  0; -1 when bs cannot be evaluated there. */
KS_API int as_msf_xse_eval_with_bs(double u, struct ks_spline *bs, const double *P,
                                   double point[3], double tangent[3]);

KS_END_DECLS

#endif
