/* Where a 3-D curve crosses the edges of a face, and how each piece between
 * two crossings lies: inside the face, along one of its edges, or outside.
 * ks_bnd_active lives with the point/face classification. */
#ifndef KS_TOPOLOGY_FACE_CROSSINGS_H
#define KS_TOPOLOGY_FACE_CROSSINGS_H

#include "core/api.h"
#include "object/topology/topology_records.h"
#include "topology/crossings/point_face_classification.h"

KS_BEGIN_DECLS

struct ks_curve;

/* One crossing of a curve with a face's boundary; a node of a ring ordered
 * by rising curve parameter (the last record's next is the first).  The
 * first record of a ring holds the curve's start parameter and the last its
 * end parameter; the pieces are the spans between consecutive records. */
typedef struct ks_cvxbnd {
    struct ks_cvxbnd *next, *prev;
    double t;           /* parameter on the cut curve */
    double te_t;        /* parameter on the crossed edge's 3-D curve (0 at a bare end) */
    ks_tedge *te;       /* the trimming edge crossed here; null for a bare curve end */
    double dist;        /* distance of the two curves at the crossing (0 at a bare end) */
    int kind;           /* class of the piece from here to the next record:
                         * 0 inside, 1 along an edge, 2 outside */
    ks_boundary *bnd;   /* boundary segment built on that piece, or null; owned */
} ks_cvxbnd;

/* A new record with bnd null.  A null next makes it its own next, a null
 * prev its own prev; given neighbours are linked to it (it goes between
 * prev and next).  Null when memory is refused or a value is not finite. */
KS_API ks_cvxbnd *ks_bld_cvxbnd(ks_cvxbnd *next, ks_cvxbnd *prev, double t, double te_t,
                                ks_tedge *te, double dist, int kind);

/* Frees every record of the ring, first deleting the boundary a record
 * holds, and nulls the caller's pointer; a null address or ring does
 * nothing. */
KS_API void ks_dbl_cvxbnd(ks_cvxbnd **ring);

/* The ring of crossings of the 3-D curve crv with the 3-D curves of the
 * face's trimming edges (tolerance tol plus each edge's e_tol, at least
 * KS_tol_dist), with its two end records, each piece classified (kind).
 * *err is set to 0.  Null with *err set when the curve or the face cannot
 * be used (*err 1), memory is refused (*err 2) or an intersection fails
 * (its flag).  When the closest-point search or the point/face test fails
 * (an uncertain ray solve), the ring comes back classified only up to that
 * piece with *err set (1); the caller frees it with ks_dbl_cvxbnd. */
KS_API ks_cvxbnd *ks_crv_x_bnds(ks_face *face, struct ks_curve *crv, double tol, int *err);

KS_END_DECLS

#endif
