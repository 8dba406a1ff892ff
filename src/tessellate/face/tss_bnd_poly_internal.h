// The boundary polygon's repair of loops too short to be polygons, which
// the face driver also runs on polygons its cuts leave with two edges.
#ifndef KS_TESSELLATE_FACE_TSS_BND_POLY_INTERNAL_H
#define KS_TESSELLATE_FACE_TSS_BND_POLY_INTERNAL_H

#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_mesh.h"

namespace tss_bnd {

// The last count edges of poly form a loop of fewer than three vertices:
// its edges on a trimming edge without twin in the face are split at the
// middle of their parameter-space curves, the longest first, until it has
// three.  Nothing when no such edge is left.  -1 when memory runs out or a
// point cannot be had, else 0.
int split_short_loop(ks_tss_obp *ctx, ks_tss_setup *setup, KS_TSS_MESH *mesh, ks_tss_poly *poly, int count);

} // namespace tss_bnd

#endif
