/* Conditions of the least-squares system against reference surfaces, links
 * between spline and surface points, and the perpendicular-foot searches
 * they use.
 *
 * The fitting and matching conditions freeze the reference data (foot
 * points, normals) from the present shapes, so that every row is linear.
 * err 1 when no perpendicular foot is found or a row fails (the rows added
 * before stay in the system); -1 for the scalar-only ones on a vector-model
 * system. */
#ifndef KS_NUMERICS_LEAST_SQUARES_SURFACE_CONDITIONS_H
#define KS_NUMERICS_LEAST_SQUARES_SURFACE_CONDITIONS_H

#include "least_squares/least_squares.h"
#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The closest point of Q (3-D) on srf with its parameters in uv; err 0 only
 * when uv lies in the closed parameter domain and Q - F is along the unit
 * normal there (|(Q - F) x N|^2 <= KS_tol_dist2); F, when given, receives
 * the foot.  Otherwise err 1 and F is not written. */
KS_API void ks_cls_pt_srf_perp(const double *Q, ks_surface *srf, double *uv, double *F, int *err);
/* Corresponding parameters of two splines: count samples t_i equally spaced
 * over A's domain (t_0 its start; count = 1 samples only the start) and,
 * for each that has one, the perpendicular foot s_i on B nearest A(t_i).
 * *pairs receives an *n x 2 row-pointer matrix of (t_i, s_i) (free with
 * ks_dal_pdps(pairs, *n, 2)), null when none was found.  0 on success; 1
 * for bad arguments or when memory runs out (*pairs null, *n 0). */
KS_API int ks_corsp_pts_bs(ks_spline *A, ks_spline *B, int count, double ***pairs, int *n);

/* P(uv) = Q, uv the perpendicular foot of Q on ref. */
KS_API void ks_mvls_fit_psrf_P_h(ks_mvls *sys, int o, const double *Q, ks_surface *ref, int *err);
KS_API void ks_mvls_fit_psrf_P_s(ks_mvls *sys, int o, const double *Q, ks_surface *ref, double w,
                                 int *err);
/* As ks_mvls_fit_psrf_P_h, then N . Su(uv) / (|Su_ref| + KS_tol_dist) = 0
 * and N . Sv(uv) / (|Sv_ref| + KS_tol_dist) = 0; scalar model. */
KS_API void ks_mvls_fit_srf_N_h(ks_mvls *sys, int o, const double *Q, const double *N,
                                ks_surface *ref, int *err);
KS_API void ks_mvls_fit_srf_N_s(ks_mvls *sys, int o, const double *Q, const double *N,
                                ks_surface *ref, double w_normal, double w_point, int *err);
/* P(uv) = F, F the perpendicular foot of the present P(uv) on ref. */
KS_API void ks_mvls_match_srf_P_h(ks_mvls *sys, int o, const double *uv, ks_surface *ref,
                                  int *err);
KS_API void ks_mvls_match_srf_P_s(ks_mvls *sys, int o, const double *uv, ks_surface *ref,
                                  double w, int *err);
/* with_point != 0: P(uv) = F (hard); then the derivatives at uv normal to
 * ref's unit normal at F; scalar model. */
KS_API void ks_mvls_match_srf_N_h(ks_mvls *sys, int o, const double *uv, ks_surface *ref,
                                  int with_point, int *err);
/* P(uv) = F with w_point; N_ref . Su(uv) / (|Su| + KS_tol_dist) = 0 and
 * N_ref . Sv(uv) / (|Sv| + KS_tol_dist) = 0 with w_normal, Su and Sv of the
 * present surface; scalar model. */
KS_API void ks_mvls_match_srf_N_s(ks_mvls *sys, int o, const double *uv, ks_surface *ref,
                                  double w_point, double w_normal, int *err);
/* B(t) - S(uv) = B0(t) - S0(uv) of spline set o_bs and surface set o_srf
 * (present values B0, S0); soft with *w, hard for a null w. */
KS_API void ks_mvls_link_bs_srf_pt(ks_mvls *sys, int o_bs, double t, int o_srf, const double *uv,
                                   const double *w, int *err);
/* B(t) - (1/n) sum_i S(uv_i) = B0(t) - (1/n) sum_i S0(uv_i), uvs holding
 * n (u, v) pairs. */
KS_API void ks_mvls_link_bs_srf_pt_cen(ks_mvls *sys, int o_bs, int n, double t, int o_srf,
                                       const double *uvs, const double *w, int *err);

KS_END_DECLS

#endif
