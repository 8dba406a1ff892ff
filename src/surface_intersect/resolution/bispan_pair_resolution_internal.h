// The steps of the resolution of bispan pairs, for tests that drive them on
// their own, and a trace of one resolution.  C++ only, not exported.
#ifndef KS_SURFACE_INTERSECT_BISPAN_PAIR_RESOLUTION_INTERNAL_H
#define KS_SURFACE_INTERSECT_BISPAN_PAIR_RESOLUTION_INTERNAL_H

#include "surface_intersect/resolution/bispan_pair_resolution.h"
#include "surface_intersect/resolution/resolution_pieces.h"

namespace ks {

// What one resolution did, filled when a trace is handed in.
struct ResolveTrace {
    int base_limit = 0;          // depth limit the pairs start with
    int deepest = 0;             // deepest level that ran segment finding
    int deepest_limit = 0;       // the limit in force at that level
    int cnorm_splits = 0;        // cuts made at a common normal
    int splits = 0;              // cuts made
    unsigned calls = 0;          // levels entered
    int in_cutting_poll = 0;     // 1 while the every-50th-step abort poll runs
};

// ks_xss_resolve, recording into trace when it is not null.
int xss_resolve_traced(ks_Hspsp *hspsp, KS_XSS_HEADER *segs, double tol, int *vid, int *err,
                       ResolveTrace *trace);

// The two halves of piece cut in direction dir (0 u, 1 v) at x: both take
// the piece's surface and corner node; *lower the part below x (nsplit 1,
// split_dir dir) and *upper the part above (nsplit 0, split_dir -1), each
// with a patch of its own from the patch pool.  x must lie inside the
// piece's leaf bispan and inside the piece's own patch, both by more than
// KS_tol_knot; otherwise 5880 is reported at location 1.  false with *err
// set (5880, or 1 for a null argument or refused memory) and nothing made.
bool resolve_halves(const ks_xss_piece *piece, int dir, double x, ks_xss_piece **lower,
                    ks_xss_piece **upper, int *err);

// Moves every point of the ring *points to *lower (its parameter dir of side
// side below x - KS_tol_knot) or *upper (above x + KS_tol_knot); a point
// within KS_tol_knot of x goes to *upper and a copy of it to *lower.  A side
// or dir other than 0 and 1 reports 5878 at location 1 or 2 and moves
// nothing.  false with *err set (5878, or 1 for refused memory or a broken
// ring); the points not yet handled then stay in *points.
bool resolve_distribute(int side, int dir, double x, ks_xssd **points, ks_xssd **lower,
                        ks_xssd **upper, int *err);

} // namespace ks

#endif
