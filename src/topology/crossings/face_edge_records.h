/* Records of face/face and trimming-edge/face crossings handed from the
 * intersection routines to the boolean layer.
 *
 * Face/face data of a run: a handle ks_ffxdh holds a ring of face-pair nodes
 * ks_fAfBxd, each holding a ring of crossing records ks_ffxd.
 * Trimming-edge/face data: a handle ks_tefxdh holds a ring of per-edge nodes
 * ks_tefxde, each holding a ring of crossing points ks_tefxdp, each holding a
 * ring of face-hit records ks_tefxd.
 *
 * Every ring is circular and doubly linked through the first two fields
 * (next, prev); a ring of one points to itself; a ring is held by a pointer
 * to one member (its head), null when empty.  A builder given a ring member
 * inserts the new record just before it (a head given stays the head, the
 * new record becomes the last); given null it makes a ring of one.  Records
 * never own the faces, trimming edges or surfaces they name.
 *
 * Side codes of a face hit: 1 the side the face's presented normal points
 * to, -1 the other; 2/-2 the same at a tangential touch; 3 on the face; 4
 * along a boundary edge; 100 not yet classified; 0 none.  Tangency codes:
 * 0 transversal, 1/-1 tangent with equal/opposite normals, 2/-2 coincident
 * with equal/opposite orientation, 11111 not computed.
 *
 * Markers of values not yet computed: 1e20 for coordinates the builder was
 * given no values for, 1e11 for values a producer has still to compute. */
#ifndef KS_TOPOLOGY_FACE_EDGE_RECORDS_H
#define KS_TOPOLOGY_FACE_EDGE_RECORDS_H

#include <stdint.h>

#include "object/intersection/face_intersection_records.h"
#include "core/api.h"
#include "surface_intersect/records/surface_pair_records.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Marker of the builder for coordinates it was given no values for. */
#define KS_TEFX_UNSET 1e20
/* Marker of producers for coordinates and parameters still to compute. */
#define KS_TEFX_TODO 1e11
/* Tangency code not computed. */
#define KS_TEFX_TAN_TODO 11111
/* Side code not yet classified. */
#define KS_TEFX_SIDE_TODO 100

/* A face/face crossing record. */
typedef struct ks_ffxd {
    struct ks_ffxd *next, *prev;
    int V_id0, V_id1;     /* vertex ids on face A's and face B's side */
    double P[3];          /* the 3-D point */
    double D[3];          /* unit direction of the intersection there */
    int dir0, dir1;       /* signed crossing codes; dir0's sign gives D's sense */
    double uvA[2];        /* point on face A's surface */
    double uvB[2];        /* point on face B's surface */
    double duvA[2];       /* D in face A's parameter space */
    double duvB[2];       /* D in face B's parameter space */
    int flagA, flagB;
    ks_tedge *teA, *teB;  /* boundary edges the crossing lies on, or null */
    double tA, tB;        /* parameters on teA and teB */
    int codeA, codeB;     /* signed edge codes */
} ks_ffxd;

/* A face pair with its crossing records. */
typedef struct ks_fAfBxd {
    struct ks_fAfBxd *next, *prev;
    ks_face *fA, *fB;
    ks_ffxd *ffxd; /* owned ring, may be null */
} ks_fAfBxd;

/* Handle of the face/face data of a run. */
typedef struct ks_ffxdh {
    ks_fAfBxd *fAfBxd; /* owned ring, may be null */
} ks_ffxdh;

/* A face met by a trimming edge at a crossing point. */
typedef struct ks_tefxd {
    struct ks_tefxd *next, *prev;
    ks_face *face;      /* the face met */
    double uv[2];       /* the point on the face's surface */
    double N[3];        /* left unset by the builder */
    int tan, tan_twin;  /* tangency with the edge's own and its twin's face */
    int side_in, side_out;
    ks_tedge *bte;      /* boundary edge of the face holding the point, or null */
    double dist;        /* signed distance as the classification left it */
    double bt;          /* parameter on bte's 3-D curve; 1e11 until computed */
} ks_tefxd;

/* A crossing point of a trimming edge with a face. */
typedef struct ks_tefxdp {
    struct ks_tefxdp *next, *prev; /* rising t along one edge */
    ks_xss_sing_pt *sing;  /* owned branch record at a pole, or null */
    int code;              /* classification work code; 0 when finished */
    double P[3];           /* the 3-D point */
    double Q[3];           /* companion vector carried with P */
    double uv[2];          /* on the surface of the edge's own face */
    double uv_twin[2];     /* on the surface of the twin's face */
    double X[6];
    double t;              /* on the edge's 3-D curve (p-curve without one) */
    double s;              /* on the edge's own p-curve */
    double s_twin;         /* on the twin's p-curve; 0 without twin */
    int64_t work;          /* the boolean layer's word */
    ks_tefxd *tefxd;       /* owned ring of face hits */
} ks_tefxdp;

