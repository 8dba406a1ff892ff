/* Intersection of a curve with a surface within a tolerance: analytic
 * surfaces span by span in closed form, all others by the tree descent; the
 * points, ordered along the curve, go to the header's ring. */
#ifndef KS_CURVE_INTERSECT_CURVE_SURFACE_CROSSINGS_H
#define KS_CURVE_INTERSECT_CURVE_SURFACE_CROSSINGS_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/intersection/curve_intersection_records.h"
#include "curve_intersect/trees/box_tree.h"

KS_BEGIN_DECLS

/* ks_x_crv_srf_dat(hdr, err, NULL, NULL). */
KS_API int ks_x_crv_srf_eps(KS_XCS_HEADER *hdr, int *err);

/* Intersects hdr->crv with hdr->srf within hdr->eps, adding the points to
 * hdr's ring (records already there take part in merging) and marking the
 * curve's ends.  crvtree / srftree: optional addresses of box trees over the
 * curve's spans and the surface's bispans, used by the general route only;
 * a NULL tree there is built and stored, a tree there is used, and either
 * stays with the caller (freed by ks_scv_tr_del / ks_spa_tr_del).  *err 0;
 * 1 when a closed-form span case failed, 2 when the general stage failed;
 * the points found before stay.  Nothing happens (err 0) for a null header,
 * curve or surface, or when the two objects lie apart.  Returns *err, 0 for
 * a null err. */
KS_API int ks_x_crv_srf_dat(KS_XCS_HEADER *hdr, int *err, ks_box_tr **crvtree,
                            ks_box_tr **srftree);

/* The closed-form route for one spline bs of hdr->crv against the analytic
 * surface hdr->srf: each span in turn as a one-span Bezier spline.  *err 1
 * when any span's case failed (the other spans still run).  bs's span cursor
 * ends on its first span.  Returns 0. */
KS_API int ks_x_bs_srf_spec_eps(ks_spline *bs, KS_XCS_HEADER *hdr, int *err);

KS_END_DECLS

#endif
