/* Copying a surface. */
#ifndef KS_SURFACE_SURFACE_COPY_H
#define KS_SURFACE_SURFACE_COPY_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A copy of src: knots with the same sharing, control points, dimension,
 * types, rational flags, forms, poles, the box when src's is valid, and the
 * procedural evaluator (no other derived data).  With a target the copy is
 * written into it, reusing its nodes and knot values: it must have src's
 * degrees, span counts, point size and knot multiplicities (the same columns
 * and rows sharing knot pointers), else null is answered and it is left
 * alone.  Without a target a new surface is built (a one-patch clamped
 * source gives a temporary Bezier patch, which may be deleted or given back
 * to its pool).  Null for a null src or when memory runs out (a new surface
 * is then not left behind). */
KS_API ks_surface *ks_srf_copy(ks_surface *src, ks_surface *dst);

KS_END_DECLS

#endif