/* A trimming edge with its crossing points. */
typedef struct ks_tefxde {
    struct ks_tefxde *next, *prev;
    ks_tedge *te;
    ks_tefxdp *tefxdp; /* owned ring */
} ks_tefxde;

/* Handle of the trimming-edge/face data of a run. */
typedef struct ks_tefxdh {
    ks_tefxde *tefxde; /* owned ring, may be null */
} ks_tefxdh;

/* Builders.  Each returns the new record, or null when its memory is
 * refused (nothing is then linked into the given ring). */

/* A new KS_XFF_HEADER holding the five values (it takes the two rings). */
KS_API KS_XFF_HEADER *ks_bld_ffxh(ks_face *fA, ks_face *fB, KS_TEDL *nteAdp, KS_TEDL *nteBdp,
                                  double ftol);
/* A KS_TEDL with every field zero or null, linked to itself. */
KS_API KS_TEDL *ks_bld_tedl(void);
/* A handle holding the face-pair ring head (may be null). */
KS_API ks_ffxdh *ks_bld_ffxdh(ks_fAfBxd *head);
/* A face-pair node holding the ring ffxd. */
KS_API ks_fAfBxd *ks_bld_fAfBxd(ks_fAfBxd *member, ks_face *fA, ks_face *fB, ks_ffxd *ffxd);
/* A face/face crossing record; a null vector stores zeros. */
KS_API ks_ffxd *ks_bld_ffxd(ks_ffxd *member, int V_id0, int V_id1, const double *P, const double *D,
                            int dir0, int dir1, const double *uvA, const double *uvB,
                            const double *duvA, const double *duvB, int flagA, int flagB,
                            ks_tedge *teA, ks_tedge *teB, double tA, double tB, int codeA,
                            int codeB);
/* A handle holding the per-edge ring head (may be null). */
KS_API ks_tefxdh *ks_bld_tefxdh(ks_tefxde *head);
/* A per-edge node holding the crossing-point ring tefxdp. */
KS_API ks_tefxde *ks_bld_tefxde(ks_tefxde *member, ks_tedge *te, ks_tefxdp *tefxdp);
/* A crossing point: uv4 holds uv then uv_twin.  A null P or uv4 stores 1e20
 * in every coordinate it stands for; sing null, Q and X zero. */
KS_API ks_tefxdp *ks_bld_tefxdp(ks_tefxdp *member, int code, const double *P, const double *uv4,
                                double t, double s, double s_twin, int64_t work, ks_tefxd *tefxd);
/* A face hit: tan holds tan and tan_twin, side holds side_in and side_out.
 * N and dist are left for the caller (zero); a null uv, tan or side stores
 * zeros. */
KS_API ks_tefxd *ks_bld_tefxd(ks_tefxd *member, ks_face *face, const double *uv, const int *tan,
                              const int *side, ks_tedge *bte, double bt);

/* Destructors; each takes the address of the caller's pointer and nulls it. */

/* Deletes the header through ks_delete (its rings with their trimming edges,
 * never the faces); the result of ks_delete. */
KS_API int ks_db_ffxh(KS_XFF_HEADER **h);
/* Frees every record of the ring at *head from the head on; *head null.
 * Nothing for a null address or an empty ring. */
KS_API void ks_db_ffxdl(ks_ffxd **head);
/* Unlinks the node from its ring, frees its crossing records, then the node.
 * 1 for a null address or node, else 0. */
KS_API int ks_db_fAfBxd(ks_fAfBxd **node);
/* Frees the whole face-pair ring; nothing for an empty ring.  1 for a null
 * address, else 0. */
KS_API int ks_db_fAfBxdl(ks_fAfBxd **head);
/* Frees the face-pair ring, then the handle.  1 for a null address or
 * handle, else 0. */
KS_API int ks_db_ffxdh(ks_ffxdh **h);
/* Unlinks the face hit from its ring and frees it; 0. */
KS_API int ks_db_tefxd(ks_tefxd **rec);
/* Frees the point's branch record and face hits, then unlinks and frees
 * it; 0. */
KS_API int ks_db_tefxdp(ks_tefxdp **pt);
/* Frees every point of the ring (the head last); 0. */
KS_API int ks_db_tefxdpl(ks_tefxdp **head);
/* Frees the node's crossing points, then unlinks and frees it; 0. */
KS_API int ks_db_tefxde(ks_tefxde **node);
/* Frees every per-edge node, then the handle; 0. */
KS_API int ks_db_tefxdh(ks_tefxdh **h);

KS_END_DECLS

#endif
