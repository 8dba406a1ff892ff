/* Closest points on surfaces. */
#ifndef KS_QUERY_SURFACE_CLOSEST_POINT_H
#define KS_QUERY_SURFACE_CLOSEST_POINT_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The parameters of the surface point nearest P into uv (the global
 * nearest point; among equally near points one of them): 1 when found, 0
 * otherwise with uv untouched.  *err (may be null) is cleared, and set only
 * when the branch and bound below fails a bispan (see ks_cls_srf) for a
 * surface the search over proofs does not take (a procedural evaluator,
 * degrees above 5, more than 3 coordinates, a control point that is not
 * finite or a weight that is not positive); that search keeps to local
 * answers per bispan.  0 for null arguments, a P that is not finite, a
 * surface without bispans, and when memory for the work arrays of a large
 * surface or for the search's Bezier patch is refused (*err then 1).  A parameter within ten
 * machine epsilons of the first or last span's length from a domain edge
 * is set onto the edge.  The surface's cursor is left on the winning
 * bispan.  Repeated queries of one surface reuse per-thread copies of its
 * Bezier bispans, checked against the surface bit for bit on every call. */
KS_API int ks_cls_pt_srf(ks_surface *srf, const double *P, double uv[2], int *err);

struct ks_spline;
struct ks_srfs_list;

/* Patch callback of ks_cls_srf: receives one bispan as a bi-Bezier patch
 * over the bispan's knot range and writes the parameters of its answer
 * normalised to [0, 1]^2 over that range into uv01 and the squared distance
 * into *dd; 1 when it has an answer, 0 when not, negative when it failed
 * (the whole search then fails). */
typedef int (*ks_cls_srf_fn)(ks_surface *patch, void *data, const double *P, double uv01[2],
                             double *dd);

/* Branch and bound over the bispans of srf: every non-empty bispan is
 * bounded by the box of its control points, bispans are visited by
 * ascending squared distance from P to that box, each visited one is turned
 * into a Bezier patch and handed to fn, and the search stops once the next
 * box lies farther than the best squared distance *d2.  *d2 is a bound when
 * above -1 on entry (bispans strictly farther are skipped), else no distance
 * is known yet.  A better answer lowers *d2, writes uv in the surface's
 * parameters and leaves the surface's cursor on its bispan.  Returns 1 when
 * a bound was given or some bispan answered, else 0.  *err = 0 first; it is
 * set by a bispan that cannot be converted (1, or 2 for procedural data
 * that cannot be carried over; the bispan is skipped), and set to 1 with 0
 * returned, uv and *d2 as on entry, when the work arrays or the patch
 * cannot be had or the callback fails.  Null
 * arguments, a P or *d2 that is not finite (NaN) answer 0 with *err = 1. */
KS_API int ks_cls_srf(ks_surface *srf, ks_cls_srf_fn fn, void *data, const double *P,
                      double uv[2], double *d2, int *err);

/* The patch callback of the closest-point search: the patch in power form
 * starts from ks_dm_pows_pt_grd, then a Newton foot iteration on the patch
 * itself and, when that does not converge, the alternating iso-curve
 * iteration (an iteration ending farther than the grid's point leaves that
 * point).  data is not read.  1 with uv01 and *dd; -1 (failure) when a
 * temporary patch or iso-curve cannot be had, for null arguments, a patch
 * that is not 3-D or a P that is not finite. */
KS_API int ks_cls_pt_Bezs(ks_surface *patch, void *data, const double *P, double uv01[2],
                          double *dd);

/* The best of the nearest points on nu iso-curves u = i / (nu - 1) and nv
 * iso-curves v = j / (nv - 1) of a one-patch power-form surface read over
 * [0, 1]^2 (KS_POWER01); nu = 1 uses u = 0 alone, likewise nv.  The first
 * smallest squared distance wins.  1 with uv01 and *dd; 0 (nothing written)
 * when no iso-curve answered, for null arguments or counts below 1, and
 * when an iso-curve cannot be had. */
