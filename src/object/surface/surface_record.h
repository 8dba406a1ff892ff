/* The surface record: a tensor-product B-spline surface on a grid of nodes
 * linked in four directions.  Every node of a column shares the column's u
 * knot and every node of a row the row's v knot; equal knots of adjacent
 * columns (rows) share one stored value. */
#ifndef KS_OBJECT_SURFACE_RECORD_H
#define KS_OBJECT_SURFACE_RECORD_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_mmbox;
struct ks_sub_str;

typedef struct ks_snode {
    struct ks_snode *unext; /* +u neighbour, null on the last column */
    struct ks_snode *uprev;
    struct ks_snode *vnext; /* +v neighbour, null on the top row */
    struct ks_snode *vprev;
    double *Pw; /* control point (dim, + weight when rational); null outside the control region */
    double *u;  /* the column's u knot */
    double *v;  /* the row's v knot */
} ks_snode;

typedef enum ks_stype {
    KS_STYPE_NONE = 0,
    KS_PLANE = 1,
    KS_CYLINDER = 2,
    KS_CONE = 3,
    KS_SPHERE = 4,
    KS_TORUS = 5,
    KS_SRF_REV = 6,
    KS_SRF_TAB_CYL = 7,
    KS_SRF_RULED = 8,
    KS_SRF_GEN_QUAD = 9,
    KS_SRF_C2_CUBIC = 10,
    KS_PLNQUAD = 21,
    KS_TRISRF = 30
    /* 101 .. 105: the power and Bezier codes of ks_ctype */
} ks_stype;

typedef struct ks_surface {
    ks_class_id id; /* 20 */
    int dim;
    int stype;
    int mu, mv;       /* degrees */
    int nu, nv;       /* spans, empty ones included */
    int ratu, ratv;   /* rational flags; a weight in every point when either is set */
    int formu, formv; /* 0 open, 1 closed, 2 periodic */
    int poleu, polev; /* 1 minimum edge collapsed, 2 maximum edge, 3 both */
    ks_snode *node0;  /* corner (umin, vmin), first control node */
    ks_snode *noden;  /* corner (umax, vmax) */
    ks_snode *node;   /* patch cursor */
    struct ks_mmbox *box;
    struct ks_sub_str *sub;
} ks_surface;

/* Doubles in one control point of the surface. */
#define KS_SRF_DIMH(s) ((s)->dim + (((s)->ratu || (s)->ratv) ? 1 : 0))

struct ks_spline;

/* ------------------------------------------------------------ pre-allocation */

/* Host pre-allocation hook: called by ks_bld_srf before it builds a grid with
 * the number of control points (nu + mu)(nv + mv), the number of nodes
 * (nu + 2mu - 1)(nv + 2mv - 1), dimh and the addresses of two block pointers
 * that start null.  A block left non-null is used as one contiguous block:
 * control points are taken from it one after another (dimh doubles each) and
 * nodes one after another, in build order (rows from the bottom, each row
 * from the left).
 *
 * Host blocks stay whole: the kernel never releases a single point or node
 * of one.  When the surface is deleted, each block it was given is handed to
 * the release hook once, as a whole, with its full size (points times dimh
 * doubles, nodes times sizeof(ks_snode)). */
typedef void (*ks_bld_srf_pre_allocate_fn)(int control_points, int nodes, int dimh,
                                           double **point_block, ks_snode **node_block);
KS_API extern ks_bld_srf_pre_allocate_fn ks_bld_srf_pre_allocate;

/* ----------------------------------------------------------------- builders */

/* A surface with its full node grid: control points allocated (uninitialised)
 * at every node with both indices >= 0, every knot pointer null, pole flags
 * 0, no box and no derived data; node0 and the cursor at column 0, row 0,
 * noden at column nu, row nv.  Null for dim, mu or mv below 1, nu or nv below
 * 0, a grid too large to count in an int, or when memory runs out. */
KS_API ks_surface *ks_bld_srf(int dim, int stype, int mu, int mv, int nu, int nv, int ratu,
                              int ratv, int formu, int formv);
