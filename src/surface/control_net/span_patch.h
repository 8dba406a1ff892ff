/* One span of a surface as a Bezier or power-basis patch. */
#ifndef KS_SURFACE_SPAN_PATCH_H
#define KS_SURFACE_SPAN_PATCH_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The span at the surface's cursor as a one-patch bi-Bezier surface of the
 * same dimension, degrees and rational flags over that span's knot range,
 * with the pole flags of the edges the span touches, written into the given
 * patch or a new one (a temporary patch: the caller deletes it or gives it
 * back with ks_ret_bi_Bez).  A given patch must have the surface's
 * dimension, degrees and rational flags and one clamped span in each
 * direction; its derived data is cleared.  The cursor is read, not moved.
 * Null for a null surface (err untouched), an empty span (err 0), and on
 * failure: err 1 for a dimension below 1, a cursor that starts no span or a
 * given patch of another shape, 2 when the surface's procedural data cannot
 * be carried over (a patch built here is then freed). */
KS_API ks_surface *ks_srf_sp_to_Bez(ks_surface *srf, ks_surface *patch, int *err);
/* ks_srf_Bez_to_pow(ks_srf_sp_to_Bez(srf, patch, err)); null when the
 * surface is null or the extraction answers null. */
KS_API ks_surface *ks_srf_sp_to_pow(ks_surface *srf, ks_surface *patch, int *err);
/* Converts a one-patch Bezier surface's control points in place to power
 * coefficients: P[i][j] multiplies s^i t^j with s, t the patch's local
 * parameters in [0, 1].  Rational points stored as coordinates and weight
 * are first multiplied by their weight, so the coefficients are homogeneous;
 * the rational flags are left as they are.  The type code becomes 102
 * (KS_POWER01) from 104 (KS_BEZIER01), else 101 (KS_POWER).  Returns the
 * patch (null for null). */
KS_API ks_surface *ks_srf_Bez_to_pow(ks_surface *patch);
/* Converts power coefficients in place back to Bezier control points (no
 * weight is multiplied or divided); the type code becomes 103 (KS_BEZIER).
 * Nothing for null. */
KS_API void ks_srf_pow_to_Bez(ks_surface *patch);

KS_END_DECLS

#endif
