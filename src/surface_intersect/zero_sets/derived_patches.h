/* Derived Bezier patches: scalar (or 3-vector) functions of one bi-Bezier
 * patch of a surface, written exactly as bi-Bezier patches of their own, so
 * that their zeros can be found from control values without sampling.
 *
 * A derived patch is a dimension-1 (or 3) non-rational one-patch surface on
 * the knots 0..1 in both directions; its control values are Bernstein
 * coefficients.  A control point of an input patch has its dimension's
 * coordinates plus one (the weight, or the homogeneous weight coordinate)
 * when the patch is rational in either direction.  The derivation callbacks
 * (ks_bez_dot, ks_bez_dot_fast, ks_bez_normal, ks_bez_draft) take the
 * homogeneous rational patches (w x, w y, w z, w) of the zero-set engine.
 *
 * Every function that walks a patch leaves the node cursor of each patch it
 * touched at the patch's first control node.  A refused allocation or a
 * degree too large for the binomial table makes a function answer null (0
 * for ks_bez_product) and leaves a mark for the zero-set engine, which
 * then fails the run instead of taking the bispan as one without a zero. */
#ifndef KS_SURFACE_INTERSECT_DERIVED_PATCHES_H
#define KS_SURFACE_INTERSECT_DERIVED_PATCHES_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Routine id reported (kind 904) when a product's degree sum exceeds the
 * binomial table. */
#define KS_BEZ_PRODUCT_ROUTINE 7643

/* Largest degree sum the binomial table holds. */
#define KS_BEZ_MAX_DEGREE 65

/* A derivation callback: a new derived patch of the bispan patch for the
 * four doubles of data, or null when the bispan cannot hold a zero (or on
 * failure).  The caller owns the result. */
typedef ks_surface *(*ks_zero_deriv_fn)(ks_surface *patch, double *data);

/* Sets every control point of the patch (all its stored coordinates) to V. */
KS_API void ks_srf_const(ks_surface *patch, const double *V);

/* New dimension-1 patch of the patch's degrees whose control values are
 * V . P(i, j) over the patch's stored coordinates (4 for a rational 3-D
 * patch, V then holding 4 doubles).  Null for a null argument or refused
 * memory. */
KS_API ks_surface *ks_bez_dot(ks_surface *patch, double *V);

/* ks_bez_dot for a patch of degree at most 5 in each direction with four
 * stored coordinates, without building a patch when every value lies above
 * KS_tol_dist or every value below -KS_tol_dist (answer null: no zero).  A
 * patch of another shape is handed to ks_bez_dot. */
KS_API ks_surface *ks_bez_dot_fast(ks_surface *patch, double *V);

/* New patch of the same dimension and rational flags, degrees (mu - 1, mv),
 * whose control points are P(i+1, j) - P(i, j): the u derivative divided by
 * mu.  For u degree 1 the result keeps degree 1 with the one difference row
 * twice.  Null for a null argument or refused memory. */
KS_API ks_surface *ks_bez_u_der(ks_surface *patch);
/* The same in v. */
KS_API ks_surface *ks_bez_v_der(ks_surface *patch);

/* Adds the Bernstein product s . A[ia] . B[ib] to coordinate it of every
 * control point of T, which must have degrees (ma + mb, na + nb).  An index
 * at or beyond a factor's stored coordinates stands for the constant 1.
 * 1 done; 0, with T untouched, for a null or mismatched argument or when a
 * degree sum exceeds KS_BEZ_MAX_DEGREE (reported, routine
 * KS_BEZ_PRODUCT_ROUTINE, kind 904). */
KS_API int ks_bez_product(ks_surface *A, int ia, ks_surface *B, int ib, double s, ks_surface *T,
                          int it);

/* New non-rational dimension-3 patch holding the unnormalised normal
 * Xu x Xv of the patch up to a positive factor (for a rational patch, the
 * cross product of the numerators of the Euclidean partials).  The input
 * is not changed.  Null on failure. */
KS_API ks_surface *ks_normal_surface(ks_surface *patch);

/* Silhouette function of the patch for data = (a, b, c, e): a new
 * dimension-1 patch equal to w^2 N . (W - e X) with W = (a, b, c), N the
 * normal, X the point and w the weight.  Degrees (2mu - 1, 2mv - 1) for a
 * non-rational patch and e exactly 0, else (3mu - 1, 3mv - 1).  Null on
 * failure. */
KS_API ks_surface *ks_bez_normal(ks_surface *patch, double *data);

/* Draft function of the patch for data = (V, c): (N . V^)^2 - c^2 |N|^2
 * with V^ the unit V, written back into data (a zero V becomes (0, 0, 1)).
 * A new dimension-1 patch of twice the normal patch's degrees; null on
 * failure. */
KS_API ks_surface *ks_bez_draft(ks_surface *patch, double *data);

KS_END_DECLS

#endif
