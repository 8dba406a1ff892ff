/* The old trimming edges of a boolean cut at the crossings that became
 * vertices of new trimming edges, and the end references of the new edges
 * pointed at the pieces. */
#ifndef KS_BOOLEAN_EDGE_REFINEMENT_H
#define KS_BOOLEAN_EDGE_REFINEMENT_H

#include "boolean/new_edges/new_edge_segments.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

#include <stdint.h>

KS_BEGIN_DECLS

/* The piece a crossing bounds, as ks_te_refine records it in the crossing's
 * work word; null before. */
static inline ks_tedge *ks_tefxdp_piece(const ks_tefxdp *p)
{
    return (ks_tedge *)(intptr_t)p->work;
}

/* Splits every edge of the crossing list (and its twin) in place at each of
 * its crossings that carries a vertex id and lies inside the curve (farther
 * than KS_tol_knot from its ends), in loop order, so that every such vertex
 * lies at a joint between two pieces; a crossing near an interior knot is
 * moved onto the knot when the curve points agree within the edge's
 * tolerance.  Joints are exact (curve ends set to the crossing's point and
 * uv) and the tolerances of the pieces there cover the surface's distance
 * from the point; the 3-D tolerances of the pieces and their twins also
 * cover how far the 3-D ends moved to the point and how far they evaluate
 * from it.  Every crossing gets the piece it bounds: the piece
 * before it, the first piece at the curve's start, the last at its end.
 * *err is set to 0 on entry; a division that fails reports 6098 then 6096
 * (location 1, kind 904), sets *err and stops, with the edges split so far
 * left split and the failing edge whole. */
KS_API void ks_te_refine(ks_tefxdh *list, int *err);

/* Points every end reference (ote0, ote1) of the new edges of the segment
 * list at the piece of the old edge that the refinement recorded in the
 * crossing with the end's vertex id nearest to the end's parameter (the
 * piece's twin when the referenced edge has no 3-D curve of its own).  An
 * old edge without a record in the list reports 6358 location 2, a record
 * without a crossing of that vertex id 6358 location 1 (kind 904); *err is
 * set and the pass stops. */
KS_API void ks_te_segs_upd_rte(ks_tefxdh *list, ks_ftes **segs, int *err);

KS_END_DECLS

#endif
