/* Parameter-space splines of 3-D edge splines lying on a surface.
 *
 * The surface is cut into its bispans (one Bezier patch per non-empty knot
 * rectangle) held in a grid of cells; the 3-D spline is followed across the
 * cells, each stretch inside one bispan is pulled back onto that bispan's
 * patch, and the stretches, chained end to start, are merged into one uv
 * spline.  A grid is built once per surface and may serve many splines: the
 * cells cache their patches and, for the spline fitted last, the crossings of
 * the spline with their four sides.
 *
 * Sides of a cell: 0 v-min, 1 u-max, 2 v-max, 3 u-min.  Side 0 of a cell is
 * side 2 of its vprev, side 1 is side 3 of its unext, side 2 is side 0 of its
 * vnext and side 3 is side 1 of its uprev.
 *
 * None of these routines calls the error hook.  They change the spline's
 * ring links (restored before they return) and the node cursors of the
 * spline and the surface, so one spline or surface must not be used by two
 * threads at once. */
#ifndef KS_SURFACE_INTERSECT_EDGE_CURVE_PCURVE_H
#define KS_SURFACE_INTERSECT_EDGE_CURVE_PCURVE_H

#include "object/intersection/curve_intersection_records.h"
#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* One cell of the grid: one non-empty bispan of the surface.  Not an
 * object (no class id). */
typedef struct ks_bsxbi {
    struct ks_bsxbi *unext; /* next bispan in u (same v); null on the last column */
    struct ks_bsxbi *vnext; /* next bispan in v (same u); null on the top row */
    struct ks_bsxbi *uprev; /* previous bispan in u; null on the first column */
    struct ks_bsxbi *vprev; /* previous bispan in v; null on the bottom row */
    ks_snode *snode;        /* the bispan's lower-left node, as ks_find_snode names it */
    ks_surface *bez;        /* the bispan as a Bezier patch over its own knot ranges,
                               a temporary patch; null until first needed */
    ks_surface *bez2;       /* a second patch slot, returned with bez */
    int edge_state[4];      /* per side: 0 crossings not computed, 1 computed here
                               (this cell owns edge_x), 2 computed by the neighbour
                               across that side (shared, not owned) */
    ks_ccxd_eps *edge_x[4]; /* per side: ring of crossings of the current spline (s on
                               the spline, t on the side's curve, which runs in the
                               surface parameter, increasing), or null */
} ks_bsxbi;

/* The grid of srf: its lower-left cell, or null for a surface without
 * non-empty bispans or when memory is refused (nothing is left over).
 * Cells are made column by column; each corner is the last node of its run
 * of equal knots. */
KS_API ks_bsxbi *ks_bld_bsxbi(ks_surface *srf);

/* Releases parts of the grid holding *grid (any of its cells).  mode 0:
 * everything (crossing rings owned by cells, patches, cells) and *grid
 * becomes null; mode 1: only the crossing rings (every edge_x null, every
 * edge_state 0; patches stay); mode 2: only the patches (given back to the
 * temporary pool).  Nothing for a null address or grid. */
KS_API void ks_db_bsxbi(int mode, ks_bsxbi **grid);

/* A new uv spline (dimension 2) of the 3-D spline ebs lying on srf within
 * tol, through the grid holding cell grid (built by ks_bld_bsxbi(srf), its
 * crossing rings cleared by ks_db_bsxbi(1, ...) since the last spline
 * fitted through it).  ebs may be a member of a ring; the ring is left as
 * it was.  tol also bounds the side crossings and the point placements of
 * the walk; pb_tol is handed to each pullback.
 *
 * *status: 0 exact (a spline of degree at most 2 on a plane: same knots,
 * control points in plane coordinates), 1 made by pullback piece by piece,
 * -1 no result.  The pieces are merged where they meet; pieces that do not
 * meet in the parameter plane (across the seam of a closed surface) stay
 * apart, so the result may be a ring of splines (free it with
 * ks_db_bs_loop).
 *
 * Null with *status -1 and *err untouched: a start point farther than
 * tol + KS_tol_dist from the surface, a spline the walk cannot follow into
 * a next cell (also a start cell missing from the grid), a failed trim, a
 * degenerate plane, or a pullback that keeps a piece outside pb_tol (the
 * spline does not lie where the walk placed it).  Null with *err set: a
 * called evaluation, closest-point, pole, patch or intersection routine
 * failed (its code, else 1; refused memory included); -1 when a pullback
 * makes nothing; -1 for a null argument, a spline or surface that is not
 * 3-D, or a tolerance, knot or control point that is not finite.  Null
 * with *status 0 for a spline whose domain is a single parameter. */
