/* Rail blend: a surface between two surfaces along a parameter-space rail
 * on each, whose cross-sections are cubic Bezier curves that leave the first
 * rail across the first surface's tangent plane and reach the second rail
 * across the second's.  The rails are subdivided together (see
 * surface/blends/span_refinement.h) until a cubic Hermite prediction of each rail's
 * midpoint lies within the tolerance of the rail, to at most 512 pieces;
 * every piece gives one cubic Bezier strip. */
#ifndef KS_SURFACE_RAIL_BLEND_H
#define KS_SURFACE_RAIL_BLEND_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The blend from rail1 on srf1 to rail2 on srf2: u runs across, from rail 1
 * (u start) to rail 2 (u end), cubic with one span on [0, 1]; v runs along
 * the rails, cubic with a triple knot at the mean of the rails' parameters
 * at every piece end, from the mean of their start parameters to the mean
 * of their end parameters.  At a rail point (u, v) = rail(t) with derivative
 * (du, dv) the cross direction is dv Su - du Sv; a non-zero flip reverses
 * that rail's cross direction.  A piece passes when the Hermite prediction
 * of both rails' midpoints lies within tol.  data is carried, not used.
 * The new surface (owned by the caller), or null for a null or non-3-D
 * surface, a null rail or one that is not a 2-D spline, a tolerance that is
 * not finite, a failing evaluation, refused memory, or rows that do not make
 * a surface. */
KS_API ks_surface *ks_srf_rail_blend(ks_surface *srf1, ks_surface *srf2, ks_spline *rail1,
                                     ks_spline *rail2, int flip1, int flip2, double tol,
                                     void *data);

KS_END_DECLS

#endif
