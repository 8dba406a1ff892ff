// Edge runs between inactive points: when a pair of bispans holds no
// intersection points of its own but inactive points along one edge of a
// bispan, the intersection may run along that edge between the two extreme
// inactive points.  C++ only, not exported; segment finding calls it.
#ifndef KS_SURFACE_INTERSECT_EDGE_RUNS_INTERNAL_H
#define KS_SURFACE_INTERSECT_EDGE_RUNS_INTERNAL_H

#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/resolution/resolution_pieces.h"
#include "surface_intersect/records/surface_pair_records.h"

namespace ks_edgerun {

// The inactive points of a span pair sorted onto the four edges (0 v-min,
// 1 u-max, 2 v-max, 3 u-min) of each bispan, side 0 A and side 1 B: how
// many count on an edge and which lie at its low and high end along its
// running coordinate (u on edges 0 and 2, v on edges 1 and 3).
struct EdgeTables {
    int count[2][4];
    const ks_xss_inact *low[2][4];
    const ks_xss_inact *high[2][4];
};

// Counts every inactive point of the ring inact0 (whether or not it lies in
// the current pieces): a point at a corner on both edges meeting there, a
// point on a collapsed edge (singular there) on the two neighbouring edges,
// and a point on an edge (not singular) on that edge, keeping the extreme
// ones.  A ring with broken links is counted up to the break.
void sort_inactive(const ks_xss_inact *inact0, EdgeTables *t);

// Drops the count of an edge whose only point lies at one of the edge's
// corners or is singular on that surface: such a point alone makes no run.
void drop_lone_corners(EdgeTables *t);

// The edge holding all counted points: of A when A counts at least two, else
// of B when B counts at least one.  true with *side (0 A, 1 B) and *edge;
// false when no single edge holds them.
bool choose_edge(const EdgeTables &t, int *side, int *edge);

// The edge run of the span pair spAspB for the pieces pieceA and pieceB: 1
// when the undistributed records at the two extreme inactive points of the
// chosen edge were joined into a point segment along the iso line; -1 when
// the list *psegs already holds such a run; 0 otherwise (also when *err got
// set).  Records taken from the undistributed ring that are not used go
// back to it.
int edge_run(ks_Hspsp *hspsp, ks_xss_piece *pieceA, ks_xss_piece *pieceB, ks_xss_spAspB *spAspB,
             ks_xss_ptseg **psegs, int *err);

} // namespace ks_edgerun

#endif
