/* Closest points for repeated queries on one surface through a quad-tree
 * over its bispans.  Each tree node bounds a rectangle of bispans by a 3-D
 * box; for a query point the tree is refined best-first down to the bispans
 * that can hold the closest point (nearest and farthest box distances as
 * lower and upper bounds), and those bispans are solved by the box descent
 * (as_clsp_bisp), nearest bound first.  A kept tree is re-scored for the
 * next point instead of being rebuilt.  The surface must be 3-D and must
 * not change while a tree of it is held. */
#ifndef KS_QUERY_SURFACE_POINT_TREE_H
#define KS_QUERY_SURFACE_POINT_TREE_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A tree node. */
typedef struct as_st {
    double min[3], max[3]; /* box of the covered bispans */
    double dmin;           /* distance from the current point to the box (0 inside) */
    double dmax;           /* distance to the box's farthest point */
    double dom[4];         /* a leaf's bispan domain (umin, vmin, umax, vmax); else 0 */
    int kind;   /* -2 idle (no bispans); -1 not yet split; 0 split, with a child
                 * not a leaf; 1 split, all children leaves; 2 leaf (one bispan) */
    int boxsrc; /* 0 box of the control points; -1 leaf box of its Bezier
                 * patch; 1 leaf whose patch conversion failed */
    int mark;   /* 0 fresh; 1 candidate; 2 selected for the search; 3 holds
                 * the best point found; -1 excluded */
    int nu, nv; /* bispans covered in u and v */
    ks_snode *node; /* the surface node at the first covered bispan */
    struct as_st *parent;
    struct as_st *child[4]; /* low u low v, high u low v, high u high v, low u high v */
} as_st;

/* Closest point of P on srf.  local != 0: the box descent over the whole
 * domain from uv (as_clsp_bisp_it with divisor -1), uv and *dist written on
 * its non-zero answers; its answer.  Otherwise a temporary tree
 * (as_clsp_srf_tree, freed afterwards); its answer. */
KS_API int as_clsp_srf(ks_surface *srf, double *P, int local, double uv[2], int keep,
                       double *dist);

/* as_clsp_srf_tree_nuv with the surface's degrees as sample counts. */
KS_API int as_clsp_srf_tree(ks_surface *srf, double *P, double *dist, as_st **tree, int keep,
                            int reuse, double uv[2]);

/* Closest point of P through the tree *tree, built here when *tree is null
 * (the caller frees it with as_db_st).  keep != 0: *dist holds the caller's
 * bound on entry and only strictly nearer points count; reuse != 0 keeps an
 * existing tree's splits, boxes and bispan domains (re-scored for P), else
 * an existing tree is rebuilt.  A bispan is sampled on a grid twice as
 * fine as the counts max(nu, 1), max(nv, 1) ask (as_clsp_bisp's grid when
 * that would exceed 16 x 16) and descended (as_clsp_bisp_it) from every
 * sample no farther than its grid neighbours (neighbours along the border
 * for border samples), keeping the strictly nearest end.  1 when a point nearer than the
 * bound was found (uv and *dist written); 0 when none (uv unchanged, *dist
 * back to its entry value); -1 (uv and *dist unchanged) for null
 * arguments, a surface that is not 3-D or has no knots, a non-finite P or
 * bound, or when memory runs out: a tree built by this call is then freed
 * and *tree nulled, a caller's tree is left whole and usable. */
KS_API int as_clsp_srf_tree_nuv(ks_surface *srf, double *P, double *dist, int nu, int nv,
                                as_st **tree, int keep, int reuse, double uv[2]);

/* Builds (or, with reuse and a tree, re-scores) the tree for P and refines
 * it, lowering *B to the farthest distance of the nodes selected (with
 * keep != 0 *B starts as given, else as the root's farthest distance).  0;
 * -1 as as_clsp_srf_tree_nuv. */
KS_API int as_st_init(as_st **tree, ks_surface *srf, double *P, double *B, int keep, int reuse);

/* Frees the tree and nulls the caller's pointer; nothing for null. */
KS_API void as_db_st(as_st **tree);

KS_END_DECLS

#endif
