/* Result records of face/face intersection: for each face a ring of records
 * of the new trimming edges that lie on it. */
#ifndef KS_BOOLEAN_FACE_INTERSECTION_RECORDS_H
#define KS_BOOLEAN_FACE_INTERSECTION_RECORDS_H

#include "object/core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_tedge;
struct ks_face;

/* A new trimming edge with what is known of its two ends; a ring member. */
typedef struct ks_tedl {
    struct ks_tedl *next, *prev;
    int V_id0, V_id1;
    int eonf0, eonf1;
    struct ks_tedge *te; /* the new trimming edge, owned */
    int ff_tan0, ff_tan1;
    int lhs, rhs;
    struct ks_tedge *ote0; /* the existing edge end 0 lies on, or null */
    double t0;
    double uv0[2];
    struct ks_tedge *ote1; /* the same for end 1 */
    double t1;
    double uv1[2];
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
