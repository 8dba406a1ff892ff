/* Joining surfaces edge to edge, testing whether two control nets continue
 * each other, adding and subtracting control nets, making two surfaces
 * compatible and comparing the normal curvatures of two touching
 * surfaces. */
#ifndef KS_SURFACE_SURFACE_JOIN_H
#define KS_SURFACE_SURFACE_JOIN_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Joins *B after a in u: B's domain is moved to start at a's u end (only
 * the start value is snapped when they differ by at most KS_tol_knot), B's
 * first control column is dropped (it duplicates a's last one) and B's
 * remaining nodes are linked into a's grid, sharing a's v knots.  a gets
 * nu_a + nu_b + mu - 1 u spans, the end corner of B, type 0, recomputed
 * forms and pole flags, the union of both boxes (stale unless both were
 * valid) and no derived data.  B is consumed: deleted, *B nulled.
 *
 * The join is refused, and both surfaces left as they were (*B not null),
 * when either is null or a is *B, when they differ in dimension, degrees, v
 * span count or rational flags, when a's last control column and B's first
 * do not match (ks_srf_srf_chku; stored weights must also agree to
 * KS_tol_dist relative), when a is not clamped at its u end or B at its u
 * start, or when a domain is not finite. */
KS_API void ks_srf_mrg_u(ks_surface *a, ks_surface **B);
/* The same in v: *B joined above a. */
KS_API void ks_srf_mrg_v(ks_surface *a, ks_surface **B);

/* 1 when b's u start edge continues a's u end edge: same dimension,
 * degrees, v span count and rational flags, and walking a's last grid
 * column and b's column 0 together, v knots within KS_tol_knot and control
 * points (first dim coordinates) within squared distance KS_tol_dist2, both
 * columns ending together.  0 otherwise or for null. */
KS_API int ks_srf_srf_chku(ks_surface *a, ks_surface *b);
/* The same for a's v end edge (top row) and b's v start edge (row 0), with
 * the u span count compared. */
KS_API int ks_srf_srf_chkv(ks_surface *a, ks_surface *b);

/* A new surface whose control points are a + b (add non-zero) or a - b on
 * the dim coordinates, with the knots of the rational operand (a when a is
 * rational or b is not, else b).  When both are rational the weight is the
 * product of the two weights, when one is, that operand's weight.  A
 * rational flag of the result is set (to the copied operand's storage, 1 or
 * -1) when either operand's is.  Forms and pole flags recomputed, box
 * stale, no derived data, an analytic type code becomes 0.  Null when
 * either is null, for operands of different dimension, degrees or span
 * counts, for two rational operands of different storage (1 and -1), or
 * when memory runs out. */
KS_API ks_surface *ks_srf_merge(ks_surface *a, ks_surface *b, int add);

/* Makes *A and *B compatible: both clamped, same degrees, rationality and
 * knot vectors in u and v, and B's domain mapped onto A's.  *err = 0 and 0
 * on success (also when either is null); -1 with *err = 1 when the pass
 * over the pair as one column failed (or memory ran out), *err = 2 when the
 * pass as one row failed; both surfaces are then as they were.  The
 * records keep their identity. */
KS_API int ks_srf_compat(ks_surface **A, ks_surface **B, int *err);

/* At a point where a and b touch, classifies b against a by their normal
 * curvatures across the tangent direction T: x = kB - kA (sense > 0) or
 * kB + kA (sense <= 0); side = 3 (sense > 0) or -3 when |x| < KS_tol_dist,
 * else -2 when x > 0 and 2 when x < 0.  side2 applies the same rule to the
 * curvatures taken on the other side of a knot line that uvA or uvB lies on
 * (side's value when neither does).  *err = 1 when a's curvature cannot be
 * computed (or a, uvA or T is null), 2 when b's cannot (or b or uvB is
 * null); what was not classified then stays 0.  Non-finite curvatures
 * count as not computed. */
KS_API void ks_side_srfA_srfB_tan(const double T[3], int sense, int swapA, double *uvA,
                                  ks_surface *a, int swapB, double *uvB, ks_surface *b,
                                  int *side, int *side2, int *err);

KS_END_DECLS

#endif
