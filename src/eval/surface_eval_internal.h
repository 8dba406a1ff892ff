/* The patch kernel's workspace and helpers, and the basis-function
 * workspaces of surface evaluation.  Not installed. */
#ifndef KS_EVAL_SURFACE_EVAL_INTERNAL_H
#define KS_EVAL_SURFACE_EVAL_INTERNAL_H

#include "core/api.h"
#include "object/point/point_grid.h"
#include "object/surface/surface_record.h"
#include "object/surface/bispan_workspace.h"

KS_BEGIN_DECLS

/* Sizes the workspace for the orders (nu, nv) of the surface: E is the
 * largest of the orders and degrees, width the homogeneous dimension.  0, or
 * -1 for a surface without degrees or dimension, sizes that cannot be
 * counted or a failing ks_alloca hook (the workspace then needs no closing,
 * though closing does no harm). */
int ks__bisp_ws_open(ks_bisp_ws *ws, int nu, int nv, const ks_surface *srf);
/* Releases what ks__bisp_ws_open took from the ks_alloca hook. */
void ks__bisp_ws_close(ks_bisp_ws *ws);

/* Number of derivatives delivered for the orders (nu, nv): (i, j) with
 * i <= nu, j <= nv and i + j <= max(nu, nv). */
int ks__bisp_count(int nu, int nv);

/* Fills the knot windows and the homogeneous table of the patch at the
 * surface's cursor, direct or mirrored in each direction; *mu_mirror and
 * *mv_mirror tell which.  0, or -1 when a node, knot or control point of the
 * patch is missing or the workspace is too small. */
int ks_gather_bisp(double u, double v, ks_surface *srf, ks_bisp_ws *ws, int *mirror_u,
                   int *mirror_v);
/* The patch kernel on an opened workspace: the derivative table (i, j),
 * i <= nu, j <= nv, i + j <= max(nu, nv) of the patch at the cursor into out
 * in kernel order (rows of rising v-order, each by rising u-order); null
 * entries are skipped.  0; -1 when the patch cannot be gathered or the
 * workspace is too small (nothing written), or when the weight at (u, v) is
 * exactly 0 (the homogeneous derivatives are written uncorrected). */
int ks_eval_bisp_ws(double u, double v, int nu, int nv, ks_surface *srf, double **out,
                    ks_bisp_ws *ws);
/* ks_eval_bisp_ws(u, v[j], 0, 0, srf, {P[j]}, ws) for j = 0 .. count-1 on
 * the patch at the cursor, its patch-table entry found once: the same
 * points.  0; -1 as soon as a point fails (the points before it written);
 * 1 for a procedural surface (nothing written: evaluate it point by
 * point). */
int ks_eval_bisp_ws_col(double u, const double *v, int count, ks_surface *srf, double **P,
                        ks_bisp_ws *ws);
/* Collects the point arrays of the grid in kernel order into the
 * workspace's output pointers (cells missing from the grid give null
 * entries), then ks_eval_bisp_ws. */
int ks_eval_bisp_ws_spt(double u, double v, int nu, int nv, ks_surface *srf, ks_spoint *grid,
                        ks_bisp_ws *ws);
/* Rational correction of the homogeneous derivative table: every delivered
 * (i, j) of the orders (nu, nv) becomes the Euclidean derivative.  Groups
 * hold dim coordinates followed by the weight.  0, or -1 when the weight of
 * (0, 0) is exactly 0 (table unchanged). */
int ks_rat_correct2(int nu, int nv, ks_bisp_ws *ws, int dim);
/* The bi-power evaluation on an opened workspace (the coefficients from
 * node0, one patch); results as ks_eval_bisp_ws. */
int ks_eval_bipow_ws(double u, double v, int nu, int nv, ks_surface *srf, double **out,
                     ks_bisp_ws *ws);

/* ------------------------------------------------- basis workspaces */

/* Basis rows of one direction: rows (order + 1) of degree + 1 values. */
typedef struct ks_basis_ws {
    int degree; /* capacity, -1 when empty */
    int order;
    double *block;
    double **rows;
} ks_basis_ws;

