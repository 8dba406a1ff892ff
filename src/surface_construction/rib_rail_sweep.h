/* Shells swept from rib curves (cross-sections) along one rail curve or
 * between two rails.  Each rib is held in a moving frame of the rails at the
 * parameter where it meets rail 1; between ribs the ribs are blended with
 * cos^2 weights while the frame carries them along.  One patch is fitted for
 * every pair (spline of rail 1, spline of the ribs) and the patches are
 * joined into a shell with twin trimming edges.
 *
 * The sweep keeps its working state in one module-wide record, left set after
 * return: calls must not overlap. */
#ifndef KS_SURFACE_RIB_RAIL_SWEEP_H
#define KS_SURFACE_RIB_RAIL_SWEEP_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A new shell (owned by the caller) swept through the n ribs along rail1, or
 * between rail1 and rail2 when rail2 is not null; the inputs are not
 * changed.  err is 0 at entry; NULL with err 1 when one rail is closed and
 * the other open, 2 when a rib other than the first (in rail-1 order) does
 * not meet rail 2, 3 when the unit tangents of the two rails at the first
 * rib have |dot product| <= 0.01.  Every other failure (no ribs, a rib that
 * does not meet rail 1, non-finite input, a fit that fails, memory refused)
 * gives NULL with err 0. */
KS_API ks_shell *ks_sh_ribs_2rail(ks_curve *rail1, ks_curve *rail2, int n, ks_curve **ribs, int *err);

KS_END_DECLS

#endif
