/* The min/max box of a surface's control points. */
#ifndef KS_SURFACE_SURFACE_BOX_H
#define KS_SURFACE_SURFACE_BOX_H

#include "core/api.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Computes the surface's box into its box record, creating the record when
 * absent (ks_bld_mmbox(dim)); the surface owns it.  A procedural surface
 * takes its box from ks_srf_box_prc over the whole surface.  Otherwise the
 * box holds every control point of the net in Euclidean coordinates (points
 * stored weighted are divided by their weight; one of weight 0, a point at
 * infinity, is left out).  A box that cannot be filled (no control points,
 * no procedural box) is left empty (min[0] > max[0]).  Nothing for a null
 * surface or a dimension below 1. */
KS_API void ks_set_box_srf(ks_surface *srf);

/* The box of the control points of the span at the surface's cursor
 * (columns and rows cursor .. cursor + degree) into box, or into a new box
 * (owned by the caller) when box is null; the box is returned.  A procedural
 * surface takes it from ks_srf_box_prc over the span.  Points stored
 * weighted are divided by their weight as for ks_set_box_srf.  Null for a
 * null surface, a cursor without a control point, a dimension below 1 or
 * when a new box cannot be had. */
KS_API ks_mmbox *ks_box_spsp(ks_surface *srf, ks_mmbox *box);

KS_END_DECLS

#endif
