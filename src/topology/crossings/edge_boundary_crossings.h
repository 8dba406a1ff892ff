/* Crossings of a trimming edge with the boundaries of a face.
 *
 * ks_x_te_bnd_eps meets the edge's 3-D curve with the 3-D curve of every
 * trimming edge of every boundary of the face (outer boundary first, then
 * the ring of boundaries, each in ring order) and returns the meeting points
 * as a ring of crossing points, each with one face hit naming the boundary
 * edge met (bte) and the parameter there (bt).  Within the ring the points
 * run in rising edge parameter t; points at one place are merged, a point
 * that ends a run along a boundary edge coming before one that starts a run. */
#ifndef KS_TOPOLOGY_EDGE_BOUNDARY_CROSSINGS_H
#define KS_TOPOLOGY_EDGE_BOUNDARY_CROSSINGS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_tefxdp;

/* Crossings of the trimming edge te with every boundary edge of face, within
 * tol (raised to KS_tol_dist when smaller).
 *
 * The edge's 3-D curve is its own, or its twin's for an edge lying in a
 * boundary; an edge without one returns at once, *ring untouched, *status 0.
 * Otherwise *ring receives the crossing points (owned by the caller; null
 * when there is none) and *status 0.  Each point has code 1, P, t (parameter
 * on the edge's 3-D curve) and, for an edge lying in a boundary, uv, uv_twin,
 * s and s_twin from the edge evaluator (1e11 otherwise); its one hit names
 * the face, uv on the face's surface, side_in / side_out 100 (4 where the
 * edge runs along the boundary edge), bte, bt, dist 0 and the tangency codes
 * of the face with the edge's own and twin faces (11111 where not computed).
 *
 * Failure: *status 2, *ring null, nothing left allocated, *err set: 4
 * the curve/curve intersection or the nearest-points iteration failed, 5
 * evaluating the edge at a crossing failed, 6 evaluating the boundary edge
 * there failed (each reported to the error hook as 4347/904 at that
 * location); 2 memory for the crossing records or their sorting refused;
 * 1 a null edge, face, ring or status or a tolerance that is not finite.  Nothing
 * is done without an error flag.  A surface normal that cannot be evaluated
 * for the tangency codes is reported as 4347/904 at location 1 (the face),
 * 2 (the edge's own face) or 3 (the twin's face) but does not fail: the
 * codes it decides stay 11111. */
KS_API void ks_x_te_bnd_eps(ks_tedge *te, ks_face *face, double tol, struct ks_tefxdp **ring,
                            int *status, int *err);

KS_END_DECLS

#endif
