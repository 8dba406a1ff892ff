/* Bounding cakes of bi-Bezier patches: a thin slab around a parallelogram in
 * the tangent plane at the patch's centre that holds every point of the
 * patch; and caps of Bezier curve pieces: a capsule around an axis segment
 * that holds every point of the piece. */
#ifndef KS_CURVE_INTERSECT_BOUNDING_CAKE_H
#define KS_CURVE_INTERSECT_BOUNDING_CAKE_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/surface/bounding_cake.h"

KS_BEGIN_DECLS

/* Fills the cake of the one-span bi-Bezier surface srf: 0, non-zero on
 * failure.  A procedural patch gets the cake of ks_cake_prc_Bez.  Otherwise
 * the frame is that of Su and Sv at the centre of the patch's range (a
 * completed orthonormal frame when they are short or parallel, the
 * coordinate axes when both vanish) and the slab holds every control point,
 * hence every point of the patch; only the coordinates of a rational patch
 * count (one stored weighted is read through a converted pool copy).  bend
 * is 2 beta (1 + g) / ((1 - g^2)(1 - beta) + 2 beta (1 + g)) with g = e1.e2
 * and beta the largest squared sine between a leg of the control net and the
 * tangent plane; 1 when an extent is below 1e-2 KS_tol_dist or the net does
 * not run forward along e1 and e2.  1 (cake untouched) for a null cake or a
 * surface without a patch, or when a weighted patch cannot be copied. */
KS_API int ks_cake_Bez(ks_surface *srf, ks_cake *cake);

/* 1 when the squared distance from P to the cake's parallelogram (the part
 * along N plus the distance within the plane to the parallelogram's nearest
 * point) is at most (tol + half)^2, else 0 (also for a null cake or P).
 * ab, when given, receives the oblique coordinates (a along e1, b along e2,
 * in [0, len1] and [0, len2]) of that nearest point. */
KS_API int ks_q_pt_on_cake(const ks_cake *cake, const double *P, double tol, double ab[2]);

/* A new cap, not initialised; NULL when memory is refused. */
KS_API ks_cap *ks_bld_cap(void);
/* Frees *cap and nulls it; nothing when cap or *cap is null. */
KS_API void ks_db_cap(ks_cap **cap);
/* Copies rad, len, bend and dim coordinates of P0 and D from src into dst
 * (a new cap when dst is null); returns dst.  NULL for a null src, a dim
 * outside 1 to 3 or a refused allocation. */
KS_API ks_cap *ks_cap_copy(const ks_cap *src, ks_cap *dst, int dim);
/* Fills caps[0 .. n-1] for the consecutive intervals [t[i], t[i+1]] of the
 * one-span Bezier spline bs (t holds n + 1 ascending values; a first value
 * at or before the span's start and a last at or after its end take the
 * whole ends).  A procedural spline gets the caps of ks_Bez_caps_prc.  err
 * is cleared first, then (reported through ks_error, routine 5010, kind
 * 904, at the same location): 1 a procedural cap failed, 2 a weight of a
 * piece is below KS_tol_mach10, 3 bs or its dimension (above 3) cannot be
 * capped or n < 1, 4 memory refused.  Caps filled before a failure keep
 * their values, the others are untouched. */
KS_API void ks_Bez_caps(ks_spline *bs, int n, const double *t, ks_cap *caps, int *err);
/* 1 when P lies within tol + rad of the cap's axis segment, else 0. */
KS_API int ks_q_pt_on_cap(const ks_cap *cap, const double *P, double tol, int dim);
/* The distance between two capsules, 0 when they overlap. */
KS_API double ks_d_cap2(const ks_cap *capA, const ks_cap *capB, int dim);

/* A new cake, not initialised; NULL when memory is refused. */
KS_API ks_cake *ks_bld_cake(void);
/* Frees *cake and nulls it; nothing when cake or *cake is null. */
KS_API void ks_db_cake(ks_cake **cake);
/* 1 when the two slabs may come within tol of each other (also when either
 * is null), 0 when they are certainly farther apart. */
KS_API int ks_q_cake_cake(const ks_cake *cakeA, const ks_cake *cakeB, double tol);
/* The distance between a capsule (3-D) and a slab, 0 when they overlap. */
KS_API double ks_d_cap_cake(const ks_cap *cap, const ks_cake *cake);

KS_END_DECLS

#endif
