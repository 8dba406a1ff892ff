/* A non-rational bicubic surface interpolated adaptively from a surface
 * known only through functions: its point, its two first partials and its
 * twist at any (u, v).  The surface interpolates the exact points, the
 * boundary partials and the corner twists on a grid of parameter lines,
 * and the grid is refined locally until the surface meets the exact points
 * within a tolerance at the midpoints of the grid cells.
 *
 * Point chains are chains of ks_cpoint cells; knot chains hold one
 * coordinate per cell.  Each call builds and releases its own refinement
 * grid, so calls may nest. */
#ifndef KS_SURFACE_ADAPTIVE_INTERPOLATION_H
#define KS_SURFACE_ADAPTIVE_INTERPOLATION_H

#include "core/api.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A point function: writes three coordinates for (u, v) into out.  The
 * answers of the point and first-partial functions are ignored; the twist
 * function answers 0 on success or an error code of its own. */
typedef int (*ks_srf_proc_fn)(double u, double v, void *data, double *out);

struct ks_srf_grid_line;

/* A crossing of a u-line and a v-line of the refinement grid. */
typedef struct ks_srf_grid_node {
    struct ks_srf_grid_node *unext, *uprev; /* grid neighbours in u */
    struct ks_srf_grid_node *vnext, *vprev; /* grid neighbours in v */
    struct ks_srf_grid_node *anext_u, *aprev_u; /* active sub-grid in u */
    struct ks_srf_grid_node *anext_v, *aprev_v; /* active sub-grid in v */
    double P[3];                     /* the exact point, made with the node */
    struct ks_srf_grid_line *uline;  /* the u-line through the node */
    struct ks_srf_grid_line *vline;  /* the v-line through the node */
    int state; /* 4 new or failed, 3 to be tested, 2 within tolerance, 1 active */
} ks_srf_grid_node;

/* A line of the grid.  For a u-line (u fixed) end0 and end1 hold the
 * v-partial at (u, vmin) and (u, vmax); for a v-line (v fixed) the
 * u-partial at (umin, v) and (umax, v); value holds the line's parameter.
 * Each is a chain cell whose P points into the record, so linking the cells
 * of the flagged lines in order gives the chains of end partials and knots
 * of the active grid without copying. */
typedef struct ks_srf_grid_line {
    ks_cpoint end0, end1, value;
    double D0[3], D1[3], t;
    int flag; /* set once the line takes part in the interpolation */
} ks_srf_grid_line;

/* The surface through fP with partials fU, fV and twist fUV: uknots and
 * vknots are chains of at least two rising one-coordinate cells with the
 * initial line values (their first and last values are the domain ends);
 * data is passed to the functions; tol (finite, >= 0) is the distance
 * tolerance of the midpoint checks; maxit limits the refinements (0: the
 * initial grid is interpolated without a check).  *niter receives the
 * number of interpolations made.  A new dimension-3 surface (box computed,
 * forms set) with *err 0, or null with *err the first non-zero twist answer
 * (the twists are asked at (umin, vmin), (umax, vmin), (umin, vmax),
 * (umax, vmax)) or the first interpolation error; besides -1 for invalid
 * arguments (null functions, chains or flags, a knot chain of fewer than
 * two values or not rising, a tolerance that is negative or not finite),
 * -2 when memory runs out, -3 when a function gives a value that is not
 * finite.  Nothing is left allocated on failure. */
KS_API ks_surface *ks_srf_proc(ks_srf_proc_fn fP, ks_srf_proc_fn fU, ks_srf_proc_fn fV,
                               ks_srf_proc_fn fUV, ks_cpoint *uknots, ks_cpoint *vknots,
                               void *data, double tol, int maxit, int *niter, int *err);

/* Tensor-product cubic interpolation of the active grid from its first
 * active node grid (the active rows follow anext_v, each row anext_u): su0
 * and su1 are the chains of u-partials at umin and umax over the active
 * v-lines, sv0 and sv1 the v-partials at vmin and vmax over the active
 * u-lines, T00, T10, T01, T11 the twists at (umin, vmin), (umax, vmin),
 * (umin, vmax), (umax, vmax), uknots and vknots the chains of active line
 * values (at least two each), dim (1 .. 3) the coordinates used.  Rows are
 * interpolated first, then the columns of their control points.  A new
 * clamped bicubic surface, or null with *err set: a cubic interpolation's
 * code, or -1 for invalid arguments or chains shorter than the grid, -2
 * when memory runs out; a surface that cannot be assembled is also
 * reported to the error hook (routine 4283). */
KS_API ks_surface *ks_srf_bcub_intp_kn(ks_srf_grid_node *grid, ks_cpoint *su0, ks_cpoint *su1,
                                       ks_cpoint *sv0, ks_cpoint *sv1, const double *T00,
                                       const double *T10, const double *T01, const double *T11,
                                       ks_cpoint *uknots, ks_cpoint *vknots, int dim, int *err);

/* The open non-rational cubic through the n (>= 2) points of the chain
 * points at the n knot values of the chain knots, with end derivatives T0
 * and T1, into *bs: built when *bs is null (n - 1 spans, its knots taken
 * from the chain), otherwise reused as it is (it must be a cubic of
 * dimension dim with n - 1 spans; its knots are kept).  *err 0 on success;
 * -1 for invalid arguments (or a reused spline of another shape), -2 when
 * memory runs out (a spline built here is then freed), 1 or 2 from the
 * solve (a negligible knot interval, a singular system).  With two points
 * the result is the cubic Hermite segment. */
KS_API void ks_bs_cub_intp_kn(ks_spline **bs, ks_cpoint *knots, int n, ks_cpoint *points,
                              const double *T0, const double *T1, int dim, int *err);

/* Copies the exact points (dim coordinates, at most 3) of up to n nodes of
 * an active row, from node along anext_u, into the chain cpt, made with n
 * cells when cpt is null.  Answers the chain; null when it cannot be made or
 * for invalid arguments. */
KS_API ks_cpoint *ks_cpt_spt_row(ks_srf_grid_node *node, ks_cpoint *cpt, int n, int dim);
/* For the chain of up to n splines from bs (along next), copies each one's
 * control point at its node cursor into the chain cpt, made when null with
 * the first spline's dimension.  Answers the chain; null when it cannot be
 * made or for invalid arguments. */
KS_API ks_cpoint *ks_cpt_bsl_col(ks_spline *bs, ks_cpoint *cpt, int n);
/* Copies the spline's control points (with the weight when rational) into
 * the column of surface nodes from snode along vnext.  Nothing for null
 * arguments; stops where the column ends. */
KS_API void ks_snd_bs(ks_spline *bs, ks_snode *snode);

KS_END_DECLS

#endif
