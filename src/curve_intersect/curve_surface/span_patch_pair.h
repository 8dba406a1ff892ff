/* The work record of one curve span against one surface bispan, handed from
 * the tree descent of curve/surface intersection to the span/patch engine
 * and its finishing steps. */
#ifndef KS_CURVE_INTERSECT_SPAN_PATCH_PAIR_H
#define KS_CURVE_INTERSECT_SPAN_PATCH_PAIR_H

#include "core/api.h"
#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/trees/span_record.h"
#include "curve_intersect/trees/patch_record.h"

KS_BEGIN_DECLS

/* A plain record built on the caller's side; it owns nothing but its ring. */
typedef struct ks_biplyd {
    double eps;          /* tolerance of this pair (KS_tol_dist included) */
    ks_ply *ply;         /* the curve span */
    ks_biply *biply;     /* the surface bispan */
    ks_csxd_eps *csxd0;  /* first record of the pair's ring, null at the start */
} ks_biplyd;

KS_END_DECLS

#endif
