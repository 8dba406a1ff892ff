/* Where a 3-D curve crosses the edges of a face, and whether a parameter
 * point lies in a face's active region.
 *
 * Not available in this build: ks_crv_x_bnds answers its failure (the edge
 * intersector is not part of it yet); ks_dbl_cvxbnd frees rings of crossing
 * records.  ks_bnd_active lives with the point/face classification. */
#ifndef KS_TOPOLOGY_FACE_CROSSINGS_H
#define KS_TOPOLOGY_FACE_CROSSINGS_H

#include "object/core/api.h"
#include "topology/topology_records.h"
#include "topology/point_face_classification.h"

KS_BEGIN_DECLS

struct ks_curve;

/* One crossing of a curve with a face edge; a member of a ring. */
typedef struct ks_cvxbnd {
    struct ks_cvxbnd *next, *prev;
    double t; /* the curve's parameter at the crossing */
} ks_cvxbnd;

/* Error code of ks_crv_x_bnds while the edge intersector is not available. */
#define KS_CRV_X_BNDS_NOT_AVAILABLE 1

/* The ring of crossings of crv3d with the face's edge curves (tolerance tol
 * plus each edge's own), sorted by curve parameter.  In this build: null
 * with *err = KS_CRV_X_BNDS_NOT_AVAILABLE. */
KS_API ks_cvxbnd *ks_crv_x_bnds(ks_face *face, struct ks_curve *crv3d, double tol, int *err);
/* Frees a ring of crossing records allocated with ks_al_mem and nulls the
 * caller's pointer; null does nothing. */
KS_API void ks_dbl_cvxbnd(ks_cvxbnd **ring);

KS_END_DECLS

#endif
