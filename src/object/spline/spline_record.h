/* The spline record and its chain of knot nodes.
 *
 * A spline of degree m with n spans is a straight, null-terminated chain of
 * n + 2m - 1 knot nodes: m - 1 knot-only nodes, then node0 .. noden .. and
 * m - 1 more, every node from node0 on carrying a control point.  Equal knots
 * share one stored double, so a knot's multiplicity is the length of a run of
 * nodes holding the same pointer.  IGES and most other systems keep two knots
 * more (n + 2m + 1, a clamped end m + 1 times): their vector without its
 * first and last knot is this chain's (object/model/array_layouts.h builds
 * splines and surfaces from such arrays). */
#ifndef KS_OBJECT_SPLINE_RECORD_H
#define KS_OBJECT_SPLINE_RECORD_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_mmbox;
struct ks_sub_str;

typedef struct ks_cnode {
    struct ks_cnode *next; /* null after the last node */
    struct ks_cnode *prev; /* null before the first node */
    double *Pw;            /* control point (dim, + weight when rational); null before node0 */
    double *t;             /* knot value, shared by the nodes of a multiple knot */
} ks_cnode;

/* Special forms of a spline. */
typedef enum ks_ctype {
    KS_CTYPE_NONE = 0,
    KS_LINE = 1,
    KS_PARABOLA = 2,
    KS_CIRCLE = 3,
    KS_ELLIPSE = 4,
    KS_HYPERBOLA = 5,
    KS_C2_CUBIC = 10,
    KS_POWER = 101,
    KS_POWER01 = 102,
    KS_BEZIER = 103,
    KS_BEZIER01 = 104,
    KS_POWER_STD = 105
} ks_ctype;

typedef struct ks_spline {
    ks_class_id id;         /* 11 */
    struct ks_spline *next; /* ring of splines (a curve's); a lone spline points to itself */
    struct ks_spline *prev;
    int ctype; /* ks_ctype */
    int dim;   /* coordinates of a point */
    int m;     /* degree */
    int n;     /* spans between the domain ends, empty ones included */
    int rat;   /* 0 plain; 1 Euclidean + weight; -1 weighted coordinates + weight */
    int form;  /* -2 unknown, 0 open, 1 closed, 2 periodic */
    ks_cnode *node0; /* domain start, first node with a control point */
    ks_cnode *noden; /* domain end, n nodes after node0 */
    ks_cnode *node;  /* span cursor: a hint only */
    struct ks_mmbox *box;
    struct ks_sub_str *sub; /* derived data */
} ks_spline;

/* Doubles in one control point of the spline. */
#define KS_BS_DIMH(bs) ((bs)->dim + ((bs)->rat ? 1 : 0))

/* The full chain with every knot pointer null. */
KS_API ks_spline *ks_bld_bs(int dim, ks_spline *next, ks_spline *prev, int ctype, int m, int n,
                            int rat, int form);
/* The full chain; with a non-zero flag the knots 0 .. n, clamped at both ends
 * (form 2: uniform beyond the ends, each knot in its own double). */
KS_API ks_spline *ks_bld_bs_kn(int dim, ks_spline *next, ks_spline *prev, int ctype, int m, int n,
                               int rat, int form, int flag);
/* An empty spline record (no nodes) linked into the ring given by next and prev. */
KS_API ks_spline *ks_bld_bs_won(int dim, ks_spline *next, ks_spline *prev, int ctype, int m,
                                int n, int rat, int form);
/* A spline with the template's degree, spans and knot vector; template knots
 * within eps of the value that opened a run share that run's double. */
KS_API ks_spline *ks_bld_bskn(const ks_spline *tmpl, int dim, ks_spline *next, ks_spline *prev,
                              int ctype, int rat, int form, double eps);
KS_API int ks_db_bs(ks_spline **bs);
/* Deletes every spline of the ring or chain holding bs. */
KS_API int ks_db_bs_loop(ks_spline **bs);
/* Deletes bs and up to count - 1 of its successors. */
KS_API void ks_db_bs_lpn(ks_spline **bs, int count);

/* Knot nodes. */
KS_API ks_cnode *ks_bld_cnd(ks_cnode *next, ks_cnode *prev, double *Pw, double *t);
KS_API ks_cnode *ks_bld_cnd_Pw(ks_cnode *next, ks_cnode *prev, int dimh, const double *P);
/* Unlinks and frees the node, its control point and its knot, unless a
 * neighbour holds the same knot. */
KS_API void ks_db_cnd(ks_cnode **node, int dimh);
/* Frees the whole chain through the node. */
KS_API void ks_db_cnd_l(ks_cnode **node, int dimh);
KS_API double *ks_cnode_bld_t(ks_cnode *node, double value);
KS_API void ks_cnode_db_t(ks_cnode *node);
KS_API void ks_cnode_clr_t(ks_cnode *node);
KS_API double *ks_cnode_merge_t(ks_cnode *a, ks_cnode *b);
KS_API void ks_cnode_bld_Pw(ks_cnode *node, int dimh, const double *P);
KS_API void ks_cnode_db_Pw(ks_cnode *node, int dimh);

/* Bézier display hook: receives count homogeneous 4-D points of one span. */
typedef int (*ks_display_bez_fn)(int count, double *points);
KS_API ks_display_bez_fn ks_display_bez_set(ks_display_bez_fn hook);
/* The hook's answer, -1 when none is installed. */
KS_API int ks_display_bez(int count, double *points);

/* The G1 rule of the spline check; on at load. */
KS_API void ks_o_check_bs_G1_off(void);
KS_API void ks_o_check_bs_G1_on(void);
KS_API ks_class_record *ks__register_SPLINE_ID(ks_class_record **registry);

KS_END_DECLS

#endif
