/* The centre rail of a two-sided multi-surface fillet: the path of the
 * centre of a ball of the fillet radius touching a side-0 and a side-1
 * surface, as the intersection of the two sides' offset surfaces, kept over
 * the faces, ordered into one chain and parametrised continuously. */
#ifndef KS_MULTI_FILLET_CENTRE_RAIL_H
#define KS_MULTI_FILLET_CENTRE_RAIL_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

/* Builds the header's centre rail and answers its number of pieces.  A
 * rail already present is kept and its count answered.  Otherwise the
 * cross-sections and the fitted results are dropped first; with r_mode 1
 * the radius becomes r_const / 4 (stored in the header).  0, with no rail,
 * for a one-rail header, a side without members, a radius that is not
 * finite, no piece, pieces that do not chain (a gap or a joint turning by
 * more than about 30 degrees) or when memory is refused. */
KS_API int as_msf_cenRail_bld(as_msf_header *hdr);

KS_END_DECLS

#endif