KS_API ks_spline *ks_pebs_ebs_srf_fit(ks_spline *ebs, ks_surface *srf, ks_bsxbi *grid,
                                      double tol, double pb_tol, int *status, int *err);

/* ks_pebs_ebs_srf_fit through a grid built and released here (always
 * released).  Null when no spline is made: *err as the fit sets it, 1 when
 * the grid cannot be built; the status is not passed on, so a spline that
 * cannot be followed answers null with *err untouched. */
KS_API ks_spline *ks_ebs_to_pebs(ks_spline *ebs, ks_surface *srf, double tol, double pb_tol,
                                 int *err);

/* ---- steps of the walk ---------------------------------------------- */

/* The cell whose corner is snode, reached from cell one neighbour at a
 * time, u first then v, moving towards the target's knots.  Null ("no
 * cell") when a needed neighbour is missing or the target is not reached
 * within as many steps as the grid has columns plus rows (snode is then no
 * corner of the grid), or for a null argument. */
KS_API ks_bsxbi *ks_bsxbi_find(ks_bsxbi *cell, ks_snode *snode);

/* Fills the missing crossing rings of cell (sides in state 0) by
 * intersecting ebs with the cell's side curves within max(tol, KS_tol_dist);
 * a ring is shared with the neighbour across its side.  Borrows the cell's
 * patch when it has none (moving srf's cursor).  *err non-zero on failure
 * (the ring of the failing side is not kept; sides done before stay). */
KS_API void ks_bsxbi_edge_x(ks_spline *ebs, double tol, ks_bsxbi *cell, ks_surface *srf,
                            int *err);

/* The parameter at which ebs next leaves cell after t, read from the
 * cell's crossing rings; HUGE_VAL when there is none. */
KS_API double ks_bsxbi_next_exit(double t, ks_bsxbi *cell);

/* Which of the cells A and B (sharing a side, or one of them null) holds
 * the spline just after parameter t: A, B or null when neither.  *onside
 * becomes 1 when both leave at the same parameter and the spline's point
 * between t and that exit lies on their shared side, else 0. */
KS_API ks_bsxbi *ks_bsxbi_pick(ks_spline *ebs, double t, ks_surface *srf, ks_bsxbi *A,
                               ks_bsxbi *B, double tol, int *onside, int *err);

/* The cell the spline enters at t from the point (u, v) of cell; cell itself
 * with *uncertain 1 when the choice cannot be made safely; null when the
 * spline's direction cannot be mapped into uv or it runs tangent to the
 * surface normal at a side.  tol as in ks_pebs_ebs_srf_fit. */
KS_API ks_bsxbi *ks_bsxbi_step(ks_surface *srf, ks_spline *ebs, double t, double u, double v,
                               ks_bsxbi *cell, double tol, int *uncertain, int *err);

/* ks_bsxbi_step, retried across the seam of a closed surface when the plain
 * step is not certain and (u, v) lies at a closed domain end; a certain
 * wrapped answer writes the wrapped values to *u, *v. */
KS_API ks_bsxbi *ks_bsxbi_step_wrap(ks_surface *srf, ks_spline *ebs, double t, double *u,
                                    double *v, ks_bsxbi *cell, double tol, int *err);

KS_END_DECLS

#endif
