/* Bicubic surfaces from point data: through rows of points fitted to a
 * tolerance, interpolating a grid of points, and Hermite bicubic surfaces
 * from positions, first partials and twists on a parameter grid (also as
 * the approximation of any surface sampled on a refinement of its knots).
 *
 * Point grids are KS_SP_ARRAY records, rows along u stacked along v.  Every
 * result is a new surface owned by the caller.  Nothing here calls the
 * error hook. */
#ifndef KS_SURFACE_BICUBIC_SURFACE_H
#define KS_SURFACE_BICUBIC_SURFACE_H

#include "core/api.h"
#include "object/list/point_list_list.h"
#include "object/point/point_grid.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The bicubic surface through the rows of cpll: compatible cubics fitted to
 * the rows within tol (raised to 10 KS_tol_dist when smaller), with the row
 * end tangents and end codes T0cells, T1cells, code0, code1 of
 * ks_bs_cmp_cub_fit_pts, skinned across by ks_srf_cub_cmp_bs with tol2 and
 * the cross end codes cond0, cond1.  *err = 0; 1 the row fitting failed
 * (null); 2 the skinning reported a failure (its surface is returned; null
 * when it made none). */
KS_API ks_surface *ks_srf_bcub_fit_pts(ks_cpl_list *cpll, double tol, ks_cpoint *T0cells,
                                       ks_cpoint *T1cells, int code0, int code1, double tol2,
                                       int cond0, int cond1, int *err);

/* The bicubic surface interpolating the grid: its nv rows fitted compatibly
 * within tol by ks_bs_cmp_cub_rintp (tol <= 0 interpolates them exactly),
 * with the optional cross tangents D0cells and D1cells at the first and
 * last row giving the end-row curves, then skinned across by
 * ks_srf_cub_cmp_bs with tol2, cond0, cond1.  *err as for
 * ks_srf_bcub_fit_pts. */
KS_API ks_surface *ks_srf_bcub_intp(ks_sp_array *grid, double tol, ks_cpoint *T0cells,
                                    ks_cpoint *T1cells, int code0, int code1, double tol2,
                                    ks_cpoint *D0cells, ks_cpoint *D1cells, int cond0, int cond1,
                                    int *err);

/* The Hermite bicubic surface whose position, u and v partials and twist
 * at grid point (i, j) (the point of row j, column i of the four grids of
 * equal shape) are those of P, Pu, Pv and Puv at (uknots[i], vknots[j]);
 * nu and nv are not used (P gives the counts), dim is the dimension of the
 * points.  Interior knots have multiplicity 2.  *err = 0 on success; 1 a
 * grid is missing or empty, the grids differ in shape, a knot array is
 * missing or dim does not fit the grids; 2 a Hermite interpolation failed
 * (fewer than two points along a direction, knots not increasing or not
 * finite); 3 memory ran out.  Null unless *err is 0. */
KS_API ks_surface *ks_srf_hrm_cub(ks_sp_array *P, ks_sp_array *Pu, ks_sp_array *Pv,
                                  ks_sp_array *Puv, double *uknots, double *vknots, int nu,
                                  int nv, int dim, int *err);

/* The Hermite bicubic approximation of the 3-D surface srf: positions,
 * partials and twists sampled at its knots and at ku (kv) equally spaced
 * parameters inside every non-empty u (v) span.  Null for a null surface,
 * one that is not 3-D, negative ku or kv, a failing evaluation, or when
 * memory runs out. */
KS_API ks_surface *ks_srf_hrm_knot(ks_surface *srf, int ku, int kv);

KS_END_DECLS

#endif
