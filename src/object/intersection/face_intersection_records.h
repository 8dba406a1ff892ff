/* Result records of face/face intersection: for each face a ring of records
 * of the new trimming edges that lie on it. */
#ifndef KS_BOOLEAN_FACE_INTERSECTION_RECORDS_H
#define KS_BOOLEAN_FACE_INTERSECTION_RECORDS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_tedge;
struct ks_face;

/* A new trimming edge with what is known of its two ends; a ring member
 * (a lone record points to itself).  The 0 fields describe the start of te
 * as it runs on its own face (the direction of its parameter-space curve),
 * the 1 fields its end. */
typedef struct ks_tedl {
    struct ks_tedl *next, *prev;
    int V_id0, V_id1;    /* vertex ids at the ends; 0 without numbering */
    int eonf0, eonf1;    /* edge-on-face codes of the crossings there; 0 none */
    struct ks_tedge *te; /* the new trimming edge, owned */
    int ff_tan0, ff_tan1; /* tangency codes of the two faces at the ends */
    int lhs, rhs;        /* region codes left and right of the edge */
    struct ks_tedge *ote0; /* existing edge the start lies on, or null; not owned */
    double pe_t0;          /* parameter of the start on ote0's pcurve */
    double t0;             /* parameter of the start on ote0's 3-D edge */
    double tw_t0;          /* parameter on the pcurve of ote0's twin */
    double tw_uv0[2];      /* uv of the start on the twin's face */
    struct ks_tedge *ote1; /* the same for the end */
    double pe_t1;
    double t1;
    double tw_t1;
    double tw_uv1[2];
} KS_TEDL;

/* Face/face intersection result. */
typedef struct ks_xff_header {
    ks_class_id id;            /* 31 */
    struct ks_face *fA, *fB;   /* not owned */
    double ftol;
    KS_TEDL *nteAdp;           /* owned ring: new edges on face A */
    KS_TEDL *nteBdp;           /* owned ring: new edges on face B */
} KS_XFF_HEADER;

KS_END_DECLS

#endif
