/* Splitting one-patch Bezier surfaces and combining control nets. */
#ifndef KS_SURFACE_SURFACE_SPLIT_H
#define KS_SURFACE_SURFACE_SPLIT_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Splits a one-patch clamped Bezier surface at u = t by de Casteljau
 * subdivision of every row: left receives the part before t, the patch
 * keeps the part after it.  For a patch of type 104 (KS_BEZIER01) t is a
 * fraction of the u domain.  A domain shorter than KS_tol_knot2 splits at
 * fraction 0.  left must be a one-patch clamped surface of the patch's
 * degrees and point size prepared by the caller; it takes the patch's
 * dimension, rational flags and v knots and the range [u start, t].  Points
 * stored as coordinates and weight are subdivided in homogeneous form.  A
 * procedural patch is split by ks_Bezs_prc_spl.  Both boxes are marked stale
 * and the derived data of both cleared.  Nothing is changed for a null
 * patch, a non-finite t, a patch that is not a clamped one-patch surface or
 * a left of another shape. */
KS_API void ks_Bezs_spl_u(ks_surface *bez, double t, ks_surface *left);
/* The same in v. */
KS_API void ks_Bezs_spl_v(ks_surface *bez, double t, ks_surface *left);
/* Splits a procedural one-patch Bezier surface at t, in u for dir 0 and in
 * v otherwise, as ks_Bezs_spl_u / ks_Bezs_spl_v do, then gives dst a copy of
 * the procedural record (sharing its owner and data) and moves both control
 * nets onto the exact surface.  1 when srf is not procedural (nothing done);
 * 0 when split; -1 when the shapes do not allow the split, a control net
 * cannot be refreshed or memory runs out: srf is then as it was, dst holds
 * no derived data. */
KS_API int ks_Bezs_prc_spl(ks_surface *srf, int dir, double t, ks_surface *dst);

/* A new surface with S's knots, weights and structure whose control points
 * are a S + b T on the dim coordinates: the combination a S(u,v) + b T(u,v)
 * when T shares S's knots (and weights when rational).  Forms and pole flags
 * are recomputed, the box is stale and no derived data is carried; an
 * analytic type code becomes 0.  Null for a null operand, a non-finite
 * coefficient, operands of different dimension, degrees, span counts or
 * rational storage, nets that do not walk together, or when memory runs
 * out. */
KS_API ks_surface *ks_srf_linear_comb(double a, ks_surface *S, double b, ks_surface *T);

KS_END_DECLS

#endif
