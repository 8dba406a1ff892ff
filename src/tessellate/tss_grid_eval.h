/* Grid evaluators: the surface points of a whole grid of parameters in one
 * call.
 *
 * For nu u values and nv v values (each list ascending) the caller gives P,
 * nu row pointers each to nv pointers to three doubles; S(u[i], v[j]) is
 * written into P[i][j].  Every evaluator answers 0 when every point was
 * written and -1 when it declines or fails (the grid is then to be
 * discarded).
 *
 * A direction's values are uniform per span when, with N its number of
 * knot spans, n - 1 = b * N and the b + 1 values from index k * b on are the
 * start knot of span k plus i / b of the span's length (within
 * KS_tol_knot).  Then b - 1 samples lie strictly inside each span and the
 * evaluators reuse one Bezier form of each span for them. */
#ifndef KS_TESSELLATE_TSS_GRID_EVAL_H
#define KS_TESSELLATE_TSS_GRID_EVAL_H

#include "core/api.h"
#include "tessellate/tss_eval_context.h"

KS_BEGIN_DECLS

struct ks_surface;

/* The contract of a grid evaluator, also of one a host installs. */
typedef int (*ks_tss_grid_eval_fn)(int nu, double *u, int nv, double *v, struct ks_surface *srf,
                                   double ***P);

/* Cuts iso curves along the direction with fewer values (curves of
 * constant v when nv < nu, else of constant u) and evaluates along them.
 * -1 without writing when the degree along the curves is above 5. */
KS_API int ks_tss_grid_eval_bs_srf(int nu, double *u, int nv, double *v, struct ks_surface *srf,
                                   double ***P);
/* One iso curve per u value (curves in v); -1 without writing for a v
 * degree above 5. */
KS_API int ks_tss_grid_eval_bs_srf_u(int nu, double *u, int nv, double *v, struct ks_surface *srf,
                                     double ***P);
/* One iso curve per v value (curves in u); -1 without writing for a u
 * degree above 5. */
KS_API int ks_tss_grid_eval_bs_srf_v(int nu, double *u, int nv, double *v, struct ks_surface *srf,
                                     double ***P);
/* ks_tss_grid_eval_bs_srf on the context's surface. */
KS_API int ks_tss_grid_eval_kspp(int nu, double *u, int nv, double *v, ks_tss_obp *obp, double ***P);
/* Forward differencing over each Bezier patch when both directions are
 * uniform per span and both orders are at most 32; otherwise the answer of
 * ks_tss_grid_eval_bs_srf.  -1 when a patch cannot be converted to Bezier
 * form (the grid is then partly written). */
KS_API int ks_tss_grid_eval_fdiff(int nu, double *u, int nv, double *v, struct ks_surface *srf,
                                  double ***P);

KS_END_DECLS

#endif
