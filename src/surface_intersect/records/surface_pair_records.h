/* Work records of the general surface/surface pipeline.
 *
 * The pipeline cuts both surfaces into bispans, keeps a binary box tree over
 * each surface's bispans (ks_xss_tnode) whose touching leaves are linked to
 * each other (ks_xss_ovref), and files what it finds per pair of touching
 * bispans: the bispan-pair record ks_Hspsp holds a sorted ring of span-A
 * records (ks_xss_spA), each a sorted ring of span pairs (ks_xss_spAspB)
 * with their intersection points (ks_xssd), common normals (ks_cnormd) and
 * inactive points (ks_xss_inact).  Branch records (ks_xss_sing_pt) tell the
 * directions in which an intersection leaves a pole of a surface.
 *
 * Every ring is circular and doubly linked through next and prev; a record
 * alone points to itself; a ring is held by a pointer to one member.  The
 * branch list and the touching-link list are open lists instead (null at
 * both ends).  Only the layouts live here. */
#ifndef KS_SURFACE_INTERSECT_SURFACE_PAIR_RECORDS_H
#define KS_SURFACE_INTERSECT_SURFACE_PAIR_RECORDS_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

struct ks_surface;
struct ks_snode;
struct ks_mmbox;
struct ks_biply;
struct ks_ply;
struct ks_csxd_eps;
struct ks_xss_ve;
struct ks_xss_spA;
struct ks_Hspsp;
struct ks_xss_tnode;

/* A ring member of unsettled content: only its links are known; freed as a
 * plain block. */
typedef struct ks_xss_link {
    struct ks_xss_link *next, *prev;
} ks_xss_link;

/* A common normal of two surfaces: the feet Va on srfA and Vb on srfB whose
 * normals are parallel to Vb - Va. */
typedef struct ks_cnormd {
    struct ks_cnormd *next, *prev;
    void *owner;             /* null or the record that holds it */
    int V_id;                /* vertex id; -1 when blank */
    double Va[3], Vb[3];     /* foot points on srfA and srfB */
    double Na[3], Nb[3];     /* unit normals there */
    double pVa[2], pVb[2];   /* parameters of the feet */
    double uva[2], uvb[2];   /* parameters the search started from */
    struct ks_mmbox *uvboxa; /* 2-D box about pVa in A's parameters, null until made */
    struct ks_mmbox *uvboxb; /* the same about pVb in B's parameters */
    int samedir;             /* 1 when Na . Nb > 0, else 0 */
    double dist;             /* signed gap (Vb - Va) . Na; -1 when blank */
} ks_cnormd;

/* The closed-form common normals of a surface pair. */
typedef struct ks_cnormh {
    int state;          /* -1 no closed form, 0 not yet computed, 1 computed */
    ks_cnormd *cnormd0; /* ring; may be empty also when computed */
} ks_cnormh;

/* A near point of two bispans that is not on a traced run. */
typedef struct ks_xss_inact {
    struct ks_xss_inact *next, *prev;
    struct ks_xss_spAspB *owner; /* its span pair */
    int V_id;
    double Va[3], Vb[3];   /* the points on srfA and srfB */
    double pVa[2], pVb[2]; /* their parameters */
    double dist;           /* |Va - Vb| */
    int cornerA, edgeA;    /* corner or edge (0 .. 3) of A's bispan holding it, -1 none */
    int cornerB, edgeB;    /* the same on B's bispan */
    int singA, singB;      /* non-zero at a singular point of the surface */
    int type;
} ks_xss_inact;

/* One pair of touching bispans; ring sorted by the start knots of nodeB (u
 * ascending, then v ascending). */
typedef struct ks_xss_spAspB {
    struct ks_xss_spAspB *next, *prev;
    struct ks_xss_spA *owner; /* its span-A record */
    struct ks_snode *nodeB;   /* node starting the bispan of srfB */
    ks_xssd *xssd0;           /* ring of intersection points */
    ks_cnormd *cnormd0;       /* ring of common normals */
    ks_xss_link *further0;    /* ring of plain blocks, may stay empty */
    ks_xss_inact *inact0;     /* ring of inactive points */
    ks_xss_link *further1;    /* ring of plain blocks, may stay empty */
} ks_xss_spAspB;
typedef ks_xss_spAspB ks_spAspB;

