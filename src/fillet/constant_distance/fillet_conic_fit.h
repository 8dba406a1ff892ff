/* The general conic fit of one offset/offset segment of a fillet, for a ball
 * whose two contact distances differ: cubic spans of the centre path and
 * the rails, conic spans in parameter space, and a blend surface with conic
 * cross-sections tangent to both surfaces.  Internal to the rail fits. */
#ifndef KS_FILLET_FILLET_CONIC_FIT_H
#define KS_FILLET_FILLET_CONIC_FIT_H

#include "fillet/constant_distance/fillet_header.h"
#include "fillet/rolling_ball/offset_segments.h"

/* Fits seg (its curves and surface, which must be null) over its pieces.
 * Success is not reported: a piece that cannot be made ends the fit and the
 * segment keeps what was built before it.  With check and variant 1, a
 * piece whose cubic sections cannot hold the conic within hdr->ftol at an
 * end is such a piece, and so (with check) is one whose spans do not hold
 * between its sections: at five inner u each rail within hdr->ftol of its
 * surface (by the surface's own closest point) and the ball centres its two
 * contacts imply within hdr->ftol of each other, where splitting cannot
 * mend it (ten levels deep, or a middle section that does not converge).
 * *err is set, and the fit stops,
 * when a middle cross-section cannot be found or a parameter-space span is
 * degenerate, and set to 1 (the segment keeping nothing) when memory is
 * refused. */
void ks_fil_conic_fit(ks_fil_header *hdr, ks_xoo_seg *seg, int check, double sintol,
                      int variant, int *err);

#endif
