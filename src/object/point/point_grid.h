/* Point grids: class KS_SP_ARRAY and its cells.
 *
 * A grid is nv rows of nu points of one dimension, the input of the surface
 * interpolation and blending constructions.  Each point lives in a cell,
 * ks_spoint, linked to its four neighbours.  Rows are stored bottom to top
 * and a row's points in order of rising u, so point (i, j) is reached from
 * sp1 by j steps along vnext and i steps along unext.  The same cell record
 * carries the triangles of surface derivatives that the evaluators fill over
 * caller arrays; there cell (i, j) holds the derivative of order i in u and
 * j in v.
 *
 * Object-file body: int dim, int nu, int nv (each >= 1), then nv rows of nu
 * points of dim doubles from sp1 upwards, then the box record with dim
 * coordinates (dimension 0 when there is none). */
#ifndef KS_OBJECT_POINT_GRID_H
#define KS_OBJECT_POINT_GRID_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_mmbox;

/* A grid cell.  Links that would leave the grid are null. */
typedef struct ks_spoint {
    struct ks_spoint *unext; /* rising u: next cell of the row */
    struct ks_spoint *uprev; /* falling u */
    struct ks_spoint *vnext; /* rising v: the cell of the next row */
    struct ks_spoint *vprev; /* falling v */
    double *P;               /* the grid's dim coordinates, owned by the cell */
} ks_spoint;

/* A grid object, class id 10.  Sound when nu and nv are both positive or
 * both 0, every link is mirrored by its neighbour's opposite link and the
 * links at the four sides are null. */
typedef struct ks_sp_array {
    ks_class_id id;       /* 10 */
    int dim;              /* coordinates of every point */
    int nu;               /* points in a row (along u) */
    int nv;               /* rows (along v) */
    ks_spoint *sp1;       /* left end of the bottom row; null when empty */
    ks_spoint *spn;       /* right end of the top row; null when empty */
    struct ks_mmbox *box; /* cached box of the points, null until asked for */
} ks_sp_array;

/* ------------------------------------------------------------------- cells */

/* A new cell holding P (taken over, not copied), linked both ways to each
 * given neighbour (any may be null).  Null when memory runs out; P then
 * stays the caller's. */
KS_API ks_spoint *ks_bld_spt(ks_spoint *unext, ks_spoint *uprev, ks_spoint *vnext,
                             ks_spoint *vprev, double *P);
/* Unhooks the cell (joining its u neighbours to each other and its v
 * neighbours to each other), frees its dim coordinates and the cell and nulls
 * *sp; nothing for a null address or pointer. */
KS_API void ks_db_spt(ks_spoint **sp, int dim);
/* A linked grid of nu x nv cells of dim zero coordinates (no coordinates for
 * dim <= 0); answers the first cell of the bottom row.  Null when nu or nv
 * is 0 or negative, or when memory runs out (nothing is then kept). */
KS_API ks_spoint *ks_bld_spt_n(int nu, int nv, int dim);
/* Frees a whole sound grid from its first cell, walking right along the
 * bottom row, up, left along the next row, up, and so on.  *sp is left as it
 * was: it then refers to freed storage and must be discarded. */
KS_API void ks_db_spt_blk(ks_spoint **sp, int dim);

/* ------------------------------------------------------------------- grids */

/* A new grid of nu x nv points of dim zero coordinates, sp1 its first cell
 * and spn its far corner, no box.  With nu or nv 0 (or negative) the grid
 * has no cells.  Null when memory runs out. */
KS_API ks_sp_array *ks_bld_sp_ary(int nu, int nv, int dim);
/* ks_delete of the grid. */
KS_API void ks_db_sp_ary(ks_sp_array **ary);

KS_API ks_class_record *ks__register_SP_ARRAY_ID(ks_class_record **registry);

KS_END_DECLS

#endif