/* Table of the rational basis: (order u + 1) x (order v + 1) blocks of
 * (mu + 1) x (mv + 1) values, reached as table[i][j][a][b]. */
typedef struct ks_rbasis_ws {
    int mu, mv, ou, ov; /* capacities, -1 when empty */
    double *block;
    double ****table;
    double ***blocks; /* (ou + 1)(ov + 1) block row pointers */
    double **rows;    /* (ou + 1)(ov + 1)(mu + 1) row pointers */
} ks_rbasis_ws;

/* A new workspace record with every capacity -1 and no arrays; null when
 * memory runs out. */
ks_basis_ws *ks_basis_ws_new(void);
ks_rbasis_ws *ks_rbasis_ws_new(void);
/* 0 when the capacity suffices; otherwise everything is freed and
 * allocated anew for the sizes asked (0, or -1 with every capacity -1 when
 * memory runs out).  A degree of 0 frees the arrays, resets the capacities
 * to -1 and answers -2.  A negative order or degree (or, for the rational
 * workspace, a v degree below 1) answers -1 without change. */
int ks_basis_ws_size(ks_basis_ws *ws, int degree, int order);
int ks_rbasis_ws_size(ks_rbasis_ws *ws, int mu, int ou, int mv, int ov);
/* Free the arrays and the record, and null the pointer. */
void ks_basis_ws_free(ks_basis_ws **ws);
void ks_rbasis_ws_free(ks_rbasis_ws **ws);

/* The release functions registered with ks_ws_log: ks_basis_eval2 and
 * ks_rbasis_eval2_mnth with degree 0. */
void ks_basis_eval2_release(void);
void ks_rbasis_eval2_release(void);

/* The point only where the patch table answers at once: a surface of
 * degree 2 or more each way whose patches the table keeps, (u, v) (after the
 * periodic shift) strictly inside a non-empty patch.  There the point has
 * the bits ks_eval2_0 gives, and the answer is 0 (or -1 on a zero weight).
 * Anywhere else nothing is written and the answer is 2: the caller asks
 * ks_eval2_0.  A bilinear plane patch, and a surface ks_eval2_n evaluates
 * through a registered compact copy, also answer 2. */
int ks_eval_srf_0_inside(double u, double v, ks_surface *srf, double *P);
/* The same for the point and first partials (the bits ks_eval2_1 gives);
 * 2 also when an output is null. */
int ks_eval_srf_1_inside(double u, double v, ks_surface *srf, double *P, double *Su,
                         double *Sv);
/* The same up to the second partials, arguments in total order (the bits
 * ks_eval2_2 gives). */
int ks_eval_srf_2_inside(double u, double v, ks_surface *srf, double *P, double *Su,
                         double *Sv, double *Suu, double *Suv, double *Svv);
/* ks_eval2_n(u, v, srf, 1, nd, out) (nd <= 2, every output of the total
 * order set) of a kernel B-spline surface (class KS_SURFACE) where the
 * patch scheme answers: (u, v) on an edge of the patch the class's walk
 * finds, or a surface the patch table does not serve.  The same bits, the
 * same answer and the same cursor, without the class dispatch and the
 * table's look-up.  Anywhere else (and for a plane, a registered compact
 * copy or a procedural surface) nothing is written, the cursor stays, and
 * the answer is 2: the caller asks ks_eval2_n. */
int ks_eval_srf_n_edge(double u, double v, ks_surface *srf, int nd, double **P);
/* A promise by the calling thread that srf (its grid, knots and points)
 * does not change until the matching ks__patch_trust_close: the patch
 * table then proves a kept patch of srf current once in that time instead
 * of at every evaluation.  Answers are the same bits either way.  A number
 * to hand to ks__patch_trust_close; 0 when nothing was opened (srf null or
 * already trusted, or no room: the patches are then proved as usual). */
unsigned long long ks__patch_trust_open(const ks_surface *srf);
/* Ends the promise opened as number; 0 does nothing. */
void ks__patch_trust_close(unsigned long long number);

KS_END_DECLS

#endif
