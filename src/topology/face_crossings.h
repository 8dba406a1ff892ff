/* Where a 3-D curve crosses the edges of a face, and whether a parameter
 * point lies in a face's active region.
 *
 * Not available in this build: ks_crv_x_bnds and ks_bnd_active answer their
 * failures (the edge intersector and the ray test are not part of it yet);
 * ks_dbl_cvxbnd frees rings of crossing records. */
#ifndef KS_TOPOLOGY_FACE_CROSSINGS_H
#define KS_TOPOLOGY_FACE_CROSSINGS_H

#include "object/core/api.h"
#include "topology/topology_records.h"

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
/* 1 when (u, v) lies inside the active region of the boundaries (first
 * outer, the rest holes), 0 outside, negative when the ray test fails.  In
 * this build: -1 (the ray test fails), never a definite answer. */
KS_API int ks_bnd_active(double u, double v, ks_boundary *boundaries, int *flag);

KS_END_DECLS

#endif
