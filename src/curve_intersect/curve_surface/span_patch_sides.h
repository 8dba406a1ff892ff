/* Side codes and cleaning of the points where one curve span meets one
 * surface patch. */
#ifndef KS_CURVE_INTERSECT_SPAN_PATCH_SIDES_H
#define KS_CURVE_INTERSECT_SPAN_PATCH_SIDES_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/curve_surface/span_patch_pair.h"

KS_BEGIN_DECLS

/* Gives every record of X->csxd0 (sorted by t) its from and to codes by
 * sampling the span X->ply between consecutive runs of records (records
 * whose t lie within KS_tol_knot share their codes): 0 where the curve stays
 * within X->eps of the patch X->biply, -1 / 1 below / above it; at the span's
 * ends -4 for a record exactly at the end knot, 4 for a tangential record on
 * a knot line of the patch, else -3 / 3 from a sample just outside the last
 * record (4 when undecided).  Nothing for an empty ring.  *err 0 on success;
 * 1 when a form of the span or patch cannot be had or an evaluation fails
 * (refused memory): the codes are then left as they were. */
KS_API void ks_biplyd_sides(ks_biplyd *X, int *err);

/* Cleans the ring *ring of the one-span Bezier spline span against the
 * surface srf within eps: middle records of an overlap run are deleted, and
 * of a close pair between which the curve stays on the surface the one with
 * the larger distance goes when the other dominates it (the survivor takes
 * the outer side code).  *ring is set to the ring's first record.  Nothing
 * for a ring of fewer than two records.  0 on success; 1 when an evaluation
 * fails (refused memory): the ring then stays valid, possibly partly
 * cleaned. */
KS_API int ks_ply_biply_clean(ks_spline *span, ks_surface *srf,
                              ks_csxd_eps **ring, double eps);

KS_END_DECLS

#endif
