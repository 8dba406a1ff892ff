/* Surfaces dragged along one or two rails through section curves. */
#ifndef KS_SIMPLE_API_DRAGGED_SURFACES_H
#define KS_SIMPLE_API_DRAGGED_SURFACES_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Sweeps the sections (1 to 100 curve objects) along rail a and/or rail b:
 * between consecutive sections the first section's shape is carried in the
 * rails' moving frame (scaled with their distance when both are given) and
 * blended into the next one's.  u runs along the rails, v along the
 * sections.  *result receives a KS_SURFACE, or a KS_SHELL split at its
 * creases when the surface is not tangent-continuous.  The result is not
 * validated.
 *
 * 0 made; 1 a later patch failed and the surface of the earlier ones is the
 * result; -1 null result address, a rail or section holding values that
 * are not finite, or a rail that misses a section; -2 null or empty array,
 * count outside 1 to 100, a null section, or a rail touching a section
 * tangentially; -3 both rails null; -5 no shell could be made of a creased
 * surface; another negative code: the first patch failed (-1 bad arguments
 * or a frame that cannot be had while sampling, -2 a section that does not
 * convert or a closed rail given two sections, -3 a rail that does not
 * convert or a missing rail that cannot be made, -4 curves that do not meet
 * end to end, -5 the Coons patch or its fit cannot be set up). */
KS_API int Ks_constr_srf_drag(ks_ob *rail_a, ks_ob *rail_b, int count, ks_ob **sections, ks_ob **result);

KS_END_DECLS

#endif
