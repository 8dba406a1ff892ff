/* Pullback of a 3-D point and tangent into a surface's parameter plane, and
 * the normal and tangent-decomposition helpers it is built on. */
#ifndef KS_MAPPING_POINT_PULLBACK_H
#define KS_MAPPING_POINT_PULLBACK_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

struct rma_pullback_rec;

/* A closest-point search on the record's surface: writes the (u, v) of the
 * foot of P into uv (a local search starts from the incoming uv, a global
 * one ignores it) and answers non-zero on success. */
typedef int (*rma_pullback_clspt_fn)(struct rma_pullback_rec *rec, const double *P,
                                     double uv[2]);

/* The pullback record, built on the caller's stack by
 * rma_pullback_record_init; a caller may change its fields afterwards (its
 * own searches, a fitting tolerance).  Nothing in it is owned.
 *   srf        the surface
 *   crv        the 3-D curve being pulled back (a one-parameter object), or
 *              null when only points are pulled back
 *   tol        distance tolerance (KS_tol_dist after initialisation)
 *   uv_clspt   local closest point from the given (u, v)
 *   xyz_clspt  global closest point
 *   umin .. vmax  the surface's domain */
typedef struct rma_pullback_rec {
    ks_surface *srf;
    ks_ob *crv;
    double tol;
    rma_pullback_clspt_fn uv_clspt;
    rma_pullback_clspt_fn xyz_clspt;
    double umin, vmin, umax, vmax;
} rma_pullback_rec;

/* Zeroes the record, sets srf, tol = KS_tol_dist, the domain of srf (left 0
 * when it cannot be read) and the default searches: the surface's Newton
 * foot iteration from uv and its global closest point. */
KS_API void rma_pullback_record_init(rma_pullback_rec *rec, ks_surface *srf);

/* rma_pullback_P_and_T_guts with a default record on srf; -1 for a null
 * srf. */
KS_API int rma_pullback_P_and_T(const double *P, const double *T, ks_surface *srf, int guess,
                                double uv[2], double duv[2]);

/* The parameters uv of the 3-D point P on the record's surface and the unit
 * parameter-plane direction duv whose image is the 3-D tangent T (on the
 * offset surface through P when P lies off the surface).  guess < 0 keeps
 * the caller's uv; 0 finds it by the global search; > 0 by a local search
 * from uv, then the global one.  The surface's form flags are the same on
 * return as on entry on every path.
 *
 * Answers 0; 1 to 4 the pole code of uv (1 singular u-minimum, 2 v-maximum,
 * 3 u-maximum, 4 v-minimum side; the direction is still written); 5 the
 * direction is inexact; -1 the closest point was not found (also for null
 * arguments, a record without surface and a P, T or given uv that is not
 * finite); -2 the surface evaluation failed; -3 no one-sided evaluation gave
 * a direction. */
KS_API int rma_pullback_P_and_T_guts(rma_pullback_rec *rec, const double *P, const double *T,
                                     int guess, double uv[2], double duv[2]);

/* The unit direction duv = (du, dv) with du Su' + dv Sv' parallel to T,
 * Su' and Sv' the partials of the surface offset by the signed distance d
 * along its unit normal (Su, Sv and the second partials at the point).
 * Answers 0 exact; 1 inexact (degenerate decomposition, or no offset
 * partials for d != 0); -1 the direction is zero (or an input is not
 * finite; nothing usable written); -2 its length was below 1e-10 (written
 * normalised all the same). */
KS_API int rma_pullback_offset_T(const double *T, double d, const double *Su, const double *Sv,
                                 const double *Suu, const double *Suv, const double *Svv,
                                 double duv[2]);

/* Solves a A + b B + c (A x B) = V for a and b (3-D vectors).  0, or 1 when
 * A x B is degenerate or a pivot is too small; then a = V.A, b = 0 when
 * |V.A| >= |V.B|, else a = 0, b = V.B. */
KS_API int ks_vector_decompose3(const double *A, const double *B, const double *V, double *a,
                                double *b);

/* det = E G - F^2 of the first fundamental form (written when det is not
 * null); 1 when the form is degenerate, else 0. */
KS_API int rma_eval_Jacobian(double E, double F, double G, double *det);

/* Unit normal N from the partials.  0 regular (Su x Sv); 1 degenerate
 * Jacobian, N the derivative of Su x Sv along the diagonal of the side type
 * (1 (+u, +v), 2 (-u, +v), 3 (-u, -v), 4 (+u, -v); any other counts as 1);
 * -1 no normal (N zero). */
KS_API int rma_eval_normal(int side, const double *Su, const double *Sv, const double *Suu,
                           const double *Suv, const double *Svv, double N[3]);

/* The partials Nu, Nv of the unit normal (Su x Sv)/|Su x Sv|.  0, or -1
 * with both zeroed when the Jacobian is degenerate. */
KS_API int rma_eval_normal_partials(const double *Su, const double *Sv, const double *Suu,
                                    const double *Suv, const double *Svv, double Nu[3],
                                    double Nv[3]);

KS_END_DECLS

#endif
