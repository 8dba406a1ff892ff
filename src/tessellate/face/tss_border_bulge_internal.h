// Cells whose curved border would fold once the shell stitch fills it in.
//
// A polygon's edge along a trimming edge is the chord of a piece of curve.
// Where the curve bends inside the surface towards the polygon (a hole's
// circle seen from the face round it), the piece bulges into the polygon
// by its in-surface sagitta s.  The shell stitch later puts the other
// face's border vertices into that edge, anywhere along the piece: each
// new vertex lies on the curve, up to s inside the chord, and the split
// joins it to the far vertex of the edge's triangle.  The new chord from
// it to an end of the edge is tilted towards the polygon: at a point whose
// foot on the old chord sits at the fraction g of it, the tilted line has
// come up to 4 s max(g, 1 - g) inside.  A vertex of the polygon nearer the
// chord than that (a band across the curve narrower than a few sagittas)
// can end up behind the new chord: its triangle turns against the face
// though every vertex lies on the surface.  Such a cell is split along the
// edge: each halving quarters the sagitta, while the band keeps its
// width.
#ifndef KS_TESSELLATE_FACE_TSS_BORDER_BULGE_INTERNAL_H
#define KS_TESSELLATE_FACE_TSS_BORDER_BULGE_INTERNAL_H

#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_mesh.h"

namespace tss_bulge {

// How many times one piece of a cell may be halved for its bulge: each
// halving quarters the sagitta, so a vertex within 4^kHalvings of the reach
// is cleared.  A vertex nearer still (where two trimming curves touch, the
// gap closes as fast as the sagitta shrinks) is left as it is: no halving
// would clear it.
constexpr int kHalvings = 3;

// Looks at the polygon's edges along trimming edges shared with another
// face (the only ones the stitch fills in), made turning the way the
// surface does (Su x Sv).  Answers 1 (halve the cell in u) or 2 (in v),
// the direction along the first such edge whose bulge reaches another
// vertex of the polygon as above, and that the halvings left (at most
// kHalvings) would clear; 0 when none does, when no halving is left,
// when the cell is too small in that direction to be halved again, or when
// the halving line would cross a side of the cell inside the face (a side
// shared with another cell, which would take the new vertex in its side
// and fold there instead).
int border_bulge_split(ks_tss_obp *ctx, ks_tss_poly *poly, double umin, double umax, double vmin, double vmax,
                       int halvings);

} // namespace tss_bulge

#endif
