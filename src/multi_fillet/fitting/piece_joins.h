/* Joining two consecutive fitted fillet pieces (splines of stacked
 * cross-section control points) across the parameter gap between them. */
#ifndef KS_MULTI_FILLET_PIECE_JOINS_H
#define KS_MULTI_FILLET_PIECE_JOINS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_spline;

/* Continues A (the earlier piece) and B (the later) to the middle of the
 * gap between them and gives both one common end vector there; with cont
 * 1 also turns the vectors at the seam, by at most 5 dist_tol, so that the
 * two surfaces meet tangentially where the gap is closed, the side
 * surfaces themselves meet smoothly and the surfaces bend at the seam.
 * cont -1 does nothing.  index is the position of B's first cross-section
 * in the header's list (0 for the seam of a closed fillet). */
KS_API void as_msf_join_pieces(int cont, as_msf_header *hdr, int index, struct ks_spline *A,
                               struct ks_spline *B);

KS_END_DECLS

#endif
