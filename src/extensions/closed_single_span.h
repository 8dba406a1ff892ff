/* Surfaces closed in a direction in which they have one span only, which
 * some operations cannot take: a copy with a knot in the middle of that
 * direction. */
#ifndef KS_EXTENSIONS_CLOSED_SINGLE_SPAN_H
#define KS_EXTENSIONS_CLOSED_SINGLE_SPAN_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Recomputes s's forms (ks_set_formuv), then, when s is closed or periodic
 * in u with one non-empty span there, copies it and inserts the middle of
 * the u domain once as a knot; likewise in v (into the same copy).  The new
 * surface (the caller's) has the same shape.  Null when neither direction
 * needed it (s keeps its recomputed forms), for a null s, and when memory
 * runs out (nothing is left over). */
KS_API ks_surface *ks_srf_avoid_closed_single_span(ks_surface *s);

KS_END_DECLS

#endif
