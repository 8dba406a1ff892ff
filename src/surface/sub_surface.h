/* Cutting a surface down to part of its domain, in place. */
#ifndef KS_SURFACE_SUB_SURFACE_H
#define KS_SURFACE_SUB_SURFACE_H

#include "object/core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Restricts the grid in place to node0 = low and noden = high (nodes of the
 * control region, high above and right of low): the lines beyond the mu - 1
 * (mv - 1) knot lines around them are freed with the knot values only they
 * used, and the control points of the new knot-only lines are freed. */
KS_API void ks_srf_sub_ext(ks_snode *low, ks_snode *high, ks_surface *srf);
/* Trims the surface in place to the parameter box [uv0, uv1] clipped to its
 * domain: spans outside are dropped and ends that were cut are clamped at
 * the box (at a knot within KS_tol_knot of it) with their form set open; the
 * box is marked stale.  The pole flags are left as they were.  Nothing
 * changes when the box, before or after clipping, is thinner than
 * KS_tol_knot in u or v, or when both cuts fall on one knot. */
KS_API void ks_srf_sub_trim(const double *uv0, const double *uv1, ks_surface *srf);

KS_END_DECLS

#endif
