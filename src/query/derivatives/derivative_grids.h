/* Derivative grids of quantities derived from surfaces: sums, cross
 * products, squared lengths, square roots, quotients, unit vectors and
 * offsets, each to given orders in u and v, and the inverse of a plane map.
 *
 * A vector grid is a triangle of ks_spoint cells as the surface evaluators
 * fill it: cell (i, j), reached by i steps along unext and j along vnext,
 * holds d^(i+j) / du^i dv^j of a vector of dim coordinates.  A grid to the
 * orders (nu, nv) has the cells with i <= nu, j <= nv and
 * i + j <= max(nu, nv).
 *
 * A scalar grid is an array of row pointers: f[i][j] is d^(i+j) f / du^i dv^j
 * (row i the u-order).  A cell table is an array of 25 pointers to the
 * cells' coordinates, entry [5 i + j] for cell (i, j).
 *
 * Orders run from 0 to 4 in each parameter (the local grids are 5 x 5);
 * every function writes nothing for an order outside that range, and those
 * with an error flag then report it as they report their other failures
 * (location 2).  Nothing here allocates. */
#ifndef KS_QUERY_DERIVATIVE_GRIDS_H
#define KS_QUERY_DERIVATIVE_GRIDS_H

#include "core/api.h"
#include "object/point/point_grid.h"

KS_BEGIN_DECLS

/* Highest order per parameter the grid functions take. */
#define KS_D2_MAX_ORDER 4

/* Fills tab[5 i + j] with the coordinates of the grid's cell (i, j) for
 * i <= nu, j <= nv, i + j <= max(nu, nv); other entries are left alone. */
KS_API void ks_set_spt_ary(const ks_spoint *S, double **tab, int nu, int nv);

/* out = A + b B, cell by cell.  out may be A or B. */
KS_API void ks_D2_ApbB(const ks_spoint *A, double b, const ks_spoint *B, ks_spoint *out, int nu,
                       int nv, int dim);

/* Grid of the cross product A x B of 3-D vectors (Leibniz rule).  out may
 * be A or B. */
KS_API void ks_D2_AxB(const ks_spoint *A, const ks_spoint *B, ks_spoint *out, int nu, int nv);

/* Scalar grid f of A.A, A of dim coordinates. */
KS_API void ks_D2_len2(const ks_spoint *A, double **f, int nu, int nv, int dim);

/* Scalar grid g = sqrt(f); g may be f.  When f[0][0] is below KS_tol_mach
 * (or not a number) the error hook is called (routine 4195, location 1,
 * kind 904) and g is not written. */
KS_API void ks_D2_sqrt(double **f, double **g, int nu, int nv, int *err);

/* Grid of A / f, A of dim coordinates and f a scalar grid; out may be A.
 * When |f[0][0]| < (|A(0, 0)|_1 + KS_tol_mach) KS_tol_mach (or f[0][0] is
 * not a number) the error hook is called (routine 4191, location 1,
 * kind 904) and out is not written. */
KS_API void ks_D2_Adf(const ks_spoint *A, double **f, ks_spoint *out, int nu, int nv, int dim,
                      int *err);

/* Grid of the unit vector A / |A|; out may be A.  A vanishing A is reported
 * by the square root (routine 4195) and out is not written. */
KS_API void ks_D2_unit(const ks_spoint *A, ks_spoint *out, int nu, int nv, int dim, int *err);

/* Grid to the orders (nu, nv) of the offset S + d' N of the 3-D surface
 * whose grid S holds the orders (nu + 1, nv + 1), N = unit(Su x Sv) and
 * d' = -d when flag is non-zero, else d.  out may be S (its cells of the
 * orders (nu, nv) are then replaced).  A degenerate normal is reported as by
 * ks_D2_unit and out is not written. */
KS_API void ks_D2_off(const ks_spoint *S, double d, int flag, ks_spoint *out, int nu, int nv,
                      int *err);

/* First derivatives of the inverse (u, v)(x, y) of the plane map
 * F(u, v) = (x, y) from F's grid (first order, two or more coordinates):
 * out->unext receives (u_x, v_x), out->vnext (u_y, v_y).  1, writing
 * nothing, when F_u and F_v are exactly parallel; else 0. */
KS_API int ks_D2_inv1(const ks_spoint *F, ks_spoint *out);

/* ks_D2_inv1, then the second derivatives of the inverse from F's grid to
 * order 2 into the (2, 0), (1, 1), (0, 2) cells of out (u's in the first,
 * v's in the second coordinate).  1 on any failure (the cells then hold
 * what was written before it), else 0. */
KS_API int ks_D2_inv2(const ks_spoint *F, ks_spoint *out);

/* Second derivatives of the surface seen as a height z over the frame
 * (x along t1, y along t2, z along n) at the grid's point, from its grid to
 * order 2: out[0] = (0, 0, z_yy), out[1] = (0, z_xy), out[2] = (z_xx).  A
 * degenerate frame gives zeros. */
KS_API void ks_der2_srf_tan_fr(const ks_spoint *S, const double *t1, const double *t2,
                               const double *n, double **out);

KS_END_DECLS

#endif
