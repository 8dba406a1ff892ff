/* Raising a surface's degree in one direction without changing its shape. */
#ifndef KS_SURFACE_SURFACE_DEGREE_ELEVATION_H
#define KS_SURFACE_SURFACE_DEGREE_ELEVATION_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Raises mu (along_v 0) or mv (along_v 1) by one, in place, keeping the
 * surface's shape: every distinct knot of that direction gains one in
 * multiplicity (a one-span clamped direction keeps its knots) and the
 * control points become those of the same surface at the higher degree.
 * Rational surfaces are worked in homogeneous form and keep their storage
 * form.  A periodic direction (form 2) becomes closed (form 1): its seam
 * knot gains a multiplicity, which the periodic layout cannot hold.  The
 * box is marked stale and the derived data is cleared.
 *
 * 0 when the degree was raised; -1 when nothing was changed: a null
 * surface, another along_v, a power-basis surface, a broken grid, a knot or
 * control point that is not finite, a raised net that would hold control
 * points the check calls coincident when the surface's own net holds none
 * (a span so short that raised neighbours fall within the distance
 * tolerance), or when memory runs out (the surface is then left exactly as
 * it was). */
KS_API int ks_srf_deg_up(ks_surface *srf, int along_v);

/* A new surface with mu (mv, both) raised by one and the same shape: every
 * distinct knot of the raised direction gains one in multiplicity.  The
 * copy keeps the source's pole and rational flags, its forms (a raised
 * periodic direction closed, as above) and its procedural evaluator; its
 * type becomes 0.  The source is not changed (its cursor may
 * move).  Null for a null surface, a degree of 32 or more in a direction to
 * be raised, a surface that cannot be elevated (see ks_srf_deg_up) or when
 * memory runs out; nothing is then left behind. */
KS_API ks_surface *ks_srf_deg_up_u(ks_surface *srf);
KS_API ks_surface *ks_srf_deg_up_v(ks_surface *srf);
KS_API ks_surface *ks_srf_deg_up_uv(ks_surface *srf);

KS_END_DECLS

#endif