/* One bispan of srfA with the span pairs it is part of; ring sorted by the
 * start knots of nodeA (u ascending, then v ascending). */
typedef struct ks_xss_spA {
    struct ks_xss_spA *next, *prev;
    struct ks_Hspsp *owner;  /* the bispan-pair record */
    struct ks_snode *nodeA;  /* node starting the bispan of srfA */
    ks_xss_spAspB *spAspB0;  /* ring of its span pairs */
} ks_xss_spA;
typedef ks_xss_spA ks_spA;

/* The bispan-pair record: work record of one pipeline run; owns everything
 * it points to except the surfaces. */
typedef struct ks_Hspsp {
    struct ks_surface *srfA, *srfB;   /* borrowed */
    double eps;                       /* intersection tolerance */
    double ftol;                      /* fitting tolerance */
    ks_xss_spA *spA0;                 /* ring of span-A records */
    struct ks_xss_tnode *treeA;       /* root of srfA's bispan tree */
    struct ks_xss_tnode *treeB;       /* root of srfB's bispan tree */
    struct ks_xss_ve *ve;             /* root of the vertex/edge cache */
    ks_cnormh *cnormh;                /* common-normal header, null until made */
    ks_xssd *xssd0;                   /* intersection points not yet given to a pair */
} ks_Hspsp;

/* A touching link of a bispan-tree leaf: a leaf of the other tree whose box
 * meets this leaf's.  Open list, new links at its front. */
typedef struct ks_xss_ovref {
    struct ks_xss_ovref *next, *prev;
    struct ks_xss_tnode *leaf;     /* the touching leaf of the other tree */
    struct ks_csxd_eps *exbi[4];   /* per side of the own leaf: crossings of its edge
                                      curve with leaf's bispan (owned rings) */
} ks_xss_ovref;

/* A node of a bispan tree; inner nodes and leaves share the layout. */
typedef struct ks_xss_tnode {
    int nu, nv;                     /* spans covered in u and v; 1 and 1 at a leaf */
    int su, sv;                     /* index of the first covered span in u and v */
    struct ks_snode *snode;         /* node starting the first covered bispan */
    int id;                         /* creation number, depth first from 1 */
    int mark;                       /* 1 while the subtree touches the other tree */
    struct ks_xss_tnode *parent;    /* null at the root */
    struct ks_xss_tnode *child[2];  /* null at a leaf */
    struct ks_mmbox *box;           /* 3-D box of the covered part */
    struct ks_biply *bsp;           /* leaf: the bispan's patch record */
    struct ks_ply *edge[4];         /* leaf: edge curves, sides 0 v-min, 1 u-max,
                                       2 v-max, 3 u-min */
    int edge_on[4];                 /* leaf: 1 when this leaf made and owns edge[i] */
    double *corner[4];              /* leaf: corner control points (u0, v0),
                                       (u1, v0), (u1, v1), (u0, v1) */
    ks_xss_ovref *tnode;            /* leaf: first touching link */
} ks_xss_tnode;

/* A branch along which the intersection of srfB with srfA leaves a pole of
 * srfA (or a point that is a pole of both).  Open list. */
typedef struct ks_xss_sing_pt {
    double dir[3];   /* unit 3-D direction leaving the pole */
    double uvA[2];   /* pole point on the singular surface A */
    double uvB[2];   /* the point on the other surface B */
    double duvA[2];  /* unit parameter direction of the branch on A */
    double duvB[2];  /* the same on B */
    double nrmA[3];  /* unit limit normal of A along the branch */
    double nrmB[3];  /* unit normal of B (a limit normal at a pole of B) */
    struct ks_xss_sing_pt *next, *prev;
    int sense;       /* -1, 0, 1: side on which A's cross-direction normal part
                        changes sign */
    int status;      /* 0 blank, 1 single pole, 2 pole of both */
    int degen;       /* 1 when A's cross derivative vanishes (no direction) */
    int root;        /* kind of root giving the branch; 99 at a pole of both */
    int signA[2];    /* opposite signs for a crossing on A */
    int signB[2];    /* the same on B; 99, 99 when not computed */
    int posA[2];     /* position codes of uvA in u and v */
    int posB[2];     /* position codes of uvB in u and v */
} ks_xss_sing_pt;

KS_END_DECLS

#endif
