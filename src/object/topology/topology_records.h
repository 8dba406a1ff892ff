/* Records of the boundary representation: trimming edges, boundaries, faces,
 * shells, parts and assemblies.  Each begins with its class id. */
#ifndef KS_TOPOLOGY_TOPOLOGY_RECORDS_H
#define KS_TOPOLOGY_TOPOLOGY_RECORDS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_mmbox;
struct ks_curve;
struct ks_surface;
struct ks_sub_str;
struct ks_boundary;
struct ks_face;
struct ks_shell;
struct ks_part;
struct ks_assembly;

/* A trimming edge: a parameter-space curve of the face's surface paired with
 * a 3-D curve that it shares with its twin in the neighbouring face. */
typedef struct ks_tedge {
    ks_class_id id; /* 25 */
    struct ks_tedge *next, *prev; /* ring of the edges of one boundary */
    struct ks_boundary *owner;
    struct ks_curve *edge; /* owned 3-D curve, or null when the twin holds it */
    double e_tol;
    int revedge; /* 1: the 3-D edge runs against the pedge (parameter -t) */
    int gcon;    /* continuity with the twin: -1 unknown, -2 .. 2 */
    struct ks_curve *pedge; /* owned 2-D curve in the surface's parameter plane */
    int mono;               /* 1 once prepared for trimming */
    double pe_tol;
    struct ks_tedge *twin;
} ks_tedge;

/* An outer or inner loop of trimming edges. */
typedef struct ks_boundary {
    ks_class_id id; /* 26 */
    struct ks_boundary *next, *prev; /* ring of the boundaries of a face */
    struct ks_face *owner;
    int btype; /* 0 outer, 1 inner, -1 not yet classified (a pool loop or a
                * boundary segment whose ends are apart) */
    ks_tedge *te0;
    struct ks_mmbox *box; /* 2-D */
} ks_boundary;

/* A trimmed surface. */
typedef struct ks_face {
    ks_class_id id; /* 27 */
    struct ks_face *next, *prev; /* ring of the faces of a shell */
    struct ks_shell *owner;
    struct ks_surface *srf; /* owned */
    int flipnorm;           /* 1: the face normal is the surface's negated */
    int ftype;
    struct ks_sub_str *sub; /* derived data */
    ks_boundary *ob;        /* outer boundary, first of the ring */
    struct ks_mmbox *box;
} ks_face;

/* A ring of faces, open or closed. */
typedef struct ks_shell {
    ks_class_id id; /* 28 */
    struct ks_shell *next, *prev; /* ring of the shells of a part */
    struct ks_part *owner;        /* the part */
    int outer;                    /* 0 open, 1 or -1 closed */
    ks_face *face0;
    struct ks_mmbox *box; /* 3-D */
} ks_shell;

/* A ring of shells. */
typedef struct ks_part {
    ks_class_id id; /* 29 */
    struct ks_part *next, *prev; /* ring of the parts of an assembly */
    struct ks_assembly *owner;
    ks_shell *oshell; /* first shell of the ring */
} ks_part;

/* A ring of parts. */
typedef struct ks_assembly {
    ks_class_id id; /* 30 */
    ks_part *part0;       /* first part of the ring */
    struct ks_mmbox *box; /* 3-D */
} ks_assembly;

KS_END_DECLS

#endif
