/* A crossing read on a face's boundary edge by the face alone: the face
 * beyond that boundary edge found the trimming edge beyond the band there,
 * so the crossing is read inside the face. */
#ifndef KS_BOOLEAN_BOUNDARY_HIT_AGREEMENT_INTERNAL_H
#define KS_BOOLEAN_BOUNDARY_HIT_AGREEMENT_INTERNAL_H

#include "topology/crossings/face_edge_records.h"

namespace ks {

/* Where a point of a trimming edge E has a hit on a face F inside it within
 * the tolerance of F's boundary edge C (so read on C), and no hit on the
 * face G beyond C (C's twin's face): the crossings of E with G found E
 * beyond the band of G there, and E is that far from C too, so the hit is
 * read inside F, off C.  Both readings measure the same distance (E from
 * the rim where F and G meet) and a distance of exactly the tolerance comes
 * out on either side of it by rounding: read once, by G, it stays so.
 * Only a hit more than half the tolerance inside F and an edge with no hit
 * on G anywhere are read so (a hit on C itself, as at a box's vertex, is
 * the meeting of E with C whatever G reads); a hit outside F within the
 * tolerance of C is left as it is.  Answers the number of hits read
 * inside. */
int boundary_hits_agree(ks_tefxdh *list);

/* The counterpart: where a point of a trimming edge E has a hit on a face F
 * read on F's boundary edge C, E touches C there, and C's twin bounds the
 * face G beyond: E is read on G's boundary there too.  A hit of the point
 * on G inside it is read on C's twin; where the point has no hit on G at
 * all but E meets G on C's twin elsewhere (the two readings of one distance
 * of exactly the tolerance coming out on either side of it by rounding),
 * the hit on G is added on C's twin, where E crosses G's surface there
 * (clear of the band on either side) without touching it.  So each contact
 * is read once, alike from both faces.  Answers the number of hits read so,
 * -1 when memory is refused (the list then holds what it held, and maybe
 * some hits read so). */
int boundary_hits_complete(ks_tefxdh *list);

} // namespace ks

#endif
