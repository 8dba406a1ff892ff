/* Closest point on a surface from a start value or globally, corrected at
 * seams and reported against singular (pole) sides. */
#ifndef KS_MAPPING_SURFACE_CLOSEST_POINT_MAP_H
#define KS_MAPPING_SURFACE_CLOSEST_POINT_MAP_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

struct rma_clspt_srf_rec;

/* A search of the record's surface for the point nearest P: writes the
 * (u, v) found into uv and answers non-zero on success. */
typedef int (*rma_clspt_srf_fn)(struct rma_clspt_srf_rec *rec, const double *P, double uv[2]);

/* The closest-point callback record.  Both searches receive the record
 * itself, so a caller may embed it as the first member of a larger record
 * of its own and reach its own fields from the callbacks.  Nothing in it is
 * owned; it usually lives on the caller's stack.
 *   uv_clspt   local search from the (u, v) in uv
 *   xyz_clspt  global search; the incoming uv is not read
 *   srf        the surface, whose domain, forms and pole flags are read */
typedef struct rma_clspt_srf_rec {
    rma_clspt_srf_fn uv_clspt;
    rma_clspt_srf_fn xyz_clspt;
    ks_surface *srf;
} rma_clspt_srf_rec;

/* The point of srf nearest the 3-D point P, with the default searches: the
 * local Newton foot iteration over the whole domain from uv when use_start
 * is positive, else (or when it fails) the global search.  uv is in/out.
 * Answers as rma_clspt_srf_guts. */
KS_API int rma_clspt_srf(ks_surface *srf, const double *P, int use_start, double uv[2]);

/* The same with the caller's searches.  With use_start > 0 the local
 * search runs first from uv, on the surface with both forms set to open
 * (callbacks must not rely on the stored forms; both are restored as soon
 * as the local search returns, so the search must return - it must not
 * leave by a long jump - and one that wants to give up returns 0); when it
 * fails, or without a start value, the global search runs with the forms as
 * stored.  In a closed direction an answer within 0.01 of the domain of one
 * end, more than 0.6 of the domain away from the start value, moves to the
 * other end (the same seam point).  A parameter within the knot tolerance
 * of the domain's width from a domain edge is set onto the edge, u before v,
 * at most one of each pair of edges.
 *
 * Answers 0 found; on a singular (collapsed) side, within the absolute knot
 * tolerance: 1 u-minimum, 2 v-maximum, 3 u-maximum, 4 v-minimum (the first
 * that holds, in that order); -1 failure: null arguments, a record without
 * surface or global search, a P that is not finite, a domain that cannot
 * be read or is empty, or no search answered with finite parameters.  A
 * local search answering parameters that are not finite counts as failed.
 * uv holds the last values written. */
KS_API int rma_clspt_srf_guts(rma_clspt_srf_rec *rec, const double *P, int use_start,
                              double uv[2]);

KS_END_DECLS

#endif
