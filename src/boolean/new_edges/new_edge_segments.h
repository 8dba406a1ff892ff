/* The new trimming edges of a boolean filed per face: every pair of faces of
 * the two shells whose boxes meet is intersected, and the new edges of each
 * face are sorted into chains joined end to end at shared vertices. */
#ifndef KS_BOOLEAN_NEW_EDGE_SEGMENTS_H
#define KS_BOOLEAN_NEW_EDGE_SEGMENTS_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A chain of new trimming edges: its records run from tedl0 to tedl1 through
 * their next and prev fields (null at both ends), and so do the trimming
 * edges they hold.  The chains of one face form a null-terminated list.  A
 * chain is closed when tedl0's V_id0 equals tedl1's V_id1. */
typedef struct ks_tesegl {
    struct ks_tesegl *next, *prev;
    KS_TEDL *tedl0; /* first record */
    KS_TEDL *tedl1; /* last record */
} ks_tesegl;

/* One face that receives new trimming edges, with its chains; a ring
 * member.  At most one entry per face; the order carries no meaning. */
typedef struct ks_ftes {
    struct ks_ftes *next, *prev;
    ks_face *face;
    ks_tesegl *tesegl; /* first chain */
} ks_ftes;

/* Intersects every face of shell A with every face of shell B whose box
 * meets its box within 2 KS_tol_dist (face pairs fetched from, or made in,
 * ffxdh) and files the new trimming edges of each face as chains into *lA
 * (faces of A) and *lB (faces of B), both set to null first.  *vid is the
 * run's vertex counter; tol the fitting tolerance.  The host's progress
 * hook is asked once per intersected pair without advancing the count; a
 * request to stop sets *err to 1.  On any failure the function returns at
 * once; what was filed stays in the lists for ks_db_ftes with flag 1. */
KS_API void ks_b_new_te_segs(ks_shell *A, ks_shell *B, ks_ffxdh *ffxdh, int *vid, double tol,
                             ks_ftes **lA, ks_ftes **lB, int *err);

/* Unlinks the chain *seg from its list (its neighbours are joined), frees
 * every record of it, with flag non-zero also the trimming edge each holds,
 * then the chain record; *seg becomes null.  Nothing for a null address or
 * chain. */
KS_API void ks_db_tesegl(ks_tesegl **seg, int flag);

/* Frees every face entry of the ring *list with its chains (ks_db_tesegl
 * with flag); *list becomes null.  Nothing for a null address or list. */
KS_API void ks_db_ftes(ks_ftes **list, int flag);

KS_END_DECLS

#endif
