/* Cutting a surface down to part of its domain, in place. */
#ifndef KS_SURFACE_SUB_SURFACE_H
#define KS_SURFACE_SUB_SURFACE_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Restricts the grid in place to node0 = low and noden = high (nodes of the
 * control region, high above and right of low): the lines beyond the mu - 1
 * (mv - 1) knot lines around them are freed with the knot values only they
 * used, and the control points of the new knot-only lines are freed. */
KS_API void ks_srf_sub_ext(ks_snode *low, ks_snode *high, ks_surface *srf);
/* A new surface holding the sub-grid of nsu x nsv spans that starts at the
 * surface's cursor (a node of the control region), with copies of its
 * control points and knot values shared as the source shares them; pole and
 * form flags computed for the copy.  Null when the sub-grid does not lie
 * inside the grid, nsu or nsv is below 1, a knot is missing or not finite,
 * or memory runs out. */
KS_API ks_surface *ks_srf_sub_copy(int nsu, int nsv, ks_surface *srf);
/* A new surface on the parameter box [uv0, uv1] clipped to the domain, the
 * cut ends clamped exactly at the box.  Only the cursor of the source
 * changes.  Null when the box, before or after clipping, is thinner than
 * KS_tol_knot in u or v, has a value that is not finite, or memory runs
 * out. */
KS_API ks_surface *ks_srf_sub_uvbox(const double *uv0, const double *uv1, ks_surface *srf);
/* Trims the surface in place to the parameter box [uv0, uv1] clipped to its
 * domain: spans outside are dropped and ends that were cut are clamped at
 * the box (at a knot within KS_tol_knot of it) with their form set open; the
 * box is marked stale and derived data dropped.  The pole and form flags
 * are recomputed.  Nothing changes when the box, before or after clipping,
 * is thinner than KS_tol_knot in u or v, has a value that is not finite, or
 * when both cuts fall on one knot. */
KS_API void ks_srf_sub_trim(const double *uv0, const double *uv1, ks_surface *srf);
/* Rebuilds a plane that is a one-span bilinear polynomial patch over the
 * parameter box [uv0, uv1]: the corners move within the plane so that its
 * parametrisation stays, the domain becomes the box, the box is marked
 * stale and derived data dropped.  Nothing for any other surface, a box
 * narrower than KS_tol_dist or values that are not finite. */
KS_API void ks_srf_pln_rebld(ks_surface *srf, const double *uv0, const double *uv1);

KS_END_DECLS

#endif