/* ks_delete on the surface; the caller's pointer becomes null.  0. */
KS_API int ks_db_srf(ks_surface **srf);
/* A surface of dimension dim with su's degree, spans, rational flag and form
 * in u and sv's in v, and copies of their knot vectors with the same sharing.
 * Control points zero.  Null when either spline is null or memory runs out. */
KS_API ks_surface *ks_bld_srf_uv_bs(int dim, struct ks_spline *su, struct ks_spline *sv);
/* A one-patch surface with knots 0, 1 clamped in both directions. */
KS_API ks_surface *ks_bld_srf_Bez(int dim, int stype, int mu, int mv, int ratu, int ratv,
                                  int formu, int formv);
/* A lone spline (dimension dim, or the surface's for 0) with the surface's u
 * (v) degree, spans, rational flag and form whose knots copy the u (v) knots
 * of the row (column) through node0, shared where the surface shares them.
 * Control points zero.  Null for a null surface, dim < 0 or when memory
 * runs out. */
KS_API struct ks_spline *ks_bld_bs_srf_u(ks_surface *srf, int dim);
KS_API struct ks_spline *ks_bld_bs_srf_v(ks_surface *srf, int dim);

/* Divides *srf at t in u (dir 1) or v (dir 2): *srf keeps [min, t] and
 * *right receives a new surface on [t, max]; the pole flag of that direction
 * is split between them.  At t within the knot tolerance of the start the
 * whole surface moves to *right and *srf becomes null; near the end *right
 * becomes null.  0 on success; -1 for another dir or a surface without a
 * domain, -2 for a null address, -3 when *srf is not a surface, -4 when the
 * right part cannot be made (the surface then stays whole, *right null). */
KS_API int ks_srf_div(double t, int dir, ks_surface **srf, ks_surface **right);
/* Displays the surface's iso-curves and its four boundary curves through the
 * display hooks.  -1 when the domain is missing or any display failed, else
 * the answer of the iso-curve display. */
KS_API int ks_display_srf(ks_surface *srf);

/* ------------------------------------------------------------------- nodes */

/* A node holding the given pointers, linked both ways with each non-null
 * neighbour; null when memory runs out. */
KS_API ks_snode *ks_bld_snode(ks_snode *unext, ks_snode *uprev, ks_snode *vnext,
                              ks_snode *vprev, double *Pw, double *u, double *v);
/* ks_bld_snode with a fresh copy of P (dimh doubles), or no control point for
 * a null P; no knots. */
KS_API ks_snode *ks_bld_snode_Pw(ks_snode *unext, ks_snode *uprev, ks_snode *vnext,
                                 ks_snode *vprev, int dimh, const double *P);
/* Bridges the four neighbours over the node, frees its control point, its u
 * and v values (no sharing test: clear shared pointers first) and the node,
 * and nulls the caller's pointer. */
KS_API void ks_db_snode(ks_snode **node, int dimh);
/* Frees every node of the row (flag non-zero) or column (flag 0) through the
 * node, the node last, with their control points; knots are not freed and
 * the neighbours across are not relinked. */
KS_API void ks_row_snd(ks_snode *node, int flag, int dimh);
/* A fresh u (v) double holding value (the old pointer is overwritten). */
KS_API double *ks_snode_bld_u(ks_snode *node, double value);
KS_API double *ks_snode_bld_v(ks_snode *node, double value);
/* Frees the node's u (v) value and nulls the pointer. */
KS_API void ks_snode_db_u(ks_snode *node);
KS_API void ks_snode_db_v(ks_snode *node);
/* Null the pointers without freeing. */
KS_API void ks_snode_clr_u(ks_snode *node);
KS_API void ks_snode_clr_v(ks_snode *node);
KS_API void ks_snode_clr_uv(ks_snode *node);
/* a shares b's u (v) value; returns it. */
KS_API double *ks_snode_merge_u(ks_snode *a, ks_snode *b);
KS_API double *ks_snode_merge_v(ks_snode *a, ks_snode *b);

/* Registers class KS_SURFACE (id 20, parent KS_POB2). */
KS_API ks_class_record *ks__register_SURFACE_ID(ks_class_record **registry);

KS_END_DECLS

#endif
