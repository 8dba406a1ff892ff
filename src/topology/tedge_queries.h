/* Queries on trimming edges. */
#ifndef KS_TOPOLOGY_TEDGE_QUERIES_H
#define KS_TOPOLOGY_TEDGE_QUERIES_H

#include "object/core/api.h"
#include "topology/topology_records.h"

KS_BEGIN_DECLS

/* The face of the trimming edge's loop; null for a null edge or an edge
 * without loop. */
KS_API ks_face *ks_face_of_te(const ks_tedge *te);

/* The parameter-space curve (pedge) of the trimming edge; null for a null
 * edge or an edge without one. */
KS_API struct ks_curve *ks_pedge_of_te(const ks_tedge *te);

/* 0, or the side of the surface's domain on which the trimming edge is a
 * degenerate edge: 1 v-min, 2 u-max, 3 v-max, 4 u-min.  Only an edge with
 * neither 3-D curve nor twin, on a face with a surface, whose pedge is one
 * straight one-span 2-D spline can be one.  With strict set, the pedge must
 * also run with the natural parametrisation of that side (first knot to last
 * on sides v-min and u-max, last to first on v-max and u-min).  On a
 * non-zero answer the surface point of the side (the pole) goes into P when
 * P is given; the surface's span hint is reset to its first node. */
KS_API int ks_q_te_sing(const ks_tedge *te, int strict, double *P);

KS_END_DECLS

#endif
