/* Editing and measuring a compact surface as a whole: linear
 * reparametrisation, counting non-empty spans, cutting out one span as a
 * single-span surface with its control-point box, degree raising through the
 * kernel, and how unevenly the surface is parametrised in u and v.  Span
 * (i, j) lies between u knots i, i + 1 and v knots j, j + 1; its control
 * points are (i + r, j + c), r = 0..mu, c = 0..mv. */
#ifndef KS_OBJECT_LAYER_COMPACT_SURFACE_UTILITIES_H
#define KS_OBJECT_LAYER_COMPACT_SURFACE_UTILITIES_H

#ifndef __cplusplus
#error "compact_surface_utilities.h is a C++ header"
#endif

#include "core/api.h"
#include "eval/compact/compact_surface.h"

namespace zmKS {

// Maps the u domain onto [uStart, uEnd] and the v domain onto [vStart,
// vEnd], every stored knot included; points and caches untouched.  Nothing
// for an interval that is empty, reversed or not finite.
KS_API void reparameterise(ksCompactSurface &s, double uStart, double uEnd, double vStart,
                           double vEnd);
// Spans of positive length in u, in v.
KS_API int numNonTrivialUSpans(const ksCompactSurface &s);
KS_API int numNonTrivialVSpans(const ksCompactSurface &s);
// out becomes the open single-span surface of span (i, j), keeping the
// pole flags of the edges it shares with s; its storage is reused when it
// already has one span and the same degrees and layout.  out is left empty
// when memory runs out, and as it was for a span index out of range.
KS_API void extractSpan(const ksCompactSurface &s, int i, int j, ksCompactSurface &out);
// The box of the control points of span (i, j): three values each;
// nothing written for a span index out of range.
KS_API void extractSpanBBox(const ksCompactSurface &s, int i, int j, double *min, double *max);
// Raises the degrees to at least mu and mv, same shape; s unchanged when
// the kernel cannot raise them, empty when memory runs out on the way back.
KS_API void raiseDegree(ksCompactSurface &s, int mu, int mv);
// Average control-polygon lengths along u and along v.
KS_API void findApproximateSurfaceUVLength(const ksCompactSurface &s, double &ulen, double &vlen);
// Scales that even out the parametric speeds: the faster direction gets
// the ratio of the speeds, the other 1.
KS_API void findGoodSurfaceUVParamScale(const ksCompactSurface &s, double &uscale,
                                        double &vscale);

} // namespace zmKS

#endif
