/* Geometric conditions of the least-squares system: normals, orthogonality,
 * parallelism, tangents, incidence with lines and planes.  All of them mix
 * coordinates and exist only in the scalar model (err -1 in the vector
 * model, nothing added).  err codes otherwise as the point conditions of
 * numerics/least_squares_conditions.h; -2 a spline condition on a set that
 * is not a spline (a surface condition on a set that is not a surface);
 * -3 a dimension other than 2 or 3 where one is required. */
#ifndef KS_NUMERICS_LEAST_SQUARES_GEOMETRIC_CONDITIONS_H
#define KS_NUMERICS_LEAST_SQUARES_GEOMETRIC_CONDITIONS_H

#include "least_squares/least_squares.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* N . dP/dt_i = 0 for every parameter i of set o at params. */
KS_API void ks_mvls_normal_h(ks_mvls *sys, int o, const double *params, const double *N, int *err);
KS_API void ks_mvls_normal_s(ks_mvls *sys, int o, const double *params, const double *N, double w,
                             int *err);
/* N . Su = 0 and N . Sv = 0 of surface set o at uv (2 rows). */
KS_API void ks_mvls_srf_N_h(ks_mvls *sys, int o, const double *uv, const double *N, int *err);
KS_API void ks_mvls_srf_N_s(ks_mvls *sys, int o, const double *uv, const double *N, double w,
                            int *err);
/* V . D^d = 0. */
KS_API void ks_mvls_orth_h(ks_mvls *sys, int o, const double *params, const int *d,
                           const double *V, int *err);
KS_API void ks_mvls_orth_s(ks_mvls *sys, int o, const double *params, const int *d,
                           const double *V, double w, int *err);
/* D^d parallel to V: (V . D) V - |V|^2 D = 0, dim rows (soft) or the dim - 1
 * independent ones (hard; nothing for V = 0). */
KS_API void ks_mvls_parallel_h(ks_mvls *sys, int o, const double *params, const int *d,
                               const double *V, int *err);
KS_API void ks_mvls_parallel_s(ks_mvls *sys, int o, const double *params, const int *d,
                               const double *V, double w, int *err);
/* The first derivative of spline set o at t parallel to T: 1 row in 2-D,
 * 2 in 3-D. */
KS_API void ks_mvls_bs_T_h(ks_mvls *sys, int o, double t, const double *T, int *err);
KS_API void ks_mvls_bs_T_s(ks_mvls *sys, int o, double t, const double *T, double w, int *err);
/* The point of set o at params on the line through Q along D: 1 row in 2-D,
 * 2 in 3-D. */
KS_API void ks_mvls_on_line_h(ks_mvls *sys, int o, const double *params, const double *Q,
                              const double *D, int *err);
KS_API void ks_mvls_on_line_s(ks_mvls *sys, int o, const double *params, const double *Q,
                              const double *D, double w, int *err);
/* N . P = N . Q over the set's dimension. */
KS_API void ks_mvls_on_plane_h(ks_mvls *sys, int o, const double *params, const double *Q,
                               const double *N, int *err);
KS_API void ks_mvls_on_plane_s(ks_mvls *sys, int o, const double *params, const double *Q,
                               const double *N, double w, int *err);

KS_END_DECLS

#endif
