/* Cakes, pole flags and the control-net refresh of procedural surfaces,
 * found by sampling their exact evaluator. */
#ifndef KS_SURFACE_PROCEDURAL_SURFACE_CAKE_H
#define KS_SURFACE_PROCEDURAL_SURFACE_CAKE_H

#include "core/api.h"
#include "object/surface/bounding_cake.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The bounding cake of a procedural patch: the record's cake function when
 * it has one (its answer returned), else a frame of the unit partials at the
 * patch's centre and the sampled extents of the patch in it; the flatness is
 * 1 when some sampled normal turns by more than 30 degrees from the centre
 * normal, else the largest sampled squared sine.  0 on success; 2 (cake
 * unfilled) when a partial or their cross product at the centre is shorter
 * than 0.001 KS_tol_dist; -1 for a null argument or a surface that is not
 * 3-D or has no domain.  The cursor is kept. */
KS_API int ks_cake_prc_Bez(ks_surface *srf, ks_cake *cake);

/* Sets poleu and polev of a procedural surface by sampling its sides: a
 * side none of whose points lies farther than t from its first corner is
 * collapsed, t = 10 KS_tol_dist, or KS_tol_dist times the largest extent of
 * the surface's box when that exceeds 10.  poleu: 1 the u-min side, 2 the
 * u-max side, 3 both; polev likewise.  0; -1 (flags untouched) for a surface
 * without a procedural evaluator or a domain. */
KS_API int ks_set_pole_prc(ks_surface *srf);

/* Moves every control point of a procedural surface onto the exact surface
 * at its node's knots, then recomputes the forms, the box and the pole flags
 * and sets the type to 0.  0; -1 with the surface unchanged for a surface
 * without a procedural evaluator or a domain, a failed evaluation or when
 * memory runs out. */
KS_API int ks_srf_prc_bicof(ks_surface *srf);

KS_END_DECLS

#endif
