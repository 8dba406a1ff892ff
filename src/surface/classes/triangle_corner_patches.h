/* Triangular patches from corner data.
 *
 * Arguments, in order, each three doubles: P0, T01, T02, P1, T12, T10, P2,
 * T20, T21, where Tij is the tangent at corner Pi along the side towards Pj.
 * P0 becomes the corner (u, v) = (0, 0), P1 the corner (1, 0) and P2 the
 * corner (0, 1).  An omitted (null) tangent is the chord Pj - Pi.  Both
 * answer a new 3-D rational KS_TRIBEZIER owned by the caller, or null for a
 * missing corner, a coordinate that is not finite or when memory runs out. */
#ifndef KS_SURFACE_TRIANGLE_CORNER_PATCHES_H
#define KS_SURFACE_TRIANGLE_CORNER_PATCHES_H

#include "core/api.h"
#include "surface/classes/triangle_patch.h"

KS_BEGIN_DECLS

/* The cubic through the corners whose sides are the cubics with the given
 * end tangents (weights 1); its centre point is a third of the sum of the
 * six side points less the three corners. */
KS_API ks_tribezier *ks_G0_tri(const double *P0, const double *T01, const double *T02,
                               const double *P1, const double *T12, const double *T10,
                               const double *P2, const double *T20, const double *T21);

/* The rational patch of degree 6 with the sides of ks_G0_tri and
 * cross-boundary tangents blended from the corner data.  Its weights vanish
 * at the three corners (evaluated there by limits).  Null as well when a
 * corner's tangent along a side is zero or its other tangent is parallel to
 * it, since no cross-boundary direction can be formed there. */
KS_API ks_tribezier *ks_G1_tri(const double *P0, const double *T01, const double *T02,
                               const double *P1, const double *T12, const double *T10,
                               const double *P2, const double *T20, const double *T21);

KS_END_DECLS

#endif
