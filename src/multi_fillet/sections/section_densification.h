/* Filling the ring of cross-sections between its two end sections: a
 * regular placement along the rail, a recursive halving of every interval
 * where the sections do not vary linearly, and the filling of wide gaps
 * and of rail pieces no section reaches. */
#ifndef KS_MULTI_FILLET_SECTION_DENSIFICATION_H
#define KS_MULTI_FILLET_SECTION_DENSIFICATION_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

/* Adds sections to the header's ring (which must hold at least two):
 * count regular intervals (at least twice the centre rail's span count on
 * a first pass), then halving down to depth levels (at most 7; 1 or less
 * halves nothing) while a middle section departs from its neighbours'
 * chords by more than tol.  Sections that cannot be computed are skipped.
 * Answers how many sections were added; 0 without a ring of two or a
 * needed rail. */
KS_API int as_msf_xse_densify(as_msf_header *hdr, int count, double tol, int depth);

KS_END_DECLS

#endif