KS_API int ks_dm_pows_pt_grd(ks_surface *pw, const double *P, int nu, int nv, double uv01[2],
                             double *dd);

/* Alternating iso-curve iteration on a one-patch power-form surface from
 * uv: v moves to the nearest point of the iso-curve at u, then u to that of
 * the iso-curve at v, until two successive points lie within tol / 2.  A
 * KS_POWER patch is worked on over [0, 1] and keeps its type, uv staying in
 * its own range.  1 when converged within count rounds (a count of 0 or
 * less makes one pass and answers 0); 0 otherwise, uv and *dd = |P - S|^2
 * then at the last iterate (*dd NaN where the patch cannot be evaluated).  0 without touching uv for null arguments, a
 * uv, P or tol that is not finite, and when an iso-curve cannot be had. */
KS_API int ks_dm_pows_pt_it(ks_surface *pw, const double *P, double tol, int count,
                            double uv[2], double *dd);

/* Newton foot iteration (ks_d_pt_srf_it) of P from (*u, *v) with its steps
 * clamped to the parameter box [boxmin, boxmax]; *u, *v receive the last
 * iterate and F the last surface point.  1 when it converged, else 0.  0
 * with nothing written for null arguments, a non-3-D surface or a P, u, v
 * or tol that is not finite (NaN). */
KS_API int ks_cls_pt_srf_pbox(ks_surface *srf, const double *P, double *u, double *v,
                              const double boxmin[2], const double boxmax[2], double F[3],
                              double tol);
/* ks_cls_pt_srf_pbox with the surface's domain as box. */
KS_API int ks_cls_pt_srf_uv(ks_surface *srf, const double *P, double *u, double *v, double F[3],
                            double tol);

/* Signed distance (P - F).N from P to its foot F found from (*u, *v) by
 * ks_cls_pt_srf_uv, N the unit normal at the foot.  *flag: 0 ok, 1 the foot
 * search failed (0 returned), 2 no normal (0 returned), 3 the normal is the
 * limit at a degenerate point (the distance still given).  Null srf, P, F,
 * u or v answer 0 with *flag = 1 (flag itself may not be null). */
KS_API double ks_dm_pt_srf_uv(ks_surface *srf, const double *P, double F[3], double *u,
                              double *v, double tol, int *flag);

/* The foot error of uv for P: |(P - S) x N|, the distance of P from the
 * normal line at S, where S and the unit normal N at uv are regular; |P - S|
 * at a degenerate point or crease.  S and N are written when given.  NaN for
 * null P, srf or uv, or when the surface cannot be evaluated there. */
KS_API double ks_pt_to_srf_error(const double *P, ks_surface *srf, const double uv[2],
                                 double S[3], double N[3]);

/* The foot of P on the curve t -> S(c(t)) of the 2-D spline pcrv lying in
 * srf, from *t: Newton steps on f = (P - X).X' that grow from 1/16 of the
 * full step, until f changes sign and the root is bracketed (Brent, tol) or
 * a step stays put.  0 foot found, 1 held at a curve end (the foot lies
 * beyond it), both with *t and Q = S(c(*t)) written; -1 no convergence,
 * and for null arguments or a P, tol or *t that is not finite (nothing
 * written then). */
KS_API int ks_dext_pt_cos_t(struct ks_spline *pcrv, ks_surface *srf, const double *P, double tol,
                            double *t, double Q[3]);

/* 1 when some surface of the list, in list order, has a true foot of P
 * (ks_cls_pt_srf): P lies on it, or the unit vector from the foot to P
 * differs from the unit normal N, or from -N, by at most tol; Q and N then
 * hold that foot and normal.  0 after the last surface, and for a null P,
 * Q or N, a null or empty list or a P that is not finite. */
KS_API int ks_cls_pnt_srfl(const double *P, struct ks_srfs_list *list, double Q[3], double N[3],
                           double tol);

KS_END_DECLS

#endif
