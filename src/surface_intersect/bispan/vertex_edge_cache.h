/* The vertex/edge cache of the surface/surface pipeline.
 *
 * Bispans share their edges with their neighbours and their corners with up
 * to three of them, so the results that edge/bispan crossings rest on (a
 * corner of one surface on a bispan or on an edge of the other, an edge
 * crossing an edge of the other) recur.  The cache keeps each of them once,
 * under a key pair ((uA, vA), (uB, vB)) of knot identities: a four-level
 * index whose rings hold u-knots of A, v-knots of A, u-knots of B and
 * v-knots of B.  A key is the address of the surface's stored knot value, so
 * equal knots of one surface (which share one stored double) make one key.
 *
 * Every ring is circular and doubly linked, kept in ascending order of key
 * address; the owner's first-child pointer names the smallest key. */
#ifndef KS_SURFACE_INTERSECT_VERTEX_EDGE_CACHE_H
#define KS_SURFACE_INTERSECT_VERTEX_EDGE_CACHE_H

#include <stdint.h>

#include "core/api.h"
#include "object/intersection/curve_intersection_records.h"
#include "query/point_on/point_on_patch.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

struct ks_xss_ve_va;
struct ks_xss_ve_ub;
struct ks_xss_ve_vb;

/* Bits of the status word q of a VB record: a 2-bit field per result slot,
 * 0 not yet computed, 1 computed (the slot may then be null: no point).
 * Field shift of each slot. */
#define KS_XSS_VE_Q_VASB 0                          /* VAonSB */
#define KS_XSS_VE_Q_VBSA 2                          /* VBonSA */
#define KS_XSS_VE_Q_VAEB(d) (4 + 2 * (d))           /* VAonEB[d] */
#define KS_XSS_VE_Q_VBEA(d) (8 + 2 * (d))           /* VBonEA[d] */
#define KS_XSS_VE_Q_EAEB(dA, dB) (12 + 4 * (dA) + 2 * (dB)) /* EAxEB[dA][dB] */
#define KS_XSS_VE_Q_EBEA(dB, dA) (20 + 4 * (dB) + 2 * (dA)) /* EBxEA[dB][dA] */

/* A u-knot of surface A; its ring hangs on the root. */
typedef struct ks_xss_ve_ua {
    void *owner;                    /* the root */
    struct ks_xss_ve_ua *prev, *next;
    const double *knot;             /* the stored knot value (the key) */
    struct ks_xss_ve_va *va0;       /* ring of v-knots of A, smallest key */
} ks_xss_ve_ua;

/* A v-knot of surface A under one u-knot of A. */
typedef struct ks_xss_ve_va {
    ks_xss_ve_ua *owner;
    struct ks_xss_ve_va *prev, *next;
    const double *knot;
    struct ks_xss_ve_ub *ub0;       /* ring of u-knots of B */
} ks_xss_ve_va;

/* A u-knot of surface B under one knot pair of A. */
typedef struct ks_xss_ve_ub {
    ks_xss_ve_va *owner;
    struct ks_xss_ve_ub *prev, *next;
    const double *knot;
    struct ks_xss_ve_vb *vb0;       /* ring of v-knots of B */
} ks_xss_ve_ub;

/* A v-knot of surface B: the record of one key pair with its results.  The
 * direction of an edge (0 along u, 1 along v) picks the slot. */
typedef struct ks_xss_ve_vb {
    ks_xss_ve_ub *owner;
    struct ks_xss_ve_vb *prev, *next;
    const double *knot;
    uint32_t q;                     /* status word, see KS_XSS_VE_Q_* */
    ks_pt_on_srf_res *VAonSB;       /* vertex of A on the bispan of B */
    ks_pt_on_srf_res *VBonSA;       /* vertex of B on the bispan of A */
    ks_pt_on_res *VAonEB[2];        /* vertex of A on an edge of B */
    ks_pt_on_res *VBonEA[2];        /* vertex of B on an edge of A */
    ks_ccxd_eps *EAxEB[2][2];       /* edge of A (first curve) x edge of B, [dA][dB] */
    ks_ccxd_eps *EBxEA[2][2];       /* the same seen from B (B first), [dB][dA] */
} ks_xss_ve_vb;

/* The root of the cache. */
typedef struct ks_xss_ve {
    ks_xss_ve_ua *ua0;              /* ring of u-knots of A, smallest key */
    ks_xss_ve_vb *cur;              /* the record found or made last */
} ks_xss_ve;

/* Frees the whole cache with every result it holds and its root, and nulls
 * *ve; nothing for a null address or cache. */
KS_API void ks_xss_db_ve(ks_xss_ve **ve);

KS_END_DECLS

#endif
