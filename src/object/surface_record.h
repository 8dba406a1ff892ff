/* The surface record: a tensor-product B-spline surface on a grid of nodes
 * linked in four directions.  Every node of a column shares the column's u
 * knot and every node of a row the row's v knot; equal knots of adjacent
 * columns (rows) share one stored value. */
#ifndef KS_OBJECT_SURFACE_RECORD_H
#define KS_OBJECT_SURFACE_RECORD_H

#include "object/api.h"
#include "object/class_registry.h"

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

KS_END_DECLS

#endif
